#!/usr/bin/python3
"""Checks the web version in three engines (called by scripts/web_check.sh).

Serves build-web/ from 127.0.0.1 and drives Debian's chromium through the
DevTools protocol, reading the state the page keeps in window.korvessa:
  - test mode: ?frame=N for each sampled frame, compared with the native
    render mode's PNG of the same frame within a tolerance (SwiftShader
    rasterizes unlike llvmpipe): mean difference <= 1 level, 99 % of the
    values within 4 levels;
  - a real-time run: 'ready' until the click (an Escape before it ignored),
    then 'playing' with the AudioContext running and the elapsed time
    following it, 'ended' on Escape; Play again in one click, in step;
  - ?from= near the end: the run plays to its end on its own; bad ?from=
    values are refused on the page, quoted, in place of the progress bar;
  - touch: a tap plays, a tap shows the control that ends the run;
  - from a file (plain, and as a party's --kiosk --allow-file-access-from-files):
    korvessa.html plays, index.html says to open korvessa.html.
Then Firefox ESR (WebDriver BiDi) and WebKitGTK (WebKitWebDriver), see
web_drivers.py: one frame of each scene, a run over 127.0.0.1 and a run of
korvessa.html from a file.
Prints the figures it measured (page size, click to first frame, frame time).
usage: web_check.py BUILD_WEB_DIR NATIVE_FRAMES_DIR FRAME [FRAME ...]
"""
import base64
import functools
import gzip
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import numpy
import websocket

sys.dont_write_bytecode = True  # the check leaves nothing in the clone
import web_drivers  # noqa: E402

WIDTH, HEIGHT = 1440, 900
MAX_MEAN_LEVELS = 1.0
NEAR_LEVELS = 4
MIN_NEAR_SHARE = 0.99
PAGE_LIMIT_BYTES = 4 * 1024 * 1024
SINGLE_LIMIT_BYTES = 5 * 1024 * 1024
LOAD_SECONDS = 120  # generous: a loaded CI machine, SwiftShader on two cores
CALL_SECONDS = 600  # the longest one DevTools call may take (frames of seconds each under load)
TIMED_FRAMES = 20
CHROMIUM_FLAGS = [
    "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
    "--autoplay-policy=no-user-gesture-required", "--no-sandbox", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run", "--mute-audio",
    "--window-size=1440,900", "--remote-debugging-port=0", "--remote-allow-origins=*",
]


Failure = web_drivers.Failure


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Browser:
    name = "Chromium"
    """One headless chromium with a fresh profile; one page driven over the DevTools protocol."""

    def __init__(self, extra_flags=()):
        self.profile = tempfile.mkdtemp(prefix="korvessa-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.process = subprocess.Popen(["chromium", *CHROMIUM_FLAGS, *extra_flags, "--user-data-dir=" + self.profile,
                                         "about:blank"], stdout=self.log, stderr=subprocess.STDOUT)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise Failure("chromium did not start (see its log: %s)" % self.tail_log())
            time.sleep(0.1)
        self.port = int(open(port_file).read().split("\n")[0])
        targets = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port))
        page = next(t for t in targets if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=CALL_SECONDS)
        self.next_id = 0
        self.console = []
        self.errors = []  # the browser's own error entries: failed requests, blocked files
        self.call("Runtime.enable")
        self.call("Page.enable")
        self.call("Log.enable")

    def tail_log(self):
        self.log.flush()
        with open(self.log.name) as log:
            return log.read()[-2000:]

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("method") == "Runtime.consoleAPICalled":
                self.console.append(" ".join(str(a.get("value", "")) for a in message["params"]["args"]))
            elif message.get("method") == "Runtime.exceptionThrown":
                details = message["params"]["exceptionDetails"]
                thrown = details.get("exception", {})
                thrown = str(thrown.get("description", thrown.get("value", "")))
                self.console.append("%s %s" % (details.get("text", "exception"), " / ".join(thrown.split("\n")[:4])))
            elif message.get("method") == "Log.entryAdded":
                entry = message["params"]["entry"]
                if entry.get("level") == "error":
                    self.errors.append("%s %s" % (entry.get("text", ""), entry.get("url", "")))
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise Failure("%s: %s" % (method, message["error"]))
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise Failure("page script failed: %s" % result["exceptionDetails"].get("text"))
        return result["result"].get("value")

    def state(self):
        return self.evaluate("window.korvessa ? JSON.stringify({state: window.korvessa.state, "
                             "elapsedMs: window.korvessa.elapsedMs, audio: window.korvessa.audio}) : null")

    def wait_for(self, what, test, seconds=LOAD_SECONDS):
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline:
            text = self.state()
            last = json.loads(text) if text else None
            if last is not None and test(last):
                return last
            time.sleep(0.02)
        raise Failure("page never got %s; last state %s; console: %s" % (what, last, self.console[-5:]))

    def open(self, url):
        self.console = []
        self.errors = []
        self.call("Page.navigate", url=url)

    def click_at(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def press_escape(self):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key="Escape", code="Escape", windowsVirtualKeyCode=27,
                      nativeVirtualKeyCode=27)

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def rgb_of_png(png_bytes):
    """Decodes a PNG to an HxWx3 array with ffmpeg (a PNG of any filter or depth)."""
    done = subprocess.run(["ffmpeg", "-v", "error", "-f", "png_pipe", "-i", "-", "-f", "rawvideo", "-pix_fmt", "rgb24",
                           "-"], input=png_bytes, capture_output=True, check=True)
    values = numpy.frombuffer(done.stdout, dtype=numpy.uint8)
    if values.size != WIDTH * HEIGHT * 3:
        raise Failure("a PNG of %d bytes decodes to %d values, not %dx%d RGB" % (len(png_bytes), values.size, WIDTH,
                                                                               HEIGHT))
    return values.reshape(HEIGHT, WIDTH, 3).astype(numpy.int16)


def check_frames(browser, base, native_dir, frames):
    failures = []
    print("web_check: %s: frame   mean   within %d   (limits: mean <= %.1f, within >= %.0f %%)" % (
        browser.name, NEAR_LEVELS, MAX_MEAN_LEVELS, MIN_NEAR_SHARE * 100))
    for frame in frames:
        browser.open("%s/index.html?frame=%d" % (base, frame))
        browser.wait_for("state 'frame' for frame %d" % frame, lambda s: s["state"] == "frame")
        url = browser.evaluate("window.korvessa.frame")
        prefix = "data:image/png;base64,"
        if not url or not url.startswith(prefix):
            raise Failure("frame %d: window.korvessa.frame is no PNG data URL" % frame)
        web = rgb_of_png(base64.b64decode(url[len(prefix):]))
        with open(os.path.join(native_dir, "frame-%05d.png" % frame), "rb") as native_file:
            native = rgb_of_png(native_file.read())
        difference = numpy.abs(web - native)
        mean = float(difference.mean())
        near = float((difference <= NEAR_LEVELS).mean())
        ok = mean <= MAX_MEAN_LEVELS and near >= MIN_NEAR_SHARE
        print("web_check: %s: %5d  %5.2f   %6.2f %%   %s" % (browser.name, frame, mean, near * 100,
                                                           "ok" if ok else "FAIL"))
        if not ok:
            failures.append(frame)
    if failures:
        raise Failure("%s: frames %s differ from the native render beyond the tolerance" % (browser.name, failures))


def centre_of(browser, element_id):
    return browser.evaluate("(() => { const r = document.getElementById('%s').getBoundingClientRect();"
                            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % element_id)


def click_play(browser):
    """A real click on the page's play button; returns the monotonic time of the click."""
    box = centre_of(browser, "play")
    clicked = time.monotonic()
    browser.click_at(box[0], box[1])
    return clicked


def tap(browser, x, y):
    """A real tap of one finger at (x, y)."""
    browser.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
    browser.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


def press_escape(browser):
    browser.press_escape()


def check_real_time(browser, base):
    browser.open(base + "/index.html")
    browser.wait_for("state 'ready'", lambda s: s["state"] == "ready")
    # An Escape while "Click to play" shows belongs to no run: the click still plays.
    press_escape(browser)
    time.sleep(0.5)
    if json.loads(browser.state())["state"] != "ready":
        raise Failure("the page went on without the click")
    if browser.errors:
        raise Failure("loading the page logged errors: %s" % browser.errors[:5])
    clicked = click_play(browser)
    browser.wait_for("a first frame after the click", lambda s: s["state"] == "playing" and s["elapsedMs"] > 0, 30)
    first_frame = time.monotonic() - clicked
    playing = browser.wait_for("the music running", lambda s: s["audio"] == "running", 10)
    # The elapsed time follows the music's clock: over two seconds of wall time
    # it moves on by about as much.
    start_elapsed, start_wall = playing["elapsedMs"], time.monotonic()
    time.sleep(2.0)
    now = json.loads(browser.state())
    advanced = now["elapsedMs"] - start_elapsed
    wall = (time.monotonic() - start_wall) * 1000
    if now["state"] != "playing" or not (0.5 * wall <= advanced <= 1.5 * wall):
        raise Failure("while playing, elapsed moved %.0f ms in %.0f ms of wall time (state %s)" % (
            advanced, wall, now["state"]))
    # Frame time: the animation callback's interval, as the page runs.
    intervals = browser.evaluate("""new Promise(done => { const times = [];
        function tick(t) { times.push(t); if (times.length < %d) requestAnimationFrame(tick);
          else done(times.slice(1).map((v, i) => v - times[i])); }
        requestAnimationFrame(tick); })""" % (TIMED_FRAMES + 1))
    intervals.sort()
    median = intervals[len(intervals) // 2]
    check_stall(browser, median)
    press_escape(browser)
    ended = browser.wait_for("state 'ended' after Escape", lambda s: s["state"] == "ended", 10)
    if ended["audio"] not in ("running", "suspended", "closed"):
        raise Failure("the AudioContext is in state %s" % ended["audio"])
    shown = browser.evaluate("document.getElementById('message').textContent + '|' + "
                             "document.getElementById('play').textContent + '|' + "
                             "document.getElementById('play').hidden")
    message, button, hidden = shown.split("|")
    if "ended" not in message or hidden != "false":
        raise Failure("after Escape the page shows %r with the button %r (hidden %s)" % (message, button, hidden))
    if browser.evaluate("getComputedStyle(document.getElementById('progress')).display") != "none":
        raise Failure("the end screen shows the progress bar")
    print("web_check: real-time run: ready, an Escape ignored, click, playing with the AudioContext running, "
          "ended on Escape")
    check_play_again(browser)
    print("web_check: click to first frame %.0f ms; frame time %.1f ms (median of %d, Chromium on SwiftShader)" % (
        first_frame * 1000, median, TIMED_FRAMES))


def check_play_again(browser):
    """One click on "Play again" plays the run again from its start, the picture with the music."""
    click_play(browser)
    again = browser.wait_for("a second run after Play again",
                             lambda s: s["state"] == "playing" and s["elapsedMs"] > 0 and s["audio"] == "running", 30)
    if again["elapsedMs"] > 10000:
        raise Failure("Play again starts %.0f ms in, not at the start" % again["elapsedMs"])
    before = browser.evaluate(MUSIC_AHEAD)
    time.sleep(1.5)
    after = browser.evaluate(MUSIC_AHEAD)
    state = json.loads(browser.state())
    if state["state"] != "playing" or abs(after - before) > 250:
        raise Failure("after Play again the picture drifts %.0f ms against the music in 1.5 s (state %s)" % (
            after - before, state["state"]))
    press_escape(browser)
    browser.wait_for("state 'ended' after the second run's Escape", lambda s: s["state"] == "ended", 10)
    print("web_check: Play again: one click, a run from %.0f ms, the picture with the music (%.0f ms, then %.0f ms "
          "behind the AudioContext's time)" % (again["elapsedMs"], before, after))


def check_touch(browser, base):
    """A tap plays, with the sound running; a tap shows a control that ends the run."""
    browser.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)
    try:
        browser.open(base + "/index.html")
        browser.wait_for("state 'ready'", lambda s: s["state"] == "ready")
        tap(browser, *centre_of(browser, "play"))
        browser.wait_for("playing after a tap, with the sound running",
                         lambda s: s["state"] == "playing" and s["elapsedMs"] > 0 and s["audio"] == "running", 30)
        if not browser.evaluate("document.getElementById('end').hidden"):
            raise Failure("the end control shows before any tap on the running demo")
        tap(browser, WIDTH / 2, HEIGHT / 2)
        if browser.evaluate("document.getElementById('end').hidden"):
            raise Failure("a tap on the running demo shows no control to end it")
        tap(browser, *centre_of(browser, "end"))
        browser.wait_for("state 'ended' after tapping the end control", lambda s: s["state"] == "ended", 10)
        if browser.evaluate("!!(document.fullscreenElement || document.webkitFullscreenElement)"):
            raise Failure("the page stays in full screen after the run ended by a tap")
    finally:
        browser.call("Emulation.setTouchEmulationEnabled", enabled=False)
    print("web_check: touch: a tap plays with the sound running, a tap shows 'End the demo', which ends the run")


def file_url(path):
    return "file://" + urllib.request.pathname2url(os.path.abspath(path))


def check_file_pages(folder, flags, name):
    """Opened from a file: korvessa.html plays and ends on Escape; index.html says to open it instead."""
    browser = Browser(flags)
    try:
        # korvessa.html first: index.html's refused requests may be logged after the next page opens.
        started = time.monotonic()
        browser.open(file_url(os.path.join(folder, "korvessa.html")))
        browser.wait_for("korvessa.html from a file 'ready'", lambda s: s["state"] == "ready")
        loaded = time.monotonic() - started
        if browser.errors:
            raise Failure("%s: korvessa.html from a file logged errors: %s" % (name, browser.errors[:5]))
        click_play(browser)
        playing = browser.wait_for("korvessa.html from a file playing with its sound running",
                                   lambda s: s["state"] == "playing" and s["audio"] == "running" and s["elapsedMs"] > 0,
                                   30)
        time.sleep(1.0)
        now = json.loads(browser.state())
        if now["state"] != "playing" or now["elapsedMs"] - playing["elapsedMs"] < 500:
            raise Failure("%s: korvessa.html from a file moved %.0f ms in 1 s (state %s)" % (
                name, now["elapsedMs"] - playing["elapsedMs"], now["state"]))
        press_escape(browser)
        browser.wait_for("korvessa.html from a file 'ended' after Escape", lambda s: s["state"] == "ended", 10)
        browser.open(file_url(os.path.join(folder, "index.html")))
        deadline = time.monotonic() + LOAD_SECONDS
        message = ""
        while "korvessa.html" not in message and time.monotonic() < deadline:
            message = browser.evaluate("(document.getElementById('message') || {}).textContent || ''")
            time.sleep(0.1)
        if "korvessa.html" not in message:
            raise Failure("%s: index.html from a file says %r, not to open korvessa.html" % (name, message))
        if browser.evaluate("getComputedStyle(document.getElementById('progress')).display") != "none":
            raise Failure("%s: index.html from a file shows the progress bar beside its message" % name)
    finally:
        browser.close()
    print("web_check: from a file (%s): index.html says to open korvessa.html; korvessa.html ready in %.1f s, "
          "plays with sound, ends on Escape" % (name, loaded))


# Music time minus elapsed, read in the animation callback right after the
# page's own frame: constant while picture and music go together.
MUSIC_AHEAD = """new Promise(done => requestAnimationFrame(() => {
    const audio = Module.korvessaAudio;
    done(audio.currentTime * 1000 - window.korvessa.elapsedMs); }))"""
STALL_MS = 8000


def check_stall(browser, frame_ms):
    """A page that draws nothing for seconds (a hidden tab, a stalled machine) while the music plays on
    comes back with the picture where the music is."""
    # The two readings differ by the difference of two frames' drawing times.
    tolerance = min(0.75 * STALL_MS, max(2000.0, 2 * frame_ms))
    before = browser.evaluate(MUSIC_AHEAD)
    browser.evaluate("(() => { const t = performance.now(); while (performance.now() - t < %d) {} })()" % STALL_MS)
    browser.evaluate(MUSIC_AHEAD)  # the frame that takes up the clock again
    after = browser.evaluate(MUSIC_AHEAD)
    if abs(after - before) > tolerance:
        raise Failure("after a %d ms stall the picture is %.0f ms off the music (%.0f before, %.0f after)" % (
            STALL_MS, after - before, before, after))
    print("web_check: after a %.0f s stall the picture keeps with the music "
          "(the AudioContext's time less the demo's elapsed: %.0f ms before, %.0f after)" % (
        STALL_MS / 1000, before, after))


def check_plays_to_end(browser, base):
    browser.open(base + "/index.html?from=127.5")
    browser.wait_for("state 'ready'", lambda s: s["state"] == "ready")
    click_play(browser)
    playing = browser.wait_for("state 'playing'", lambda s: s["state"] == "playing" and s["elapsedMs"] > 0, 30)
    if playing["elapsedMs"] < 127000:
        raise Failure("?from=127.5 plays from %.0f ms" % playing["elapsedMs"])
    browser.wait_for("the end of the last scene", lambda s: s["state"] == "ended", 30)
    print("web_check: ?from=127.5 plays from %.0f ms to the end" % playing["elapsedMs"])


# Start points the desktop's --from refuses, in the address, and how the page quotes them.
BAD_STARTS = [
    ("61.", "'61.'"),
    ("%3Cb%3E%27x", "'<b>\\'x'"),
    ("9" * 100, "'%s'... (100 bytes)" % ("9" * 80)),
]


def check_bad_parameter(browser, base):
    """A start point the desktop's --from refuses is refused with one line on the page, in place of the
    progress bar, its value quoted as text."""
    for value, quoted in BAD_STARTS:
        browser.open(base + "/index.html?from=" + value)
        deadline = time.monotonic() + LOAD_SECONDS
        message = ""
        while time.monotonic() < deadline:
            # The page may still be on its way in: no element, no state yet.
            message = browser.evaluate("(document.getElementById('message') || {}).textContent || ''")
            if "?from=" in message:
                break
            state = json.loads(browser.state() or "null")
            if state is not None and state["state"] != "loading":
                break
            time.sleep(0.1)
        if "?from=" not in message or not message.endswith("not " + quoted):
            raise Failure("?from=%s was not refused on the page as %s: %r (state %s)" % (
                value[:20], quoted, message, browser.state()))
        shown = browser.evaluate("[getComputedStyle(document.getElementById('progress')).display,"
                                 " document.getElementById('message').children.length]")
        if shown != ["none", 0]:
            raise Failure("?from=%s: the progress bar shows beside the message, or it holds elements: %s" % (
                value[:20], shown))
        print("web_check: ?from=%s is refused on the page: %s" % (value[:20], message))


def check_engine_run(page, url, how):
    """Ready; an Escape before the click ignored; a click plays with the sound running and the clock at
    real time; Escape ends the run."""
    started = time.monotonic()
    page.open(url)
    page.wait_for("state 'ready' (%s)" % how, lambda s: s["state"] == "ready")
    loaded = time.monotonic() - started
    page.press_escape()
    time.sleep(0.5)
    if page.state()["state"] != "ready":
        raise Failure("%s (%s): the page went on without the click" % (page.name, how))
    click_play(page)
    playing = page.wait_for("playing with the sound running (%s)" % how,
                            lambda s: s["state"] == "playing" and s["elapsedMs"] > 0 and s["audio"] == "running", 30)
    time.sleep(3.0)
    now = page.state()
    # Wall time on the page's own clock, read with the elapsed time: a busy
    # machine's slow replies do not count. Each elapsed reading is that of the
    # latest frame, which may lag its reading by a slow frame.
    wall = now["pageMs"] - playing["pageMs"]
    advanced = now["elapsedMs"] - playing["elapsedMs"]
    if now["state"] != "playing" or not (0.9 * wall - 250 <= advanced <= 1.1 * wall + 250):
        raise Failure("%s (%s): while playing, elapsed moved %.0f ms in %.0f ms of wall time (state %s)" % (
            page.name, how, advanced, wall, now["state"]))
    page.press_escape()
    page.wait_for("state 'ended' after Escape (%s)" % how, lambda s: s["state"] == "ended", 10)
    print("web_check: %s: %s: ready in %.1f s, an Escape before the click ignored, playing with the sound "
          "running, elapsed %.0f ms in %.0f ms, ended on Escape" % (page.name, how, loaded, advanced, wall))


def check_other_engines(folder, native_dir, frames):
    """Firefox ESR and WebKitGTK: one sampled frame of every scene, a run over 127.0.0.1 and one of the
    single file from a file."""
    work = tempfile.mkdtemp(prefix="korvessa-engines-")
    server = serve(folder)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    single = file_url(os.path.join(folder, "korvessa.html"))
    sound = None
    try:
        # Firefox's AudioContext runs only with a sound server: a null sink of the check's own.
        sound = web_drivers.SoundServer(work)
        for make in (lambda: web_drivers.Firefox(sound), web_drivers.WebKit):
            started = time.monotonic()
            page = make()
            try:
                check_frames(page, base, native_dir, frames)
                check_engine_run(page, base + "/index.html", "over http")
                check_engine_run(page, single, "korvessa.html from a file")
            finally:
                page.close()
            print("web_check: %s: checked in %.0f s" % (page.name, time.monotonic() - started))
    finally:
        if sound is not None:
            sound.close()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


def page_size(folder):
    total = 0
    for name in ("index.html", "index.js", "index.wasm", "index.data"):
        with open(os.path.join(folder, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    folder, native_dir, frames = sys.argv[1], sys.argv[2], [int(f) for f in sys.argv[3:]]
    size = page_size(folder)
    print("web_check: build-web/ is %.2f MB gzipped (limit 4 MB)" % (size / 1048576))
    if size > PAGE_LIMIT_BYTES:
        raise Failure("build-web/ is %d bytes gzipped, over 4 MB" % size)
    single = os.path.getsize(os.path.join(folder, "korvessa.html"))
    print("web_check: korvessa.html is %.2f MB (limit 5 MB)" % (single / 1048576))
    if single > SINGLE_LIMIT_BYTES:
        raise Failure("korvessa.html is %d bytes, over 5 MB" % single)
    server = serve(folder)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    browser = Browser()
    try:
        check_frames(browser, base, native_dir, frames)
        check_real_time(browser, base)
        check_plays_to_end(browser, base)
        check_bad_parameter(browser, base)
        check_touch(browser, base)
    finally:
        browser.close()
        server.shutdown()
    check_file_pages(folder, [], "Chromium")
    check_file_pages(folder, ["--kiosk", "--allow-file-access-from-files"], "Chromium --kiosk --allow-file-access-from-files")
    # One frame of each scene's pair is enough to show another engine draws as this one does.
    check_other_engines(folder, native_dir, frames[1::2])
    print("web_check: all checks passed")


if __name__ == "__main__":
    # A stopped check still closes its browser and removes its profile.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("web_check: stopped"))
    try:
        main()
    except (Failure, subprocess.CalledProcessError, websocket.WebSocketException, OSError) as failure:
        print("web_check: FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
