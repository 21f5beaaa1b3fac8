#!/usr/bin/env python3
"""Writes every picture source of the game (assets/src/*.svg) and the sizes table
(assets/manifest.json). Run it after changing the artwork code, then commit both:

    python3 tools/assets/gen_assets.py

The build only renders the committed SVGs (rsvg-convert), so it does not need Python.
Sizes are in logical pixels of the 640 x 1136 portrait reference screen; pictures are drawn at
twice that, except full-screen backgrounds (1x), the stage pictures (640 px, shown at 560) and
the icons (their own pixel sizes).
"""

import json
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenery as sc  # noqa: E402
import stages  # noqa: E402
from mascot import bramble, bramble_face  # noqa: E402
from svglib import (BERRY, CREAM, GOLD, INK, LEAF, LEAF_DARK, WOOD, WOOD_DARK, WOOD_LIGHT, Doc,  # noqa: E402
                    blob_path, board_cell, circle, ellipse, f2, fit_size, group, hint_dot, label, leaf_path, path,
                    plain_text, rect, rng_for, star_path, stone_art, text_width)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SRC = os.path.join(ROOT, "assets", "src")
MANIFEST = {}


def emit(name, doc, w, h, px=None, **extra):
    """Saves one picture and records its on-screen size (and its pixel size when not 2x)."""
    out = os.path.join(SRC, name + ".svg")
    text = doc.render()
    # Unchanged sources keep their time stamp, so the build re-renders only what changed.
    if not os.path.exists(out) or open(out, encoding="utf-8").read() != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
    entry = {"w": w, "h": h}
    if px is not None:
        entry["px"] = list(px)
    entry.update(extra)
    MANIFEST[name] = entry


# ---------------------------------------------------------------- buttons and plates
STYLES = {
    # top, bottom, rim (3D edge and outline), text fill, text outline
    "green": ("#b4e06a", "#5e9f2f", "#2f5e1a", CREAM, "#2f5e1a"),
    "wood": ("#ecc282", "#b0743a", "#5a3416", CREAM, "#5a3416"),
    "berry": ("#f6a48e", "#cc5444", "#7a2a20", CREAM, "#7a2a20"),
    "cream": ("#fffdf4", "#f1ddb0", "#8a5a2b", "#6e411c", None),
    "sky": ("#a8e2f7", "#4ea6d6", "#1f5f86", CREAM, "#1f5f86"),
    "gold": ("#ffe58a", "#f0a92e", "#8a5216", CREAM, "#8a5216"),
}


def plate(doc, x, y, w, h, style="wood", r=None, depth=None, gloss=True):
    top, bottom, rim, _, _ = STYLES[style]
    r = h * 0.32 if r is None else r
    depth = h * 0.07 if depth is None else depth
    sw = max(3.0, h * 0.035)
    fill = doc.linear([(0, top), (1, bottom)])
    parts = [
        rect(x, y + depth * 1.6, w, h - depth, rx=r, fill="#2a1808", opacity="0.22"),
        rect(x, y + depth, w, h - depth, rx=r, fill=rim),
        rect(x, y, w, h - depth, rx=r, fill=fill, stroke=rim, stroke_width=f2(sw)),
    ]
    if gloss:
        parts.append(rect(x + r * 0.5, y + sw * 1.4, w - r, (h - depth) * 0.36, rx=(h - depth) * 0.18,
                          fill="#ffffff", opacity="0.28"))
    return "".join(parts)


def button(name, w, h, text, style="wood", icon=None, size=None, leaf=False):
    W, H = w * 2, h * 2
    d = Doc(W, H)
    m = max(4, min(W, H) * 0.05)
    d.add(plate(d, m, m, W - 2 * m, H - 2 * m - H * 0.04, style))
    face_h = H - 2 * m - H * 0.04 - (H - 2 * m) * 0.07
    cy = m + face_h / 2
    _, _, rim, tfill, tstroke = STYLES[style]
    pad = face_h * 0.3
    isz = face_h * 0.42 if icon else 0
    gap = face_h * 0.14 if icon else 0
    if leaf:
        for a, ln, col in ((-125, 0.36, LEAF), (-60, 0.3, "#a8dd5a")):
            d.add(path(leaf_path(m + face_h * 0.42, cy + face_h * 0.12, face_h * ln, a, 0.45),
                       fill=col, stroke=INK, stroke_width=f2(H * 0.015)))
        pad = face_h * 0.6
    fs = fit_size(text, size or face_h * 0.52, W - 2 * m - 2 * pad - isz - gap) if text else 0
    total = isz + gap + (text_width(text, fs) if text else 0)
    x0 = W / 2 - total / 2
    if icon:
        d.add(icon(d, x0 + isz / 2, cy, isz))
    if text:
        d.add(label(x0 + isz + gap + text_width(text, fs) / 2, cy, text, fs, fill=tfill,
                    stroke=tstroke or rim, sw=fs * 0.18 if tstroke else 0, shadow=bool(tstroke)))
    emit(name, d, w, h)


def arrow_icon(direction):
    def draw(doc, cx, cy, s):
        k = -1 if direction == "left" else 1
        d = (f"M{f2(cx - k * s * 0.45)},{f2(cy - s * 0.5)}L{f2(cx + k * s * 0.5)},{f2(cy)}"
             f"L{f2(cx - k * s * 0.45)},{f2(cy + s * 0.5)}Z")
        return path(d, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.12), stroke_linejoin="round")
    return draw


def back_icon(doc, cx, cy, s):
    d = (f"M{f2(cx + s * 0.45)},{f2(cy + s * 0.45)}L{f2(cx + s * 0.45)},{f2(cy - s * 0.05)}"
         f"Q{f2(cx + s * 0.45)},{f2(cy - s * 0.3)} {f2(cx + s * 0.15)},{f2(cy - s * 0.3)}L{f2(cx - s * 0.2)},{f2(cy - s * 0.3)}")
    return group([
        path(d, fill="none", stroke=INK, stroke_width=f2(s * 0.3), stroke_linecap="round", stroke_linejoin="round"),
        path(d, fill="none", stroke=CREAM, stroke_width=f2(s * 0.16), stroke_linecap="round", stroke_linejoin="round"),
        path(f"M{f2(cx - s * 0.55)},{f2(cy - s * 0.3)}L{f2(cx - s * 0.15)},{f2(cy - s * 0.62)}L{f2(cx - s * 0.15)},{f2(cy + s * 0.02)}Z",
             fill=CREAM, stroke=INK, stroke_width=f2(s * 0.08), stroke_linejoin="round"),
    ])


def share_icon(doc, cx, cy, s):
    pts = [(cx + s * 0.35, cy - s * 0.4), (cx - s * 0.38, cy), (cx + s * 0.35, cy + s * 0.4)]
    line = f"M{f2(pts[0][0])},{f2(pts[0][1])}L{f2(pts[1][0])},{f2(pts[1][1])}L{f2(pts[2][0])},{f2(pts[2][1])}"
    return group([path(line, fill="none", stroke=INK, stroke_width=f2(s * 0.2)),
                  path(line, fill="none", stroke=CREAM, stroke_width=f2(s * 0.09))]
                 + [circle(x, y, s * 0.19, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.07)) for x, y in pts])


def home_icon(doc, cx, cy, s):
    d = (f"M{f2(cx - s * 0.55)},{f2(cy - s * 0.02)}L{f2(cx)},{f2(cy - s * 0.55)}L{f2(cx + s * 0.55)},{f2(cy - s * 0.02)}"
         f"L{f2(cx + s * 0.38)},{f2(cy - s * 0.02)}L{f2(cx + s * 0.38)},{f2(cy + s * 0.5)}L{f2(cx - s * 0.38)},{f2(cy + s * 0.5)}"
         f"L{f2(cx - s * 0.38)},{f2(cy - s * 0.02)}Z")
    return group([path(d, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.09), stroke_linejoin="round"),
                  rect(cx - s * 0.11, cy + s * 0.15, s * 0.22, s * 0.35, fill="#c8874a")])


def grid_icon(doc, cx, cy, s):
    q = s * 0.42
    return group([rect(cx + dx * q - q * 0.85 + (q * 0.425 if dx else 0), cy + dy * q - q * 0.85 + (q * 0.425 if dy else 0),
                       q * 0.78, q * 0.78, rx=q * 0.18, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.07))
                  for dx in (0, 1) for dy in (0, 1)])


def book_icon(doc, cx, cy, s):
    return group([
        path(f"M{f2(cx)},{f2(cy - s * 0.3)}Q{f2(cx - s * 0.3)},{f2(cy - s * 0.5)} {f2(cx - s * 0.6)},{f2(cy - s * 0.4)}"
             f"L{f2(cx - s * 0.6)},{f2(cy + s * 0.45)}Q{f2(cx - s * 0.3)},{f2(cy + s * 0.35)} {f2(cx)},{f2(cy + s * 0.5)}Z",
             fill=CREAM, stroke=INK, stroke_width=f2(s * 0.08), stroke_linejoin="round"),
        path(f"M{f2(cx)},{f2(cy - s * 0.3)}Q{f2(cx + s * 0.3)},{f2(cy - s * 0.5)} {f2(cx + s * 0.6)},{f2(cy - s * 0.4)}"
             f"L{f2(cx + s * 0.6)},{f2(cy + s * 0.45)}Q{f2(cx + s * 0.3)},{f2(cy + s * 0.35)} {f2(cx)},{f2(cy + s * 0.5)}Z",
             fill="#fff0c8", stroke=INK, stroke_width=f2(s * 0.08), stroke_linejoin="round"),
    ])


def gear_icon(doc, cx, cy, s):
    teeth = []
    for i in range(8):
        a = math.radians(i * 45)
        teeth.append(rect(cx - s * 0.12, cy - s * 0.58, s * 0.24, s * 0.3, rx=s * 0.05,
                          transform=f"rotate({i * 45} {f2(cx)} {f2(cy)})", fill=CREAM, stroke=INK,
                          stroke_width=f2(s * 0.07)))
        del a
    return group(teeth + [circle(cx, cy, s * 0.4, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.08)),
                          circle(cx, cy, s * 0.15, fill="#c8874a", stroke=INK, stroke_width=f2(s * 0.06))])


def mascot_icon(doc, cx, cy, s):
    return bramble_face(doc, cx, cy, s * 1.5)


# ---------------------------------------------------------------- board and stones
def stone(d, cx, cy, r, white):
    d.add(stone_art(d, cx, cy, r, white))


def board_pieces():
    # The cell's own pictures: nothing on an empty cell (the tile beneath shows), a stone on a
    # clear ground. They are what turns (scales) and what the match colours tint, so they hold
    # no ground of their own that a turn could squeeze or a tint could wash.
    d = Doc(140, 140)
    # A faint shade round the inside of the cell: an empty cell looks a little sunk into the
    # board, and the picture is not a picture without any pixels (some decoders refuse one).
    d.add(rect(5, 5, 130, 130, rx=4, fill="none", stroke="#000000", stroke_width=6, opacity="0.1"))
    emit("cell_empty", d, 70, 70)
    for name, white in (("stone_white", True), ("stone_black", False)):
        d = Doc(140, 140)
        stone(d, 70, 68, 56, white)
        emit(name, d, 70, 70)
    # The tile beneath each cell, which never scales: an opaque face over a cell whose piece
    # of the picture is still hidden, a clear window with a cream rim over one that has been
    # won (where the opened cells are shown), each also with the move-hint mark.
    for name, face, hint in (("cell_tile", True, False), ("cell_tile_hint", True, True),
                             ("cell_open", False, False), ("cell_open_hint", False, True)):
        d = Doc(140, 140)
        d.add(board_cell(d, 0, 0, 140, face))
        if hint:
            d.add(hint_dot(70, 70, 140))
        emit(name, d, 70, 70)
    # The frame: wood all round a transparent 1120 px window.
    d = Doc(1160, 1160)
    wood = d.linear([(0, "#c98b4b"), (0.5, "#a8692f"), (1, "#7e4c22")], 0, 0, 1, 1)
    d.add(path("M14,0H1146A14,14 0 0 1 1160,14V1146A14,14 0 0 1 1146,1160H14A14,14 0 0 1 0,1146V14A14,14 0 0 1 14,0Z"
               "M20,20V1140H1140V20Z", fill=wood, fill_rule="evenodd"))
    rng = rng_for("frame")
    grain = []
    for i in range(40):
        off = rng.uniform(3, 17)
        a, b = rng.uniform(30, 500), rng.uniform(600, 1130)
        side = i % 4
        if side == 0:
            grain.append(f"M{f2(a)},{f2(off)}L{f2(b)},{f2(off)}")
        elif side == 1:
            grain.append(f"M{f2(a)},{f2(1160 - off)}L{f2(b)},{f2(1160 - off)}")
        elif side == 2:
            grain.append(f"M{f2(off)},{f2(a)}L{f2(off)},{f2(b)}")
        else:
            grain.append(f"M{f2(1160 - off)},{f2(a)}L{f2(1160 - off)},{f2(b)}")
    d.add(path("".join(grain), stroke="#5a3416", stroke_width=1.2, opacity="0.35", fill="none"))
    d.add(rect(1.5, 1.5, 1157, 1157, rx=13, fill="none", stroke=INK, stroke_width=3))
    d.add(rect(18.5, 18.5, 1123, 1123, fill="none", stroke=INK, stroke_width=3))
    d.add(rect(5, 5, 1150, 1150, rx=10, fill="none", stroke="#f2cf98", stroke_width=2, opacity="0.6"))
    for x, y in ((10, 10), (1150, 10), (10, 1150), (1150, 1150)):
        d.add(circle(x, y, 6, fill=GOLD, stroke=INK, stroke_width=2))
    emit("board_frame", d, 580, 580, window=[10, 10, 560, 560])


# ---------------------------------------------------------------- digits and match plates
def digits():
    for prefix, w, h in (("big", 40, 60), ("sml", 20, 30)):
        for n in range(10):
            d = Doc(w * 2, h * 2)
            fs = h * 2 * 0.98
            fill = d.linear([(0, "#ffffff"), (0.55, "#fff6d0"), (1, "#ffd36b")])
            d.add(label(w, h - fs * 0.04, str(n), fs, fill=fill, stroke=INK, sw=fs * 0.14, shadow=False))
            emit(f"{prefix}_{n}", d, w, h)


def score_frames():
    for name, white, style, who in (("score_frame_player", True, "cream", "あなた"),
                                    ("score_frame_cpu", False, "wood", "あいて")):
        d = Doc(400, 200)
        d.add(plate(d, 6, 6, 388, 184, style, r=40, gloss=True))
        stone(d, 88, 78, 46, white)
        d.add(label(88, 152, who, 30, fill=CREAM if not white else "#6e411c",
                    stroke=WOOD_DARK if not white else "#fff7e3", sw=7, shadow=False))
        # The digit well: two big digits (160 x 120 px) sit here, right-aligned.
        d.add(rect(170, 30, 204, 136, rx=26, fill="#3b2412", opacity="0.55"))
        d.add(rect(170, 30, 204, 136, rx=26, fill="none", stroke=INK, stroke_width=3))
        emit(name, d, 200, 100, digit_well=[85, 15, 102, 68])


def banner(name, w, h, text, colors, icon=None, size_k=0.5):
    W, H = w * 2, h * 2
    d = Doc(W, H)
    top, bottom, rim = colors
    fill = d.linear([(0, top), (1, bottom)])
    # Ribbon tails.
    for k in (-1, 1):
        x0 = W / 2 + k * (W / 2 - 6)
        x1 = W / 2 + k * (W / 2 - H * 0.55)
        d.add(path(f"M{f2(x1)},{f2(H * 0.25)}L{f2(x0)},{f2(H * 0.3)}L{f2(x0 - k * H * 0.18)},{f2(H * 0.58)}"
                   f"L{f2(x0)},{f2(H * 0.86)}L{f2(x1)},{f2(H * 0.8)}Z", fill=rim, stroke=INK, stroke_width=3,
                   stroke_linejoin="round"))
    d.add(rect(H * 0.42, H * 0.1, W - H * 0.84, H * 0.72, rx=H * 0.18, fill=fill, stroke=INK, stroke_width=4))
    d.add(rect(H * 0.52, H * 0.16, W - H * 1.04, H * 0.2, rx=H * 0.1, fill="#ffffff", opacity="0.3"))
    cx = W / 2
    avail = W - H * 1.2
    if icon:
        icon(d, H * 0.78, H * 0.46)
        cx += H * 0.22
        avail -= H * 0.5
    fs = fit_size(text, H * size_k, avail)
    d.add(label(cx, H * 0.46, text, fs, fill=CREAM, stroke=INK, sw=fs * 0.16))
    emit(name, d, w, h)


def signboard(name, w, h, text, style="wood", decor="leaves", size_k=0.42, text_fill=CREAM):
    W, H = w * 2, h * 2
    d = Doc(W, H)
    d.add(plate(d, 10, 14, W - 20, H - 24, style, r=H * 0.2))
    rng = rng_for(name)
    if decor == "leaves":
        for x, y, a in ((28, 28, -160), (28, 28, -110), (W - 28, 28, -20), (W - 28, 28, -70),
                        (W - 30, H - 34, 30), (30, H - 34, 150)):
            d.add(path(leaf_path(x, y, H * 0.17, a, 0.45), fill=rng.choice([LEAF, "#a8dd5a", LEAF_DARK]),
                       stroke=INK, stroke_width=3))
        d.add(circle(40, 40, 9, fill=BERRY, stroke=INK, stroke_width=2.5))
        d.add(circle(W - 40, 40, 9, fill=BERRY, stroke=INK, stroke_width=2.5))
    _, _, rim, tfill, tstroke = STYLES[style]
    fs = fit_size(text, H * size_k, W - H * 0.55)
    d.add(label(W / 2, H * 0.47, text, fs, fill=text_fill, stroke=tstroke or rim, sw=fs * 0.16))
    return d


def match_ui():
    def white_stone_icon(d, x, y):
        stone(d, x, y, 28, True)

    def black_stone_icon(d, x, y):
        stone(d, x, y, 28, False)

    banner("turn_player", 240, 60, "あなたの番", ("#fff8e6", "#efd9a6", "#c9a064"), white_stone_icon)
    banner("turn_cpu", 240, 60, "あいての番", ("#8a6a52", "#4e3626", "#3a2412"), black_stone_icon)
    emit("info_pass", signboard("info_pass", 300, 120, "パス", "sky", size_k=0.5), 300, 120)
    emit("info_end", signboard("info_end", 300, 120, "しゅうりょう！", "berry"), 300, 120)
    emit("info_final", signboard("info_final", 300, 120, "けっかへ…", "green"), 300, 120)
    for i, (mood, arms) in enumerate((("smile", "down"), ("grin", "up"), ("worry", "hold"), ("surprise", "wave"))):
        d = Doc(400, 400)
        d.add(bramble(d, 200, 236, 260, mood, arms))
        if mood == "grin":
            for x, y, r in ((60, 90, 22), (340, 80, 18), (330, 200, 12), (72, 210, 12)):
                d.add(path(star_path(x, y, r, r * 0.35, 4), fill=GOLD, stroke=INK, stroke_width=2))
        if mood == "worry":
            d.add(path("M318,150Q300,180 318,192Q336,180 318,150Z", fill="#9ed8f0", stroke=INK, stroke_width=3))
        if mood == "surprise":
            d.add(label(330, 100, "！", 70, fill=GOLD, stroke=INK, sw=10))
        emit(f"bramble_{i}", d, 200, 200)
    button("btn_menu", 100, 60, "メニュー", "wood")
    # The leave-match question: the two answer buttons sit on the lower half.
    d = Doc(960, 600)
    d.add(rect(8, 16, 944, 576, rx=56, fill="#2a1808", opacity="0.3"))
    d.add(rect(8, 8, 944, 576, rx=56, fill=d.linear([(0, "#c98b4b"), (1, "#8a5428")]), stroke=INK, stroke_width=5))
    d.add(rect(32, 32, 896, 528, rx=40, fill=d.linear([(0, "#fffdf4"), (1, "#f6e6c0")]), stroke="#8a5a2b", stroke_width=4))
    for x, y, a in ((40, 40, -150), (40, 40, -100), (920, 40, -30), (920, 40, -80)):
        d.add(path(leaf_path(x, y, 70, a, 0.45), fill=LEAF, stroke=INK, stroke_width=3))
    d.add(label(480, 150, "ステージ選択に", 66, fill="#6e411c", stroke="#fffdf4", sw=8, shadow=False))
    d.add(label(480, 240, "もどりますか？", 66, fill="#6e411c", stroke="#fffdf4", sw=8, shadow=False))
    d.add(path("M200,316Q480,336 760,316", stroke="#c8a06a", stroke_width=4, fill="none", stroke_dasharray="2 14",
               stroke_linecap="round"))
    emit("panel_confirm", d, 480, 300, buttons_area=[0, 170, 480, 130])
    button("btn_yes", 160, 70, "はい", "green")
    button("btn_no", 160, 70, "いいえ", "berry")


def result_ui():
    def sign(name, text, colors, stars):
        d = Doc(800, 280)
        top, bottom, rim = colors
        d.add(path("M60,70L10,100L50,150L10,200L90,200Z", fill=rim, stroke=INK, stroke_width=4, stroke_linejoin="round"))
        d.add(path("M740,70L790,100L750,150L790,200L710,200Z", fill=rim, stroke=INK, stroke_width=4, stroke_linejoin="round"))
        d.add(path("M50,60Q400,10 750,60L750,210Q400,160 50,210Z", fill=d.linear([(0, top), (1, bottom)]),
                   stroke=INK, stroke_width=5, stroke_linejoin="round"))
        d.add(path("M80,74Q400,30 720,74L720,96Q400,54 80,96Z", fill="#ffffff", opacity="0.3"))
        for x, y, r in stars:
            d.add(path(star_path(x, y, r, r * 0.45), fill=GOLD, stroke=INK, stroke_width=3, stroke_linejoin="round"))
        d.add(label(400, 132, text, 110, fill=CREAM, stroke=INK, sw=18))
        emit(name, d, 400, 140)

    sign("sign_win", "かち！", ("#ffe27a", "#f08a24", "#c0392b"), [(130, 40, 26), (680, 38, 30), (400, 250, 20)])
    sign("sign_lose", "まけ…", ("#b8d4e8", "#5a7fa6", "#3b5670"), [])
    sign("sign_draw", "ひきわけ", ("#c8eb8a", "#5e9f2f", "#3f6e1f"), [(110, 44, 18), (690, 44, 18)])
    button("btn_share", 240, 80, "シェア", "sky", icon=share_icon)
    button("btn_top", 240, 80, "トップへ", "wood", icon=home_icon)
    button("btn_applist", 240, 80, "アプリ一覧", "cream", icon=grid_icon)
    button("btn_stageselect", 240, 80, "ステージ選択", "green")


def select_ui():
    # Tile frame: a 448 px window for the tile picture, a band under it for the count.
    d = Doc(500, 580)
    wood = d.linear([(0, "#d79a58"), (1, "#95592a")])
    d.add(rect(4, 10, 492, 566, rx=34, fill="#2a1808", opacity="0.28"))
    d.add(path("M34,4H466A30,30 0 0 1 496,34V542A30,30 0 0 1 466,572H34A30,30 0 0 1 4,542V34A30,30 0 0 1 34,4Z"
               "M26,26V474H474V26Z", fill=wood, fill_rule="evenodd", stroke=INK, stroke_width=4))
    d.add(rect(24, 24, 452, 452, fill="none", stroke=INK, stroke_width=4))
    d.add(rect(40, 488, 420, 72, rx=30, fill="#fff7e3", stroke=INK, stroke_width=3))
    # The count reads as a share of the board: a cleared leaf, the opened cells (digits drawn
    # by the game at 130 and 170), then "/ 64".
    d.add(path(leaf_path(74, 524, 34, -30, 0.5), fill=LEAF, stroke=INK, stroke_width=2.5))
    d.add(path(leaf_path(74, 524, 30, 200, 0.5), fill="#a8dd5a", stroke=INK, stroke_width=2.5))
    d.add(label(262, 526, "/ 64", 46, fill="#6e411c", stroke="#fff7e3", sw=4, shadow=False))
    d.add(label(385, 528, "マス", 34, fill="#8a5a2b", stroke="#fff7e3", sw=3, shadow=False))
    for x, y in ((14, 14), (486, 14), (14, 486), (486, 486)):
        d.add(circle(x, y, 6, fill=GOLD, stroke=INK, stroke_width=2))
    emit("tile_frame", d, 250, 290, window=[13, 13, 224, 224], count_band=[20, 244, 210, 36])
    # One opaque leafy cover per cell of a tile picture.
    d = Doc(56, 56)
    d.add(rect(0, 0, 56, 56, fill=d.linear([(0, "#6fae3a"), (1, "#3f7a2b")], 0, 0, 1, 1)))
    rng = rng_for("cover")
    for x, y, a, ln, col in ((6, 50, -60, 30, "#8cc84b"), (50, 52, -120, 28, "#5c9e2e"),
                             (4, 10, 20, 26, "#5c9e2e"), (52, 8, 150, 26, "#8cc84b"), (28, 30, -90, 22, "#a8dd5a")):
        d.add(path(leaf_path(x, y, ln, a, 0.5), fill=col, stroke="#2f5e1a", stroke_width=1.5))
    del rng
    d.add(rect(0.75, 0.75, 54.5, 54.5, fill="none", stroke="#2f5e1a", stroke_width=1.5))
    emit("cell_cover", d, 28, 28)
    # The completion badge, shown on a complete stage's picture (nothing shows it before).
    button("btn_complete", 130, 56, "かんせい", "gold")
    # Each tile's stage number, on a round plate at the picture's upper left corner.
    for n in range(16):
        d = Doc(120, 120)
        d.add(circle(60, 64, 54, fill="#2a1808", opacity="0.3"))
        d.add(circle(60, 60, 54, fill=d.linear([(0, "#fffdf4"), (1, "#f1ddb0")]), stroke=INK, stroke_width=6))
        d.add(label(60, 62, str(n + 1), 60 if n < 9 else 52, fill="#6e411c", stroke="#fffdf4", sw=4,
                    shadow=False))
        emit(f"tile_no_{n}", d, 60, 60)
    button("btn_prev", 120, 70, "まえ", "wood", icon=arrow_icon("left"))
    button("btn_next", 120, 70, "つぎ", "wood", icon=arrow_icon("right"))
    button("btn_back", 120, 70, "もどる", "wood", icon=back_icon)
    # Completion view frame around the 1120 px picture.
    d = Doc(1200, 1200)
    wood = d.linear([(0, "#e0a865"), (0.5, "#b07338"), (1, "#7e4c22")], 0, 0, 1, 1)
    d.add(path("M40,0H1160A40,40 0 0 1 1200,40V1160A40,40 0 0 1 1160,1200H40A40,40 0 0 1 0,1160V40A40,40 0 0 1 40,0Z"
               "M40,40V1160H1160V40Z", fill=wood, fill_rule="evenodd"))
    d.add(rect(2, 2, 1196, 1196, rx=38, fill="none", stroke=INK, stroke_width=4))
    d.add(rect(34, 34, 1132, 1132, fill="none", stroke=GOLD, stroke_width=6))
    d.add(rect(39, 39, 1122, 1122, fill="none", stroke=INK, stroke_width=3))
    for cx, cy, rot in ((20, 20, 0), (1180, 20, 90), (1180, 1180, 180), (20, 1180, 270)):
        g = [path(leaf_path(0, 0, 80, 10, 0.45), fill=LEAF, stroke=INK, stroke_width=3),
             path(leaf_path(0, 0, 80, 80, 0.45), fill="#a8dd5a", stroke=INK, stroke_width=3),
             circle(14, 14, 12, fill=BERRY, stroke=INK, stroke_width=3), circle(10, 10, 4, fill="#ffffff", opacity="0.7")]
        d.add(group(g, transform=f"translate({cx} {cy}) rotate({rot})"))
    emit("comp_frame", d, 600, 600, window=[20, 20, 560, 560])


def speaker(d, cx, cy, s):
    body = (f"M{f2(cx - s * 0.5)},{f2(cy - s * 0.18)}L{f2(cx - s * 0.25)},{f2(cy - s * 0.18)}L{f2(cx + s * 0.08)},{f2(cy - s * 0.48)}"
            f"L{f2(cx + s * 0.08)},{f2(cy + s * 0.48)}L{f2(cx - s * 0.25)},{f2(cy + s * 0.18)}L{f2(cx - s * 0.5)},{f2(cy + s * 0.18)}Z")
    waves = "".join(path(f"M{f2(cx + s * k)},{f2(cy - s * k * 0.9)}Q{f2(cx + s * (k + 0.22))},{f2(cy)} {f2(cx + s * k)},{f2(cy + s * k * 0.9)}",
                         fill="none", stroke=INK, stroke_width=f2(s * 0.17), stroke_linecap="round")
                    + path(f"M{f2(cx + s * k)},{f2(cy - s * k * 0.9)}Q{f2(cx + s * (k + 0.22))},{f2(cy)} {f2(cx + s * k)},{f2(cy + s * k * 0.9)}",
                           fill="none", stroke=CREAM, stroke_width=f2(s * 0.08), stroke_linecap="round")
                    for k in (0.25, 0.45))
    return group([path(body, fill=CREAM, stroke=INK, stroke_width=f2(s * 0.08), stroke_linejoin="round"), waves])


def start_ui():
    d = Doc(180, 180)
    d.add(circle(90, 96, 80, fill="#2a1808", opacity="0.25"))
    d.add(circle(90, 94, 80, fill="#5a3416"))
    d.add(circle(90, 88, 80, fill=d.linear([(0, "#b4e06a"), (1, "#5e9f2f")]), stroke="#2f5e1a", stroke_width=5))
    d.add(ellipse(90, 44, 50, 20, fill="#ffffff", opacity="0.3"))
    d.add(speaker(d, 84, 88, 96))
    emit("btn_sound", d, 90, 90)
    d = Doc(180, 180)
    d.add(circle(90, 88, 70, fill="none", stroke="#ffffff", stroke_width=22, opacity="0.8"))
    d.add(path("M42,40L138,136", stroke="#ffffff", stroke_width=22, stroke_linecap="round", opacity="0.8"))
    d.add(circle(90, 88, 70, fill="none", stroke="#e03a2f", stroke_width=13))
    d.add(path("M42,40L138,136", stroke="#e03a2f", stroke_width=13, stroke_linecap="round"))
    emit("mark_sound_off", d, 90, 90)
    button("btn_stages", 360, 100, "ステージをえらぶ", "green", icon=grid_icon)
    button("btn_howto", 360, 100, "あそびかた", "wood", icon=book_icon)
    button("btn_settings", 360, 100, "せってい", "wood", icon=gear_icon)
    button("btn_character", 240, 80, "ブランブル", "cream", icon=mascot_icon)


def settings_ui():
    # Each value twice: as a button to choose it, and (…_on) as the chosen value, in gold, its
    # label as large as the others'. The two share one outline, so the chosen look lying beneath
    # an unchosen button never peeks out past it.
    for i, t in enumerate(("よわい", "ふつう", "つよい")):
        button(f"btn_lv_{i}", 160, 70, t, "cream")
        button(f"btn_lv_{i}_on", 160, 70, t, "gold")
    for key, texts in (("save", ("いつでも", "かったとき")), ("put", ("ひょうじする", "ひょうじしない")),
                       ("open", ("ひょうじする", "ひょうじしない"))):
        for i, t in enumerate(texts):
            button(f"btn_{key}_{i}", 220, 70, t, "cream")
            button(f"btn_{key}_{i}_on", 220, 70, t, "gold")



def maker_ui():
    d = Doc(1120, 1120)
    d.add(rect(10, 22, 1100, 1090, rx=64, fill="#000000", opacity="0.3"))
    d.add(rect(10, 10, 1100, 1090, rx=64, fill=d.linear([(0, "#c98b4b"), (1, "#8a5428")]), stroke=INK, stroke_width=5))
    d.add(rect(36, 36, 1048, 1038, rx=44, fill=d.linear([(0, "#fffdf6"), (1, "#f7ebcf")]), stroke="#8a5a2b", stroke_width=4))
    for x, y, a in ((44, 44, -150), (44, 44, -100), (1076, 44, -30), (1076, 44, -80)):
        d.add(path(leaf_path(x, y, 80, a, 0.45), fill=LEAF, stroke=INK, stroke_width=3))
    emit("panel_frame", d, 560, 560, content=[30, 30, 500, 500])
    d = Doc(640, 1136)
    d.add(rect(0, 0, 640, 1136, fill=d.radial([(0, "#0b1a10", 0.5), (1, "#050a06", 0.75)], 0.5, 0.5, 0.75)))
    emit("panel_bg", d, 640, 1136, px=(640, 1136))
    d = Doc(480, 152)
    d.add(plate(d, 8, 8, 464, 132, "green"))
    emit("panel_btn", d, 240, 76)
    d = Doc(1280, 2000)
    d.add(rect(0, 0, 1280, 2000, fill="#ffffff"))
    d.add(rect(0, 0, 1280, 2000, fill="none", stroke="#d8cbb0", stroke_width=4))
    emit("viewer_panel", d, 640, 1000)
    # A plain white square: tinted by its renderer, it fills the edges of screens taller or
    # shorter than their background art in the art's own edge colour.
    d = Doc(16, 16)
    d.add(rect(0, 0, 16, 16, fill="#ffffff"))
    emit("plain", d, 8, 8)
    d = Doc(1280, 180)
    d.add(rect(0, 0, 1280, 180, fill=d.linear([(0, "#7dbb42"), (1, "#3f7a2b")])))
    d.add(rect(0, 0, 1280, 60, fill="#ffffff", opacity="0.15"))
    d.add(rect(0, 170, 1280, 10, fill="#2f5e1a"))
    for x, a in ((40, -20), (1240, 200)):
        d.add(path(leaf_path(x, 140, 70, a - 40, 0.45), fill="#a8dd5a", stroke="#2f5e1a", stroke_width=3, opacity="0.8"))
    emit("viewer_titlebar", d, 640, 90)
    d = Doc(140, 140)
    d.add(circle(70, 74, 60, fill="#2a1808", opacity="0.3"))
    d.add(circle(70, 70, 60, fill=d.linear([(0, "#f6a48e"), (1, "#cc5444")]), stroke="#7a2a20", stroke_width=5))
    d.add(path("M46,46L94,94M94,46L46,94", stroke="#7a2a20", stroke_width=20, stroke_linecap="round"))
    d.add(path("M46,46L94,94M94,46L46,94", stroke=CREAM, stroke_width=11, stroke_linecap="round"))
    emit("btn_close", d, 70, 70)


def title_ui():
    d = Doc(600, 120)
    d.add(rect(10, 14, 580, 92, rx=46, fill="#2a1808", opacity="0.45"))
    for i, x in enumerate((60, 86, 112)):
        d.add(circle(x, 60, 9, fill=(LEAF, "#a8dd5a", GOLD)[i], stroke=INK, stroke_width=2.5))
    d.add(label(340, 60, "よみこみちゅう…", 48, fill=CREAM, stroke=INK, sw=8, shadow=False))
    emit("title_loading", d, 300, 60)
    button("btn_start", 280, 90, "スタート", "green", leaf=True)
    button("btn_privacy", 230, 76, "プライバシー", "cream")
    button("btn_contact", 230, 76, "おといあわせ", "cream")


def focus_ring():
    """The keyboard focus ring's four rounded corners. The game draws the straight edges in
    the same bands between them, so a ring fits any button; the bands here and in the game's
    ring painter (src/layout/FocusRing.cpp) must match: ink, gold, cream, from the outside in."""
    c = 20  # logical pixels; the art is 2x
    bands = ((0, 2, INK), (2, 6, GOLD), (6, 8, CREAM))
    for name, (fx, fy) in (("tl", (1, 1)), ("tr", (-1, 1)), ("bl", (1, -1)), ("br", (-1, -1))):
        d = Doc(2 * c, 2 * c)
        # The arc's centre lies at the inner corner of the piece.
        cx = 2 * c if fx > 0 else 0
        cy = 2 * c if fy > 0 else 0
        sweep = 1 if fx * fy > 0 else 0
        for r0, r1, col in bands:
            ro, ri = 2 * (c - r0), 2 * (c - r1)
            dpath = (f"M{f2(cx - fx * ro)},{f2(cy)}A{f2(ro)},{f2(ro)} 0 0 {sweep} {f2(cx)},{f2(cy - fy * ro)}"
                     f"L{f2(cx)},{f2(cy - fy * ri)}A{f2(ri)},{f2(ri)} 0 0 {1 - sweep} {f2(cx - fx * ri)},{f2(cy)}Z")
            d.add(path(dpath, fill=col))
        emit("focus_" + name, d, c, c)


def icons():
    for n in (16, 32, 48, 64, 128, 256):
        d = Doc(n, n)
        r = n * 0.2
        d.add(rect(0, 0, n, n, rx=r, fill=d.linear([(0, "#fff4c8"), (1, "#9fd46a")])))
        simple = n <= 32
        d.add(bramble_face(d, n / 2, n * (0.55 if simple else 0.6), n * (0.95 if simple else 0.85), simple=simple))
        if not simple:
            d.add(rect(n * 0.01, n * 0.01, n * 0.98, n * 0.98, rx=r, fill="none", stroke="#3f7a2b",
                       stroke_width=f2(max(1.0, n * 0.025))))
        emit(f"icon_{n}", d, n, n, px=(n, n))


def main():
    os.makedirs(SRC, exist_ok=True)
    board_pieces()
    digits()
    score_frames()
    match_ui()
    result_ui()
    select_ui()
    start_ui()
    settings_ui()
    maker_ui()
    title_ui()
    focus_ring()
    icons()
    import screens  # backgrounds, title and how-to pages
    screens.build(emit)
    stages.build(emit)
    for f in os.listdir(SRC):
        if f.endswith(".svg") and f[:-4] not in MANIFEST:
            os.remove(os.path.join(SRC, f))  # a picture that is no longer drawn
    manifest = dict(sorted(MANIFEST.items()))
    # Match colours, multiplied into the cell picture: [opened tint, hint, hint on an opened cell].
    manifest["colors"] = [[255, 252, 244, 255], [250, 255, 240, 255], [255, 250, 236, 255]]
    manifest["sounds"] = ["se_turn", "se_result", "bgm_main"]
    with open(os.path.join(ROOT, "assets", "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"wrote {len(MANIFEST)} pictures")


if __name__ == "__main__":
    main()
