"""A small client of Chromium's DevTools protocol, enough to drive the game's page.

Chromium runs headless with a throw-away profile and picks its own debugging port, which it
writes into the profile folder; nothing here needs a fixed port, so parallel test runs do
not collide. Every wait is bounded, and the browser's whole process group is ended when the
`Chromium` object is closed (or its test process dies).
"""

import base64
import ctypes
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

import websocket

PR_SET_PDEATHSIG = 1


class DevToolsError(Exception):
    pass


def _die_with_parent():
    # Runs in the child between fork and exec: if the test process is killed (a CTest
    # time-out), the kernel ends the child too instead of leaving it running.
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except OSError:
        pass


def start_process(argv, log_path, **kwargs):
    """Starts a helper process in its own process group, its output going to `log_path`."""
    log = open(log_path, "wb")
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True, preexec_fn=_die_with_parent, **kwargs)
    finally:
        log.close()


def stop_process(proc, grace=5.0):
    """Ends a process started by start_process and everything in its process group."""
    if proc is None:
        return
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, grace)):
        if proc.poll() is not None:
            break
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        try:
            proc.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            continue
    # Children of the group may outlive its leader for a moment (Chromium's helpers).
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            break
        time.sleep(0.02)


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Page:
    """One page target of the browser, spoken to over its own WebSocket."""

    def __init__(self, ws_url, timeout):
        self._ws = websocket.create_connection(ws_url, timeout=timeout, suppress_origin=True,
                                               enable_multithread=False)
        self._next_id = 0
        self._events = []
        self.timeout = timeout
        # What went wrong in the page, kept apart from the event queue so that no wait
        # skips it: uncaught script errors and the console's error lines.
        self.problems = []

    def close(self):
        try:
            self._ws.close()
        except Exception:  # noqa: BLE001 - closing a socket the browser already dropped
            pass

    def _receive(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise DevToolsError("timed out waiting for the browser")
        self._ws.settimeout(remaining)
        try:
            text = self._ws.recv()
        except websocket.WebSocketTimeoutException as error:
            raise DevToolsError("timed out waiting for the browser") from error
        message = json.loads(text)
        self._note_problem(message)
        return message

    def _note_problem(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.problems.append("uncaught: " + text)
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            self.problems.append(f"{entry.get('source')}: {entry.get('text')} {entry.get('url', '')}".strip())
        elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
            args = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.problems.append("console.error: " + args)

    def send(self, method, params=None, timeout=None):
        """Calls one protocol method and returns its result; events meanwhile are kept."""
        self._next_id += 1
        call_id = self._next_id
        self._ws.send(json.dumps({"id": call_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            message = self._receive(deadline)
            if message.get("id") == call_id:
                if "error" in message:
                    raise DevToolsError(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self._events.append(message)

    def wait_event(self, method, timeout, match=None):
        """Waits for an event (one that already came counts); returns its params."""
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self._events):
                if event["method"] == method and (match is None or match(event["params"])):
                    del self._events[: i + 1]
                    return event["params"]
            self._events.append(self._receive(deadline))

    def drop_events(self):
        self._events.clear()

    def evaluate(self, expression, timeout=None):
        """Runs a script expression in the page and returns its value (JSON-able)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError(f"script failed: {text}")
        return result["result"].get("value")

    def navigate(self, url, timeout=60):
        """Loads `url` and waits for its load event."""
        self.drop_events()
        result = self.send("Page.navigate", {"url": url}, timeout)
        if result.get("errorText"):
            raise DevToolsError(f"cannot load {url}: {result['errorText']}")
        self.wait_event("Page.loadEventFired", timeout)

    def reload(self, timeout=60):
        self.drop_events()
        self.send("Page.reload", {"ignoreCache": False}, timeout)
        self.wait_event("Page.loadEventFired", timeout)

    def set_viewport(self, width, height, scale, mobile):
        """Emulates a screen: CSS size, device pixel ratio, and a touch phone or a desktop."""
        self.send("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": scale, "mobile": mobile,
            "screenWidth": width, "screenHeight": height,
            "screenOrientation": {"type": "portraitPrimary" if height >= width else "landscapePrimary",
                                  "angle": 0}})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5 if mobile else 1})

    def touch(self, x, y, hold=0.08):
        """A real finger on the page at CSS pixel (x, y): down, a short hold, up."""
        point = [{"x": x, "y": y, "radiusX": 4, "radiusY": 4, "force": 1, "id": 1}]
        self.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": point})
        time.sleep(hold)
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def thumbnail(self, clip=None, long_side=64):
        """A small PNG of the page or of the `clip` rectangle (CSS pixels: x, y, width,
        height), about `long_side` pixels on its longer side: cheap to take and to compare."""
        if clip is None:
            width, height = self.evaluate("[innerWidth, innerHeight]")
            clip = {"x": 0, "y": 0, "width": width, "height": height}
        ratio = self.evaluate("devicePixelRatio") or 1
        scale = long_side / (max(clip["width"], clip["height"]) * ratio)
        clip = dict(clip, scale=scale)
        result = self.send("Page.captureScreenshot", {"format": "png", "clip": clip}, 60)
        return base64.b64decode(result["data"])

    def screenshot(self, path=None):
        """The page as a PNG (bytes), at the device pixel ratio; also written to `path`."""
        data = base64.b64decode(self.send("Page.captureScreenshot", {"format": "png"}, 60)["data"])
        if path:
            with open(path, "wb") as out:
                out.write(data)
        return data


class Chromium:
    """A headless Chromium with a throw-away profile; use it as a context manager."""

    def __init__(self, timeout=30, log_dir=None, extra_args=()):
        self.timeout = timeout
        self.extra_args = list(extra_args)  # more switches (the bench's GPU canvas)
        self.profile = tempfile.mkdtemp(prefix="reversi-chromium-")
        self.log_path = os.path.join(log_dir or self.profile, "chromium.log")
        self.proc = None
        self.pages = []

    def __enter__(self):
        binary = find_chromium()
        if not binary:
            raise DevToolsError("chromium is not installed (tools/install-deps.sh installs it)")
        argv = [binary, "--headless=new", f"--user-data-dir={self.profile}",
                "--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1",
                "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-default-apps",
                "--disable-extensions", "--disable-dev-shm-usage", "--mute-audio",
                "--password-store=basic", "--use-mock-keychain",
                "--disable-features=Translate,MediaRouter,OptimizationHints",
                *self.extra_args, "about:blank"]
        if os.geteuid() == 0:
            # Chromium's sandbox refuses to run as root; the tests only load our own page.
            argv.insert(1, "--no-sandbox")
        self.proc = start_process(argv, self.log_path)
        try:
            self.port = self._wait_for_port()
        except Exception:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for page in self.pages:
            page.close()
        self.pages = []
        stop_process(self.proc)
        self.proc = None
        shutil.rmtree(self.profile, ignore_errors=True)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                # A container has no D-Bus; Chromium says so many times, to no harm.
                lines = [line for line in f if "dbus" not in line]
            return "".join(lines)[-4000:]
        except OSError:
            return ""

    def _wait_for_port(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise DevToolsError(f"chromium exited ({self.proc.returncode}):\n{self.log()}")
            try:
                with open(port_file, encoding="ascii") as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except (OSError, ValueError):
                pass
            time.sleep(0.05)
        raise DevToolsError(f"chromium did not open its debugging port:\n{self.log()}")

    def _json(self, path, method="GET"):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method)
        with urllib.request.urlopen(request, timeout=self.timeout) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def new_page(self):
        """Opens a blank tab and connects to it, with the domains the tests use enabled."""
        target = self._json("/json/new?about:blank", method="PUT")
        page = Page(target["webSocketDebuggerUrl"], self.timeout)
        self.pages.append(page)
        for domain in ("Page", "Runtime", "Log"):
            page.send(f"{domain}.enable")
        return page
