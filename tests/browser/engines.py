"""One small interface over three browser engines, so the same test cases run in each.

    Chromium   its DevTools protocol (devtools.py), headless, touch emulation
    WebKitGTK  Safari's engine: WebKitWebDriver (Debian's webkit2gtk-driver) through selenium,
               its MiniBrowser on an Xvfb display of our own
    Firefox    Firefox ESR speaking WebDriver BiDi itself over a WebSocket (no geckodriver)

Every engine gives a `page` with: navigate(url), reload(), evaluate(expression) (a promise is
awaited; the value comes back as JSON), tap(x, y) (a real pointer at CSS pixels, through the
engine's input, not a script), screenshot(path), set_size(width, height) and problems() (uncaught
script errors, console errors and Content-Security-Policy violations). The violations and the
errors are caught by a small listener script the test installs in the page: before the page's
own scripts where the engine can (Chromium, Firefox), right after the load in WebKitGTK, whose
classic WebDriver has no way to run a script earlier (so there only what happens after the load
is seen; the start itself is checked through the page's own start flags).

Nothing here uses a fixed port or display: Chromium and Firefox pick their own debugging port
and say which, Xvfb picks a free display (-displayfd), selenium a free port for the driver.
Every process is started in its own group and ended with it.
"""

import base64
import json
import os
import re
import shutil
import tempfile
import time

import websocket

from devtools import Chromium, DevToolsError, start_process, stop_process

MINIBROWSER_PATHS = [
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/MiniBrowser",
    "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
]

# The listener the tests put into every page: what goes wrong there is kept in
# window.__pageProblems for problems() to read. Resource load failures are not script errors
# (some scenarios fail requests on purpose), so only ErrorEvents with a message count.
PROBE = r"""
(() => {
  if (window.__pageProblems) return;
  const seen = window.__pageProblems = [];
  window.addEventListener('error', (e) => {
    if (e instanceof ErrorEvent) seen.push('uncaught: ' + e.message + ' ' + (e.filename || '') + ':' + (e.lineno || ''));
  }, true);
  window.addEventListener('unhandledrejection', (e) => {
    const r = e.reason;
    seen.push('uncaught (in promise): ' + (r && r.stack || r));
  });
  document.addEventListener('securitypolicyviolation', (e) => {
    seen.push('Content Security Policy: ' + e.violatedDirective + ' blocked ' + e.blockedURI);
  });
  const error = console.error;
  console.error = function (...args) {
    seen.push('console.error: ' + args.map(String).join(' '));
    return error.apply(console, args);
  };
})();
"""


class EngineError(Exception):
    pass


class Missing(EngineError):
    """The engine is not installed here: the test skips."""


class DriverLost(EngineError):
    """The browser's automation broke down under it (WebKitWebDriver lost its session or the
    answer of a script), not the page: the case may run once more in a fresh browser."""


# What WebKitWebDriver says when it, not the page, has failed; seen on a busy machine.
_DRIVER_BREAKDOWNS = ("session deleted", "invalid session id", "Could not parse script result",
                      "no such window", "page crash or hang")


def _driver_broke(message):
    message = str(message or "").strip()
    return not message or any(mark in message for mark in _DRIVER_BREAKDOWNS)


def _wrap_for_json(expression):
    # Values come back as JSON text: the three protocols serialise values each their own way.
    return ("(async () => { const v = await (%s); return JSON.stringify(v === undefined ? null : v); })()"
            % expression)


# --- Chromium ---------------------------------------------------------------------------------

class ChromiumPage:
    engine = "chromium"
    touch_kind = "touch"

    def __init__(self, browser, timeout):
        self._browser = browser
        self._page = browser.new_page()
        self._page.send("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
        self.timeout = timeout

    @property
    def devtools(self):
        return self._page

    def set_size(self, width, height, scale=3, mobile=True):
        self._page.set_viewport(width, height, scale, mobile)

    set_viewport = set_size

    def navigate(self, url):
        self._page.navigate(url)

    def reload(self):
        self._page.reload()

    def evaluate(self, expression, timeout=None):
        try:
            return json.loads(self._page.evaluate(_wrap_for_json(expression), timeout) or "null")
        except DevToolsError as error:
            raise EngineError(str(error)) from error

    def tap(self, x, y):
        self._page.touch(x, y)

    def screenshot(self, path=None):
        return self._page.screenshot(path)

    def problems(self):
        seen = self.evaluate("window.__pageProblems || []") or []
        return list(dict.fromkeys(seen + [p for p in self._page.problems if p.startswith("uncaught")]))

    def log(self):
        return self._browser.log()


class ChromiumEngine:
    name = "chromium"

    def __init__(self, work, timeout=60):
        self._browser = Chromium(timeout=timeout, log_dir=work)
        self.timeout = timeout

    def __enter__(self):
        try:
            self._browser.__enter__()
        except DevToolsError as error:
            if "not installed" in str(error):
                raise Missing(str(error)) from error
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._browser.close()

    def new_page(self):
        return ChromiumPage(self._browser, self.timeout)


# --- Firefox (WebDriver BiDi) -----------------------------------------------------------------

class BiDi:
    """A WebDriver BiDi session over one WebSocket: commands by id, events kept for later."""

    def __init__(self, url, timeout):
        self._ws = websocket.create_connection(url, timeout=timeout, suppress_origin=True)
        self._next = 0
        self.timeout = timeout
        self.events = []

    def close(self):
        try:
            self._ws.close()
        except Exception:  # noqa: BLE001 - the browser may have dropped it already
            pass

    def call(self, method, params=None, timeout=None):
        self._next += 1
        call_id = self._next
        self._ws.send(json.dumps({"id": call_id, "method": method, "params": params or {}}))
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise EngineError(f"{method}: no answer from Firefox in time")
            self._ws.settimeout(remaining)
            try:
                message = json.loads(self._ws.recv())
            except websocket.WebSocketTimeoutException as error:
                raise EngineError(f"{method}: no answer from Firefox in time") from error
            if message.get("id") == call_id:
                if message.get("type") == "error":
                    raise EngineError(f"{method}: {message.get('error')}: {message.get('message')}")
                return message.get("result", {})
            if message.get("type") == "event":
                self.events.append(message)
                del self.events[:-500]


class FirefoxPage:
    engine = "firefox"
    touch_kind = "touch"

    def __init__(self, bidi, context, timeout):
        self._bidi = bidi
        self.context = context
        self.timeout = timeout

    def set_size(self, width, height, scale=3, mobile=True):
        self._bidi.call("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": width, "height": height},
            "devicePixelRatio": scale})

    set_viewport = set_size

    def navigate(self, url):
        self._bidi.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"}, 90)

    def reload(self):
        self._bidi.call("browsingContext.reload", {"context": self.context, "wait": "complete"}, 90)

    def evaluate(self, expression, timeout=None):
        result = self._bidi.call("script.evaluate", {
            "expression": _wrap_for_json(expression), "target": {"context": self.context},
            "awaitPromise": True, "resultOwnership": "none"}, timeout)
        if result.get("type") == "exception":
            details = result.get("exceptionDetails", {})
            raise EngineError(f"script failed: {details.get('text')}")
        value = result.get("result", {})
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def tap(self, x, y):
        self._bidi.call("input.performActions", {"context": self.context, "actions": [{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": self.touch_kind},
            "actions": [{"type": "pointerMove", "x": int(round(x)), "y": int(round(y))},
                        {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 80},
                        {"type": "pointerUp", "button": 0}]}]})
        self._bidi.call("input.releaseActions", {"context": self.context})

    def screenshot(self, path=None):
        data = base64.b64decode(self._bidi.call("browsingContext.captureScreenshot",
                                                {"context": self.context}, 60)["data"])
        if path:
            with open(path, "wb") as out:
                out.write(data)
        return data

    def problems(self):
        # The listener runs before the page's scripts (a preload script), so it sees every
        # script error and policy violation itself. Firefox's own error lines are shown too,
        # but not counted as the page's: they include the network's (a fetch that a service
        # worker was answering when the page went away).
        seen = self.evaluate("window.__pageProblems || []") or []
        for event in self._bidi.events:
            params = event.get("params", {})
            if event.get("method") == "log.entryAdded" and params.get("level") == "error":
                seen.append("firefox says: " + str(params.get("text")))
        return list(dict.fromkeys(seen))


class FirefoxEngine:
    name = "firefox"

    def __init__(self, work, timeout=60):
        self.timeout = timeout
        self.work = work
        self.profile = tempfile.mkdtemp(prefix="reversi-firefox-", dir=work)
        self.log_path = os.path.join(work, "firefox.log")
        self.proc = None
        self.bidi = None

    def __enter__(self):
        binary = shutil.which("firefox-esr") or shutil.which("firefox")
        if not binary:
            raise Missing("firefox-esr is not installed (tools/install-deps.sh installs it)")
        # A fresh profile that asks nothing at start and shows no first-run pages.
        with open(os.path.join(self.profile, "user.js"), "w", encoding="utf-8") as prefs:
            for key, value in (("browser.shell.checkDefaultBrowser", "false"),
                               ("datareporting.policy.dataSubmissionEnabled", "false"),
                               ("app.update.auto", "false"), ("browser.startup.page", "0"),
                               ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                               ("media.autoplay.default", "0"),
                               ("network.dns.disableIPv6", "true"), ("network.proxy.type", "0"),
                               ("media.autoplay.block-webaudio", "false")):
                prefs.write(f'user_pref("{key}", {value});\n')
        argv = [binary, "--headless", "--no-remote", "--profile", self.profile,
                "--remote-debugging-port=0", "about:blank"]
        env = dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1")
        self.proc = start_process(argv, self.log_path, env=env)
        try:
            url = self._wait_for_url()
            self.bidi = BiDi(url + "/session", self.timeout)
            self.bidi.call("session.new", {"capabilities": {}})
            self.bidi.call("session.subscribe", {"events": ["log.entryAdded"]})
            self.bidi.call("script.addPreloadScript", {"functionDeclaration": "() => {%s}" % PROBE})
        except Exception:
            self.close()
            raise
        return self

    def _wait_for_url(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise EngineError(f"firefox exited ({self.proc.returncode}):\n{self.log()}")
            match = re.search(r"WebDriver BiDi listening on (ws://\S+)", self.log(full=True))
            if match:
                return match.group(1)
            time.sleep(0.05)
        raise EngineError(f"firefox did not open its WebDriver BiDi port:\n{self.log()}")

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.bidi:
            try:
                self.bidi.call("session.end", {}, 5)
            except Exception:  # noqa: BLE001 - ending a session that is already gone
                pass
            self.bidi.close()
            self.bidi = None
        stop_process(self.proc)
        self.proc = None
        shutil.rmtree(self.profile, ignore_errors=True)

    def log(self, full=False):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            return text if full else text[-4000:]
        except OSError:
            return ""

    def new_page(self):
        tree = self.bidi.call("browsingContext.getTree", {})
        return FirefoxPage(self.bidi, tree["contexts"][0]["context"], self.timeout)

    def new_tab(self):
        """A second tab of the same browser (and origin storage) beside the first page."""
        made = self.bidi.call("browsingContext.create", {"type": "tab"})
        return FirefoxPage(self.bidi, made["context"], self.timeout)


# --- WebKitGTK (WebDriver through selenium) ---------------------------------------------------

def _webdriver_call(method):
    """A WebDriver call of a WebKit page: the driver's own failures become ours, told apart
    by whether the driver itself broke down."""
    def call(self, *args, **kwargs):
        from selenium.common.exceptions import WebDriverException
        try:
            return method(self, *args, **kwargs)
        except WebDriverException as error:
            kind = DriverLost if _driver_broke(error.msg) else EngineError
            raise kind(f"{method.__name__} failed: {error.msg}") from error
    call.__name__ = method.__name__
    return call


class WebKitPage:
    engine = "webkit"
    # WebKitGTK's WebDriver delivers a touch pointer as mouse events: the page sees a mouse
    # pointer (pointerType "mouse"), which the game takes as a finger as well.
    touch_kind = "mouse"

    def __init__(self, driver, timeout):
        self._driver = driver
        self.timeout = timeout
        driver.set_script_timeout(timeout)
        # The page's own window: WebDriver talks to one window at a time, so a page switches
        # to its own before each call when a test holds more than one.
        self._handle = driver.current_window_handle
        driver.reversi_front = self._handle

    def _front(self):
        # Which window the driver talks to is kept beside it, so one page alone costs no
        # extra call to the driver.
        if getattr(self._driver, "reversi_front", self._handle) != self._handle:
            self._driver.switch_to.window(self._handle)
            self._driver.reversi_front = self._handle

    @_webdriver_call
    def set_size(self, width, height, scale=3, mobile=True):
        self._front()
        # The window's outer size; the page gets what the window leaves inside it.
        self._driver.set_window_size(width, height)

    set_viewport = set_size

    def _install_probe(self):
        self._driver.execute_script(PROBE)

    @_webdriver_call
    def navigate(self, url):
        self._front()
        self._driver.get(url)
        self._install_probe()

    @_webdriver_call
    def reload(self):
        self._front()
        self._driver.refresh()
        self._install_probe()

    # WebKitWebDriver now and then answers "Could not parse script result" for a script of
    # its page, under load, whatever the result. So the answer is kept in the page (as
    # ASCII-only JSON, every other character escaped) under a token of this call, and read
    # back in slices; a read is repeated when the driver fumbles it, and a script whose
    # answer the driver fumbled is known to have run by its token, so nothing runs twice.
    _SLICE = 32768
    _FUMBLED = "Could not parse script result"

    def _read(self, script, *args):
        from selenium.common.exceptions import WebDriverException
        for attempt in range(20):
            try:
                return self._driver.execute_script(script, *args)
            except WebDriverException as error:
                if self._FUMBLED not in str(error.msg) or attempt == 19:
                    raise
                time.sleep(0.1)
        return None

    def evaluate(self, expression, timeout=None):
        from selenium.common.exceptions import WebDriverException
        self._front()
        self._calls = getattr(self, "_calls", 0) + 1
        token = f"{os.getpid()}.{self._calls}"
        script = ("const done = arguments[arguments.length - 1];"
                  "const keep = (t, failed) => { window.__evaluated = t.replace(/[\\u007f-\\uffff]/g,"
                  " (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));"
                  " window.__evaluatedFailed = failed; window.__evaluatedToken = %s;"
                  " const n = window.__evaluated.length;"
                  " return [n, failed, n <= %d ? window.__evaluated : null]; };"
                  "Promise.resolve().then(() => %s).then((t) => done(keep(t, false)),"
                  " (e) => done(keep(String(e && e.stack || e), true)));" % (json.dumps(token), self._SLICE,
                                                               _wrap_for_json(expression)))
        kept = ("return window.__evaluatedToken === arguments[0] ?"
                " [window.__evaluated.length, window.__evaluatedFailed] : null;")
        try:
            if timeout:
                self._driver.set_script_timeout(timeout)
            answer = None
            try:
                # A short answer comes at once (the page may be gone right after: a script
                # that navigates); a long one is read in slices.
                answer = self._driver.execute_async_script(script)
            except WebDriverException as error:
                if self._FUMBLED not in str(error.msg):
                    raise
            deadline = time.monotonic() + (timeout or self.timeout)
            while not answer:
                answer = self._read(kept, token)
                if answer:
                    answer = answer + [None]
                elif time.monotonic() > deadline:
                    raise DriverLost("script failed: the driver lost its answer")
                else:
                    time.sleep(0.05)
            length, failed, text = answer
            if text is None:
                text = "".join(self._read("return window.__evaluated.slice(arguments[0], arguments[1]);",
                                          at, at + self._SLICE) for at in range(0, length, self._SLICE))
        except WebDriverException as error:
            kind = DriverLost if _driver_broke(error.msg) else EngineError
            raise kind(f"script failed: {error.msg}") from error
        finally:
            if timeout:
                self._driver.set_script_timeout(self.timeout)
        if failed:
            raise EngineError(f"script failed: {text}")
        return json.loads(text)

    @_webdriver_call
    def tap(self, x, y):
        self._front()
        from selenium.webdriver.common.actions import interaction
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.actions.pointer_input import PointerInput
        actions = ActionBuilder(self._driver, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        actions.pointer_action.move_to_location(int(round(x)), int(round(y)))
        actions.pointer_action.pointer_down()
        actions.pointer_action.pause(0.08)
        actions.pointer_action.pointer_up()
        actions.perform()

    @_webdriver_call
    def screenshot(self, path=None):
        self._front()
        data = self._driver.get_screenshot_as_png()
        if path:
            with open(path, "wb") as out:
                out.write(data)
        return data

    def problems(self):
        return list(dict.fromkeys(self.evaluate("window.__pageProblems || []") or []))


def find_minibrowser():
    for path in MINIBROWSER_PATHS:
        if os.access(path, os.X_OK):
            return path
    return None


class WebKitEngine:
    name = "webkit"

    def __init__(self, work, timeout=60):
        self.work = work
        self.timeout = timeout
        self.xvfb = None
        self.driver = None
        self.log_path = os.path.join(work, "webkit.log")

    def __enter__(self):
        driver_binary = shutil.which("WebKitWebDriver")
        browser = find_minibrowser()
        if not driver_binary or not browser or not shutil.which("Xvfb"):
            raise Missing("WebKitWebDriver, MiniBrowser or Xvfb is not installed "
                          "(tools/install-deps.sh installs webkit2gtk-driver and xvfb)")
        try:
            from selenium import webdriver
            from selenium.webdriver.webkitgtk.options import Options
        except ImportError as error:
            raise Missing("python3-selenium is not installed") from error
        try:
            display = self._start_xvfb()
            os.environ["DISPLAY"] = display
            options = Options()
            options.binary_location = browser
            options.add_argument("--automation")
            self.driver = webdriver.WebKitGTK(executable_path=driver_binary, port=0, options=options,
                                              service_log_path=self.log_path)
        except Exception:
            self.close()
            raise
        return self

    def _start_xvfb(self):
        # Xvfb writes the display number it found free to the descriptor we give it.
        read_end, write_end = os.pipe()
        try:
            self.xvfb = start_process(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                       "-nolisten", "tcp"], os.path.join(self.work, "xvfb.log"),
                                      pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            deadline = time.monotonic() + self.timeout
            text = b""
            while not text.endswith(b"\n"):
                if time.monotonic() > deadline or self.xvfb.poll() is not None:
                    raise EngineError("Xvfb did not start")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise EngineError("Xvfb did not say its display")
                text += chunk
        finally:
            os.close(read_end)
        return ":" + text.decode("ascii").strip()

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.driver:
            try:
                self.driver.quit()
            except Exception:  # noqa: BLE001 - the driver may be gone already
                pass
            self.driver = None
        stop_process(self.xvfb)
        self.xvfb = None

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def new_page(self):
        return WebKitPage(self.driver, self.timeout)

    def new_tab(self):
        """A second window of the same browser (and origin storage) beside the first page."""
        self.driver.switch_to.new_window("window")
        return WebKitPage(self.driver, self.timeout)


ENGINES = {"chromium": ChromiumEngine, "webkit": WebKitEngine, "firefox": FirefoxEngine}
