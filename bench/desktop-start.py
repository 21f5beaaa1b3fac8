#!/usr/bin/python3
"""How fast and light the desktop window is, measured from outside like a player would see it,
beside another desktop game measured the same way in the same run (a benchmark, not a test).

    /usr/bin/python3 bench/desktop-start.py [--game build/reversi] [--compare iagno] [--runs 5]

For each program, on a private Xvfb display, fresh profile each run:
  mapped     exec to the first mapped window of the process (_NET_WM_PID)
  settled    exec to the window drawn and settled: the first moment its picture is what it
             stays for the next second (read back with XGetImage every few milliseconds),
             and not a blank window
  rss        resident memory (VmRSS) of the process itself 3 s after the window was mapped,
             and the part of it no other process maps (Private_Clean + Private_Dirty)
  idle cpu   CPU time of all its threads over 10 s on the screen it waits on (from 5 s to 15 s
             after the window), in percent of one core, from /proc/PID/task/*/schedstat
  gl         whether a GL driver (libGL, Mesa's dri or libLLVM) is mapped into the process
Our game runs against the local info server (all clear) and waits on its title, which plays
no music. What the mixer costs shows on stage select (--stage-select, over the start menu,
which starts the music), once with the music on and once off; SDL's dummy audio driver stands
in where the machine has no sound device. The other program gets a fresh profile and its own
D-Bus session each run (so its helpers start anew, as on a first start), and is measured twice:
on a new X server each run (its first start in a session: a GTK program probes GL there and
keeps what it found on the root window) and started again on the display it already ran on.
Our title is measured on both kinds of display too. Medians of the runs
are printed as a Markdown table; every run goes to standard error.
Needs Xvfb; the comparison program only if asked for (e.g. `apt-get install iagno`).
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))


# ----------------------------------------------------------------------------- X11 access
class XImage(ctypes.Structure):
    pass


DESTROY = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))
XImage._fields_ = [
    ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
    ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
    ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
    ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ("obdata", ctypes.c_void_p),
    ("create_image", ctypes.c_void_p), ("destroy_image", DESTROY),
]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2
ZPIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1 & 0xFFFFFFFFFFFFFFFF)


class X:
    """The few Xlib calls the measurement needs; X errors (a window that went away) are
    ignored instead of ending this script."""

    def __init__(self, display):
        self.lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                   ctypes.POINTER(ctypes.c_uint)]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
            ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(XWindowAttributes)]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XFree.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(
            lambda d, e: 0)
        lib.XSetErrorHandler(self._handler)
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = lib.XDefaultRootWindow(self.dpy)
        self.pid_atom = lib.XInternAtom(self.dpy, b"_NET_WM_PID", 0)

    def toplevels(self):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        n = ctypes.c_uint()
        if not self.lib.XQueryTree(self.dpy, self.root, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(n)):
            return []
        out = [children[i] for i in range(n.value)]
        if children:
            self.lib.XFree(children)
        return out

    def pid_of(self, win):
        typ, fmt = ctypes.c_ulong(), ctypes.c_int()
        nitems, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        ok = self.lib.XGetWindowProperty(self.dpy, win, self.pid_atom, 0, 1, 0, 6,  # CARDINAL
                                         ctypes.byref(typ), ctypes.byref(fmt),
                                         ctypes.byref(nitems), ctypes.byref(after),
                                         ctypes.byref(data))
        pid = None
        if ok == 0 and data.value and nitems.value == 1:
            pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
        if data.value:
            self.lib.XFree(data)
        return pid

    def attributes(self, win):
        a = XWindowAttributes()
        if not self.lib.XGetWindowAttributes(self.dpy, win, ctypes.byref(a)):
            return None
        return a

    def picture(self, win, w, h):
        """A checksum of the window's pixels and whether they are all one colour."""
        img = self.lib.XGetImage(self.dpy, win, 0, 0, w, h, ALL_PLANES, ZPIXMAP)
        if not img:
            return None
        im = img.contents
        raw = ctypes.string_at(im.data, im.bytes_per_line * im.height)
        im.destroy_image(img)
        px = raw[:4]
        blank = raw.count(px) * 4 >= len(raw) - 4
        return zlib.crc32(raw), blank


# ----------------------------------------------------------------------------- processes
def cpu_ns(pid):
    total = 0
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
    except OSError:
        pass
    return total


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def private_kib(pid):
    """Pages only this process has: its own data, and library pages nobody else maps."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def gl_mapped(pid):
    with open(f"/proc/{pid}/maps") as f:
        maps = f.read()
    found = [n for n in ("libLLVM", "_dri.so", "libGLX_mesa", "libGL.so", "libEGL", "swrast")
             if n in maps]
    return ", ".join(found) if found else "no"


def measure(x, argv, env, settle_s=1.0, timeout_s=30.0):
    before = set(x.toplevels())
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    win, mapped_at = None, None
    last_pic, changed_at, settled_at = None, None, None
    try:
        while time.monotonic() - t0 < timeout_s:
            now = time.monotonic()
            if win is None:
                for w in x.toplevels():
                    if w in before or x.pid_of(w) != proc.pid:
                        continue
                    a = x.attributes(w)
                    if a and a.map_state == IS_VIEWABLE and a.width > 64 and a.height > 64:
                        win, mapped_at, size = w, now, (a.width, a.height)
                        break
            if win is not None:
                pic = x.picture(win, *size)
                if pic and pic != last_pic:
                    last_pic, changed_at = pic, now
                elif pic and not pic[1] and now - changed_at >= settle_s:
                    settled_at = changed_at
                    break
            time.sleep(0.002)
        if settled_at is None:
            raise RuntimeError(f"{argv[0]}: no settled window within {timeout_s} s")
        # Resident memory 3 s after the window, then the CPU of the waiting screen.
        time.sleep(max(0.0, mapped_at + 3.0 - time.monotonic()))
        rss = rss_kib(proc.pid)
        private = private_kib(proc.pid)
        gl = gl_mapped(proc.pid)
        time.sleep(max(0.0, mapped_at + 5.0 - time.monotonic()))
        c0, w0 = cpu_ns(proc.pid), time.monotonic()
        time.sleep(10.0)
        c1, w1 = cpu_ns(proc.pid), time.monotonic()
        return {
            "mapped_ms": (mapped_at - t0) * 1000,
            "settled_ms": (settled_at - t0) * 1000,
            "rss_mib": rss / 1024,
            "private_mib": private / 1024,
            "idle_cpu_pct": (c1 - c0) / 1e9 / (w1 - w0) * 100,
            "gl": gl,
        }
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def start_info_server(build, tmp):
    server = os.path.join(build, "info-server")
    port_file = os.path.join(tmp, "port")
    proc = subprocess.Popen([server, "--port", "0", "--port-file", port_file],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(500):
        if os.path.exists(port_file) and open(port_file).read().strip():
            return proc, int(open(port_file).read())
        time.sleep(0.01)
    proc.kill()
    raise RuntimeError("the info server did not start")


class Display:
    """A private Xvfb and our connection to it. Xvfb picks a free display number itself and
    tells it (-displayfd), so another X server on the machine is never measured on."""

    def __init__(self):
        self.x = None
        rfd, wfd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1280x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(wfd,))
        os.close(wfd)
        got = b""
        with os.fdopen(rfd, "rb") as r:
            while b"\n" not in got:
                chunk = r.read1(16) if hasattr(r, "read1") else r.read(16)
                if not chunk:
                    break
                got += chunk
        if b"\n" not in got:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + got.split(b"\n")[0].decode().strip()
        self.x = X(self.name)

    def close(self):
        if getattr(self, "x", None):
            self.x.lib.XCloseDisplay(ctypes.c_void_p(self.x.dpy))
            self.x = None
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--game", default=os.path.join(ROOT, "build", "reversi"))
    ap.add_argument("--compare", default="", help="another program to measure, e.g. iagno")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--renderer", default="auto", help="our --renderer flag")
    ap.add_argument("--json", default="", help="also write the figures to this file")
    args = ap.parse_args()
    build = os.path.dirname(os.path.abspath(args.game))

    tmp = tempfile.mkdtemp(prefix="reversi-bench-")
    shared = None
    server = None
    dbus = None

    def end_bus(p):
        if p:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            p.wait()

    try:
        shared = Display()
        server, port = start_info_server(build, tmp)
        config = os.path.join(tmp, "config.json")
        with open(config, "w") as f:
            json.dump({"infoServerUrl": f"http://127.0.0.1:{port}"}, f)

        base = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        if not os.path.exists("/dev/snd"):
            base["SDL_AUDIODRIVER"] = "dummy"

        def session_bus():
            """A D-Bus session of its own, ended with everything it started."""
            if not shutil.which("dbus-daemon"):
                return None, None
            p = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                 start_new_session=True)
            return p, p.stdout.readline().strip()

        dbus, address = session_bus()
        if address:
            base["DBUS_SESSION_BUS_ADDRESS"] = address

        def on_display(measure_on, fresh):
            """Runs on the shared display, or on a new X server of its own (a first start in a
            new session: a GTK program then probes GL for its visuals and leaves what it found
            on the root window, so its later starts on that display skip the probe)."""
            def run(i):
                if not fresh:
                    return measure_on(shared, i)
                d = Display()
                try:
                    return measure_on(d, i)
                finally:
                    d.close()
            return run

        def ours(music, extra=(), fresh=False):
            def measure_on(d, i):
                data = os.path.join(tmp, f"ours-{music}-{len(extra)}-{fresh}-{i}")
                os.makedirs(data)
                with open(os.path.join(data, "store.json"), "w") as f:
                    json.dump({"ints": {"setBgmFlag": 0 if music else 1}, "texts": {}}, f)
                return measure(d.x, [args.game, "--config", config, "--data-dir", data,
                                     "--renderer", args.renderer, *extra],
                               dict(base, DISPLAY=d.name))
            return on_display(measure_on, fresh)

        def other(fresh):
            def measure_on(d, i):
                home = os.path.join(tmp, f"other-{fresh}-{i}")
                os.makedirs(home)
                bus, addr = session_bus()
                env = dict(base, DISPLAY=d.name, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                           XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache",
                           GSETTINGS_BACKEND="memory")
                if addr:
                    env["DBUS_SESSION_BUS_ADDRESS"] = addr
                try:
                    return measure(d.x, [args.compare], env)
                finally:
                    end_bus(bus)
            return on_display(measure_on, fresh)

        subjects = [("this game (title)", ours(False)),
                    ("this game (title), new display", ours(False, fresh=True))]
        if args.compare:
            name = os.path.basename(args.compare)
            subjects.append((f"{name}, first start on a new display", other(True)))
            subjects.append((f"{name}, started again", other(False)))
        subjects.append(("stage select, music off", ours(False, ("--stage-select",))))
        subjects.append(("stage select, music on", ours(True, ("--stage-select",))))
        if args.compare:
            # "Started again" means it has run on that display before: once, unmeasured.
            env = dict(base, DISPLAY=shared.name, HOME=os.path.join(tmp, "prime"),
                       GSETTINGS_BACKEND="memory")
            os.makedirs(env["HOME"])
            p = subprocess.Popen([args.compare], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
            time.sleep(4)
            os.killpg(p.pid, signal.SIGTERM)
            p.wait()
        results = {}
        # Runs interleave, so a busy moment of the machine falls on every subject alike.
        for i in range(args.runs):
            for name, run in subjects:
                results.setdefault(name, []).append(run(i))
                print(f"run {i + 1} {name}: {results[name][-1]}", file=sys.stderr)

        cols = [("mapped_ms", "exec to mapped window (ms)", "{:.0f}"),
                ("settled_ms", "exec to window drawn and settled (ms)", "{:.0f}"),
                ("rss_mib", "resident memory 3 s after the window (MiB)", "{:.1f}"),
                ("private_mib", "of which mapped by no other process (MiB)", "{:.1f}"),
                ("idle_cpu_pct", "idle CPU on the waiting screen, 10 s (%)", "{:.2f}")]
        names = [s[0] for s in subjects]
        print(f"Medians of {args.runs} runs, one session, fresh profiles\n")
        print("| figure | " + " | ".join(names) + " |")
        print("|---|" + "---|" * len(names))
        for key, label, fmt in cols:
            row = [fmt.format(statistics.median(r[key] for r in results[nm])) for nm in names]
            print(f"| {label} | " + " | ".join(row) + " |")
        print("| GL mapped | " + " | ".join(results[nm][0]["gl"] for nm in names) + " |")
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
    finally:
        end_bus(dbus)
        if server:
            server.terminate()
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
        if shared:
            shared.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
