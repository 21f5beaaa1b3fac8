"""The runner of every browser test: its options, one time budget, the site, the info servers,
the browsers and the failure report, as pytest fixtures. A test asks for what it needs by name:

    site         the built web site's folder (the test skips without one)
    work         a folder of the test's own, gone afterwards
    report       what the test keeps open (closed at its end, last kept first) and, when it
                 fails, its screenshot, the logs of what it kept and the listing of both
    servers      starts info servers: servers.start(scenario=..., site=..., folder=...)
    info_server  one info server on the site with the all-clear scenario (behind nginx
                 with --nginx)
    chromium     a headless Chromium (more switches through a `chromium_args` fixture)
    engine       the browser named by the test's `engine_name` parameter (chromium, webkit,
                 firefox), `engine.browser`, begun again by `engine.restart()`; a test skips
                 where that browser is not installed
    ctx          a page context (harness.Context) in Chromium on the info server, whose page
                 must report no script error by the end of the test

Selected by node id (`browser_tests.py::test_title`, `engine_tests.py::test_back[webkit]`)
as tests/CMakeLists.txt registers each case. The exit status is pytest's, except that a run
whose every test skipped ends with 77, which CTest reports as a skip.
"""

import argparse
import os
import shutil
import signal
import sys
import tempfile

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from devtools import Chromium  # noqa: E402
from engines import ENGINES, Missing  # noqa: E402
from harness import Context, InfoServer, OutOfTime, require  # noqa: E402

SKIP = 77
# What the run's tests came to, for its exit status.
OUTCOMES = {"passed": 0, "failed": 0, "skipped": 0}


def pytest_addoption(parser):
    group = parser.getgroup("reversi", "the game's browser tests")
    group.addoption("--site", help="the built web site (build-web/site)")
    group.addoption("--info-server", help="the info server binary (build/info-server)")
    group.addoption("--scenarios", help="the info server's scenario files")
    group.addoption("--out", help="where screenshots and a failed test's logs go")
    group.addoption("--budget", type=float, default=400,
                    help="seconds before a test gives up (below its CTest TIMEOUT)")
    group.addoption("--engine", action="append", choices=sorted(ENGINES),
                    help="the engines a test parametrised by engine runs in (default: all)")
    group.addoption("--native", help="the native game binary (build/reversi)")
    group.addoption("--nginx", help="serve the site with this nginx, the info server behind it")
    group.addoption("--quick", action="store_true", help="the differential test: one level, no how-to pages")


def pytest_configure(config):
    sys.stdout.reconfigure(line_buffering=True)
    # CTest ends a test past its TIMEOUT: the browsers and servers are still closed.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    config.addinivalue_line("markers", "engines(*names): the only engines the test runs in")


def pytest_generate_tests(metafunc):
    """A test taking `engine_name` runs once per engine: those --engine names, less those its
    `engines` marker leaves out."""
    if "engine_name" not in metafunc.fixturenames:
        return
    names = metafunc.config.getoption("engine") or sorted(ENGINES)
    marker = metafunc.definition.get_closest_marker("engines")
    if marker:
        names = [n for n in names if n in marker.args]
    metafunc.parametrize("engine_name", names)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # Where the report fixture finds whether the test failed, at its own teardown.
    outcome = yield
    setattr(item, "reversi_" + call.when, outcome.get_result())


def pytest_runtest_logreport(report):
    if report.failed:
        OUTCOMES["failed"] += 1
    elif report.skipped:
        OUTCOMES["skipped"] += 1
    elif report.passed and report.when == "call":
        OUTCOMES["passed"] += 1


def pytest_sessionfinish(session, exitstatus):
    if exitstatus == 0 and OUTCOMES["skipped"] and not OUTCOMES["passed"] and not OUTCOMES["failed"]:
        session.exitstatus = SKIP


def case_label(item):
    """The test's name as CTest knows it, for folders and files: title, back-webkit."""
    name = item.name[len("test_"):] if item.name.startswith("test_") else item.name
    return name.replace("[", "-").rstrip("]")


def failed(item):
    return any(getattr(item, "reversi_" + when, None) is not None and getattr(item, "reversi_" + when).failed
               for when in ("setup", "call"))


# --- The run's options and budget -------------------------------------------------------------

@pytest.fixture
def args(pytestconfig):
    """The options, one copy a test (a test may point them elsewhere: its own site copy, its
    engine's screenshot folder)."""
    option = pytestconfig.getoption
    out = option("out")
    if out:
        os.makedirs(out, exist_ok=True)
    return argparse.Namespace(site=option("site"), info_server=option("info_server"),
                              scenarios=option("scenarios"), out=out, budget=option("budget"),
                              native=option("native"), nginx=option("nginx"), quick=option("quick"))


@pytest.fixture(autouse=True)
def budget(pytestconfig):
    """The one time budget of a test, its servers' and browsers' start included: the alarm
    ends it before CTest's TIMEOUT would, so that its browsers and servers are still closed."""
    seconds = pytestconfig.getoption("budget")

    def out_of_time(*_):
        raise OutOfTime(f"out of time after {seconds} s")
    previous = signal.signal(signal.SIGALRM, out_of_time)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    yield seconds
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


# --- The site, a work folder and the report ---------------------------------------------------

@pytest.fixture
def site(args):
    if not args.site or not os.path.isfile(os.path.join(args.site, "index.html")):
        pytest.skip(f"no web site built in {args.site} (bash tools/build-web.sh makes it)")
    return args.site


@pytest.fixture
def work(request):
    folder = tempfile.mkdtemp(prefix=f"reversi-{case_label(request.node)}-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


class Report:
    """What a test keeps open and shows: `keep(thing, name)` hands over something to close
    at the end (last kept, first closed); with a name, its log() goes to the failure report.
    `shots` lists the screenshots taken, `pages` the pages to take one of on a failure."""

    def __init__(self, out, label):
        self.out = out
        self.label = label
        self.kept = []
        self.shots = []
        self.pages = []

    def keep(self, thing, name=None):
        self.kept.append((thing, name))
        return thing

    def failure(self):
        """Each page as it was and what it reported, and each log of what the test kept: into
        --out, and printed; the paths of the files are listed once, by the report fixture."""
        logs = []

        def write(name, text):
            print(f"--- {name} log (end)\n{text}")
            if self.out:
                path = os.path.join(self.out, f"{self.label}-{name}.log")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                logs.append(path)

        for index, page in enumerate(self.pages):
            suffix = str(index) if index else ""
            try:
                write("page" + suffix, "\n".join(page_problems(page)))
                if self.out:
                    path = os.path.join(self.out, f"{self.label}-failed{suffix}.png")
                    page.screenshot(path)
                    self.shots.append(path)
            except Exception as error:  # a page that broke down shows nothing more
                print(f"nothing more from the failed page: {error}")
        for thing, name in self.kept:
            if not name:
                continue
            try:
                text = thing.log()
            except Exception as error:
                text = f"(no log: {error})"
            write(name, text)
        return logs

    def close(self):
        errors = []
        for thing, _ in reversed(self.kept):
            try:
                thing.close()
            except Exception as error:
                errors.append(error)
        self.kept = []
        if errors:
            raise errors[0]


@pytest.fixture
def report(request, args):
    kept = Report(args.out, case_label(request.node))
    yield kept
    logs = kept.failure() if failed(request.node) else []
    for path in kept.shots:
        print(f"screenshot: {path}")
    for path in logs:
        print(f"log: {path}")
    kept.close()


# --- Servers and browsers ---------------------------------------------------------------------

class Servers:
    """Starts info servers, each closed at the test's end."""

    def __init__(self, args, site, work, report):
        self.args = args
        self.site = site
        self.work = work
        self.report = report

    def start(self, scenario="all-clear.json", site=True, folder=None, name="info-server"):
        """An info server answering from `scenario` (a file of --scenarios) in `folder` (the
        test's work folder); it serves the site unless `site` is None (or another folder)."""
        path = os.path.join(self.args.scenarios, scenario)
        served = self.site if site is True else site
        folder = folder or self.work
        os.makedirs(folder, exist_ok=True)
        # Each its own log in the failure report: info-server, info-server2, ...
        taken = sum(1 for _, kept in self.report.kept if kept and kept.startswith(name))
        label = f"{name}{taken + 1}" if taken else name
        return self.report.keep(InfoServer(self.args.info_server, served, path, folder), label)


@pytest.fixture
def servers(args, site, work, report):
    return Servers(args, site, work, report)


@pytest.fixture
def info_server(args, servers):
    if not args.nginx:
        return servers.start()
    if not os.access(args.nginx, os.X_OK):
        pytest.skip(f"no nginx at {args.nginx} (bash tools/install-deps.sh installs it)")
    server = servers.start(site=None)
    server.behind_nginx(args.nginx, servers.site, servers.work)
    return server


@pytest.fixture
def chromium_args():
    """More Chromium switches; a test file gives its own."""
    return ()


@pytest.fixture
def chromium(site, work, report, chromium_args):
    browser = Chromium(timeout=60, log_dir=work, extra_args=chromium_args)
    report.keep(browser, "chromium")
    browser.__enter__()
    return browser


class Engine:
    """The browser `name` (engines.py) a test runs in at the moment, begun in `work`; the
    test skips where it is missing. restart() ends it and begins a fresh one (for a driver
    that broke down); close() ends it."""

    def __init__(self, name, work):
        self.name = name
        self.work = work
        self.browser = None
        self.browser = self._begin(work)

    def _begin(self, folder):
        try:
            return ENGINES[self.name](folder).__enter__()
        except Missing as why:
            pytest.skip(str(why))

    def restart(self):
        self.close()
        folder = os.path.join(self.work, "again")
        os.makedirs(folder, exist_ok=True)
        self.browser = self._begin(folder)

    def close(self):
        if self.browser is not None:
            self.browser.close()
        self.browser = None

    def log(self):
        return self.browser.log() if self.browser is not None and hasattr(self.browser, "log") else ""


@pytest.fixture
def engine(site, engine_name, work, report):
    return report.keep(Engine(engine_name, work), engine_name)


def page_problems(page):
    """What the page reported (a list in Chromium's pages, a call in the other engines')."""
    problems = page.problems
    return problems() if callable(problems) else list(problems)


def check_page(page):
    """None of what the page reported is a script error or a blocked resource (failed
    requests are part of some scenarios)."""
    problems = page_problems(page)
    for line in problems:
        print(f"page: {line}")
    broken = [line for line in problems if line.startswith("uncaught") or "Content Security Policy" in line]
    require(not broken, "the page reported errors:\n" + "\n".join(broken))


def page_context(args, server, browser, report, kind=Context):
    """A `kind` (harness.Context) on a new page of `browser`, its screenshots and page in
    the report."""
    ctx = kind(args, server, browser)
    ctx.shots = report.shots
    report.pages.append(ctx.page)
    return ctx


def checked(request, context):
    """Yields `context` to the test; past a test that passed, its page is checked."""
    yield context
    if not failed(request.node):
        check_page(context.page)


@pytest.fixture
def ctx(request, args, info_server, chromium, report):
    yield from checked(request, page_context(args, info_server, chromium, report))
