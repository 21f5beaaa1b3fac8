#!/usr/bin/env bash
# Synthesises one of the game's sounds with sox. Every sound is made here from oscillators and
# noise; nothing is sampled. Usage: make-sounds.sh NAME OUT.wav
#   se_turn    a soft wooden knock of a stone turning (~0.15 s)
#   se_result  a short cheerful jingle (~2 s)
#   bgm_main   the gentle forest melody, a 32 s loop that wraps without a click
set -euo pipefail
name="$1"
out="$2"
rate=44100
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fmt=(-r "$rate" -c 1 -b 16)
# Quiet sox: the build log should only show real failures.
sox() { command sox -V1 "$@"; }

# Semitones from A4 (440 Hz); sox takes "%n" as a pitch that many semitones from A4.
declare -A SEMI=(
  [C2]=-33 [D2]=-31 [E2]=-29 [F#2]=-27 [G2]=-26 [A2]=-24 [B2]=-22
  [C3]=-21 [D3]=-19 [E3]=-17 [F#3]=-15 [G3]=-14 [A3]=-12 [B3]=-10
  [C4]=-9 [D4]=-7 [E4]=-5 [F#4]=-3 [G4]=-2 [A4]=0 [B4]=2
  [C5]=3 [D5]=5 [E5]=7 [F#5]=9 [G5]=10 [A5]=12 [B5]=14 [C6]=15 [D6]=17 [E6]=19 [G6]=22
)

# One eighth note at 120 beats a minute is 0.25 s = 11025 samples; all lengths are whole
# multiples of it so the loop length is exact to the sample.
eighth=11025

# note FILE VOICE NOTE EIGHTHS: one note (or "r" for a rest) of a voice, exactly that long.
# The 2 ms fade-in starts every note at zero; the short fade-out stops it without a click.
note() {
  local file="$1" voice="$2" pitch="$3" len=$(($4 * eighth))
  if [ "$pitch" = r ]; then
    sox -n "${fmt[@]}" "$file" trim 0 "${len}s"
    return
  fi
  local f="%${SEMI[$pitch]}"
  case "$voice" in
  pluck) sox -n "${fmt[@]}" "$file" synth "${len}s" pluck "$f" 20 75 gain -4 \
    fade 0.002 "${len}s" 0.03 ;;
  harp) sox -n "${fmt[@]}" "$file" synth "${len}s" pluck "$f" 10 60 lowpass 2500 gain -6 \
    fade 0.002 "${len}s" 0.03 ;;
  bass) sox -n "${fmt[@]}" "$file" synth "${len}s" sine "$f" gain -3 fade h 0.02 "${len}s" 0.2 ;;
  flute) sox -n "${fmt[@]}" "$file" synth "${len}s" sine "$f" tremolo 5 15 gain -3 \
    fade h 0.04 "${len}s" 0.08 ;;
  esac
}

# track OUT VOICE "NOTE:EIGHTHS ...": concatenates the notes of one voice.
track() {
  local out_file="$1" voice="$2" seq="$3" i=0 files=()
  for item in $seq; do
    local f="$work/$voice-$i.wav"
    note "$f" "$voice" "${item%%:*}" "${item##*:}"
    files+=("$f")
    i=$((i + 1))
  done
  sox "${files[@]}" "$out_file"
}

# pad OUT "CHORD:EIGHTHS ...": a very soft sustained sine chord under each bar.
declare -A CHORD=([G]="G3 B3 D4" [D]="D3 F#3 A3" [Em]="E3 G3 B3" [C]="C3 E3 G3" [Am]="A2 C3 E3")
pad_track() {
  local out_file="$1" seq="$2" i=0 files=()
  for item in $seq; do
    local c="${item%%:*}" len=$((${item##*:} * eighth)) args=()
    for n in ${CHORD[$c]}; do args+=(sine "%${SEMI[$n]}"); done
    local f="$work/pad-$i.wav"
    sox -n -r "$rate" -c 3 -b 16 "$work/pad3.wav" synth "${len}s" "${args[@]}"
    sox "$work/pad3.wav" "${fmt[@]}" "$f" gain -6 fade h 0.3 "${len}s" 0.3
    files+=("$f")
    i=$((i + 1))
  done
  sox "${files[@]}" "$out_file"
}

# arpeggio of a chord over one bar: root, fifth, octave, tenth and back, in eighths.
declare -A ARP=(
  [G]="G3 D4 G4 B4 D5 B4 G4 D4" [D]="D3 A3 D4 F#4 A4 F#4 D4 A3"
  [Em]="E3 B3 E4 G4 B4 G4 E4 B3" [C]="C3 G3 C4 E4 G4 E4 C4 G3" [Am]="A2 E3 A3 C4 E4 C4 A3 E3"
)

case "$name" in
se_turn)
  # A damped wooden knock: a falling sine thump plus a very short filtered noise tick.
  sox -n "${fmt[@]}" "$work/thump.wav" synth 0.15 sine 760-380 fade q 0.001 0.15 0.14
  sox -n "${fmt[@]}" "$work/tick.wav" synth 0.025 brownnoise fade 0 0.025 0.024 pad 0 0.125
  sox -m -v 0.8 "$work/thump.wav" -v 0.5 "$work/tick.wav" "$work/knock.wav"
  sox "$work/knock.wav" "${fmt[@]}" "$out" lowpass 2600 highpass 120 gain -n -4
  ;;
se_result)
  # A rising arpeggio that lands on a ringing chord, with a little room.
  track "$work/up.wav" pluck "C5:1 E5:1 G5:1 C6:1 r:1 G5:1 C6:3"
  sox -n -r "$rate" -c 3 -b 16 "$work/chord3.wav" synth 1.2 pluck %3 pluck %7 pluck %10
  sox "$work/chord3.wav" "${fmt[@]}" "$work/chord.wav" gain -4 fade 0.002 1.2 0.4 pad 1.5
  sox -m -v 1 "$work/up.wav" -v 0.8 "$work/chord.wav" "$work/jingle.wav"
  sox "$work/jingle.wav" "${fmt[@]}" "$out" highpass 25 gain -6 reverb 40 50 60 trim 0 2.2 fade 0 2.2 0.3 \
    gain -n -3
  ;;
bgm_main)
  # Sixteen bars in G major: A part (1-8) and B part (9-16), 2 s per bar, 32 s in all.
  bars="G D Em C G D C D Em C G D C D Am D"
  melody="D5:2 B4:1 D5:1 G5:3 F#5:1  E5:2 D5:2 A4:4  B4:2 E5:1 D5:1 B4:2 G4:2  A4:2 B4:1 C5:1 E5:4
          D5:2 B4:1 D5:1 G5:2 A5:2  F#5:2 E5:1 D5:1 A4:4  C5:2 E5:2 D5:2 C5:1 A4:1  A4:2 B4:1 A4:1 F#4:4
          G4:2 B4:2 E5:3 D5:1  C5:2 E5:2 G5:4  D5:2 G5:1 F#5:1 E5:2 D5:2  F#5:3 E5:1 D5:4
          E5:2 D5:1 C5:1 B4:2 C5:2  D5:2 A4:2 F#5:4  E5:2 D5:2 C5:2 A4:2  A4:3 B4:1 A4:2 r:2"
  bass="" arp="" padseq=""
  declare -A ROOT=([G]="G2 D3" [D]="D2 A2" [Em]="E2 B2" [C]="C2 G2" [Am]="A2 E2")
  for b in $bars; do
    read -r r1 r2 <<<"${ROOT[$b]}"
    bass+="$r1:4 $r2:4 "
    for n in ${ARP[$b]}; do arp+="$n:1 "; done
    padseq+="$b:8 "
  done
  track "$work/mel.wav" flute "$melody"
  track "$work/mel2.wav" pluck "$melody"
  track "$work/arp.wav" harp "$arp"
  track "$work/bass.wav" bass "$bass"
  pad_track "$work/pad.wav" "$padseq"
  sox -m -v 0.3 "$work/mel.wav" -v 0.35 "$work/mel2.wav" -v 0.3 "$work/arp.wav" \
    -v 0.35 "$work/bass.wav" -v 0.15 "$work/pad.wav" "$work/dry.wav"
  loop_len=$((64 * 2 * eighth))
  # Reverb is linear, so folding the tail that rings past the end back onto the start gives a
  # loop whose wrap sounds exactly like the middle of the piece: no click, no gap.
  sox "$work/dry.wav" "$work/wet.wav" pad 0 4 highpass 25 gain -4 reverb 45 55 80
  sox "$work/wet.wav" "$work/head.wav" trim 0 "${loop_len}s"
  sox "$work/wet.wav" "$work/tail.wav" trim "${loop_len}s"
  sox -m -v 1 "$work/head.wav" -v 1 "$work/tail.wav" "$work/folded.wav"
  sox "$work/folded.wav" "${fmt[@]}" "$out" trim 0 "${loop_len}s" gain -n -3
  ;;
*)
  echo "unknown sound: $name" >&2
  exit 2
  ;;
esac
