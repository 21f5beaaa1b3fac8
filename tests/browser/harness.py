"""What every browser test works with: the info server, the page's automation protocol and a
page's context, and the two checks the tests are written in (`require`, `wait_until`). The
runner around them (the time budget, the servers and browsers of a case, the failure report)
is conftest.py's."""

import json
import os
import time
import urllib.error
import urllib.request

from devtools import start_process, stop_process
from nginxsite import Nginx

PHONE = (390, 844, 3)
# A 7-inch tablet, upright: held wide it still shows the game (between bands).
TABLET = (600, 960, 2)
DESKTOP = (1280, 800, 1)


class Failure(Exception):
    pass


class OutOfTime(BaseException):
    """Raised by the alarm; a BaseException, so that no library's `except Exception` eats it."""


def require(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(what, predicate, seconds, step=None):
    """Polls `predicate` until it gives a true value (returned) or `seconds` of real time pass."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {seconds} s waiting for {what}")
        if step:
            step()
        else:
            time.sleep(0.05)


class InfoServer:
    """build/info-server serving the site and the info API on one free loopback port."""

    def __init__(self, binary, site, scenario, work):
        self.port_file = os.path.join(work, "info-server.port")
        self.log_path = os.path.join(work, "info-server.log")
        argv = [binary, "--port", "0", "--port-file", self.port_file, "--log"]
        if site:
            argv += ["--site", site]
        if scenario:
            argv += ["--scenario", scenario]
        self.proc = start_process(argv, self.log_path)

        def port():
            if self.proc.poll() is not None:
                raise Failure(f"info-server exited ({self.proc.returncode}):\n{self.log()}")
            try:
                with open(self.port_file, encoding="ascii") as f:
                    return int(f.read().strip() or 0)
            except (OSError, ValueError):
                return 0

        try:
            self.port = wait_until("the info server's port", port, 30)
        except Exception:
            self.close()
            raise
        # The page's origin; the scenario switch always goes to the info server itself.
        self.origin = f"http://127.0.0.1:{self.port}"
        self.api_origin = self.origin
        self.nginx = None

    def behind_nginx(self, binary, site, work):
        """Serves the site with nginx from now on, this server answering the API behind it."""
        self.nginx = Nginx(binary, site, self.port, work)
        self.origin = self.nginx.origin
        print(f"site served by nginx at {self.origin}, the API behind it at {self.api_origin}")

    def close(self):
        if self.nginx:
            self.nginx.close()
        stop_process(self.proc)
        self.proc = None

    def log(self):
        if self.nginx:
            return self.info_log() + "\n--- nginx error log (end)\n" + self.nginx.log()
        return self.info_log()

    def info_log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    def switch(self, scenario_path):
        """Makes the server answer from another scenario file from now on."""
        with open(scenario_path, "rb") as f:
            body = f.read()
        request = urllib.request.Request(self.api_origin + "/__scenario", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                require(answer.status == 200, f"scenario {scenario_path}: {answer.status}")
        except urllib.error.HTTPError as error:
            raise Failure(f"scenario {scenario_path} refused: {error.read()!r}") from error


class Game:
    """The page's automation protocol: one command line in, one answer line out."""

    def __init__(self, page):
        self.page = page

    def call(self, cmd):
        line = json.dumps(cmd)
        answer = self.page.evaluate(f"window.reversiAutomation({json.dumps(line)})")
        require(isinstance(answer, str), f"{line}: the answer is not a line: {answer!r}")
        reply = json.loads(answer)
        require(reply.get("ok") is True, f"{line}: {answer[:300]}")
        return reply

    def advance(self, seconds):
        return self.call({"cmd": "advance", "seconds": seconds})

    def scene(self):
        return self.call({"cmd": "scene"})["objects"]

    def state(self):
        return self.call({"cmd": "state"})["state"]

    def store(self):
        reply = self.call({"cmd": "store"})
        return {"ints": reply["ints"], "texts": reply["texts"]}

    def tap(self, name):
        return self.call({"cmd": "tap", "name": name})

    def object(self, name):
        for o in self.scene():
            if o["name"] == name:
                return o
        return None

    def active(self, name):
        o = self.object(name)
        return bool(o and o["active"])

    def wait_for(self, what, predicate, seconds=30, step=0.05):
        """Advances the simulated clock in small steps, each in its own script task so that
        network answers can arrive between them, until `predicate` holds. It gives up only
        once `seconds` have passed both on the game's clock and in real time: a slow machine
        draws fewer frames a second (the game's clock falls behind), a busy server answers
        later (real time runs ahead), and neither alone is a fault. The test's budget caps it."""
        start = time.monotonic()
        started = self.advance(0)["time"]
        while True:
            value = predicate()
            if value:
                return value
            now = self.advance(step)["time"]
            if now < started:  # a new session started its clock again
                started = now
            if now - started > seconds and time.monotonic() - start > seconds:
                raise Failure(f"timed out after {seconds} s of game and real time waiting for {what}")


class Context:
    def __init__(self, args, server, browser):
        self.args = args
        self.server = server
        self.browser = browser
        self.page = browser.new_page()
        self.game = Game(self.page)
        self.shots = []

    def url(self, path="/", **query):
        text = "&".join(f"{k.replace('_', '-')}={v}" for k, v in query.items())
        return self.server.origin + path + ("?" + text if text else "")

    def viewport(self, size):
        width, height, scale = size
        self.page.set_viewport(width, height, scale, mobile=(size == PHONE))

    def open_game(self, **query):
        """Loads the page in test mode and waits until its automation answers."""
        self.page.navigate(self.url("/", automation=1, **query))
        self.wait_ready()

    def wait_ready(self):
        wait_until("window.reversiReady", lambda: self.page.evaluate(
            "window.reversiReady === true && typeof window.reversiAutomation === 'function'"), 90)

    def seed_store(self, ints, key="reversi.store"):
        """Writes a store document before the game reads it: from another page of the same
        origin, so no running game can write over it."""
        self.page.navigate(self.url("/appli/privacy/en/"))
        doc = json.dumps({"ints": ints, "texts": {}})
        self.page.evaluate(f"localStorage.setItem({json.dumps(key)}, {json.dumps(doc)}), true")

    def shot(self, name):
        path = os.path.join(self.args.out, name + ".png")
        self.page.screenshot(path)
        self.shots.append(path)
        return path
