#!/usr/bin/python3
"""Checks the web version in headless Chromium (called by scripts/web-check.sh).

Serves build-web/ from 127.0.0.1 and drives Debian's chromium through the
DevTools protocol, reading the state the page keeps in window.korvessa:
  - test mode: ?frame=N for each sampled frame, compared with the native
    render mode's PNG of the same frame within a tolerance (SwiftShader
    rasterizes unlike llvmpipe): mean difference <= 1 level, 99 % of the
    values within 4 levels;
  - a real-time run: 'ready' until the click, then 'playing' with the
    AudioContext running and the elapsed time following it, 'ended' on Escape;
  - ?from= near the end: the run plays to its end on its own; a bad ?from= is
    refused on the page.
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

WIDTH, HEIGHT = 1440, 900
MAX_MEAN_LEVELS = 1.0
NEAR_LEVELS = 4
MIN_NEAR_SHARE = 0.99
PAGE_LIMIT_BYTES = 4 * 1024 * 1024
LOAD_SECONDS = 120  # generous: a loaded CI machine, SwiftShader on two cores
CALL_SECONDS = 600  # the longest one DevTools call may take (frames of seconds each under load)
TIMED_FRAMES = 20
CHROMIUM_FLAGS = [
    "--headless=new", "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
    "--autoplay-policy=no-user-gesture-required", "--no-sandbox", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--no-first-run", "--mute-audio",
    "--window-size=1440,900", "--remote-debugging-port=0", "--remote-allow-origins=*",
]


class Failure(Exception):
    pass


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
    """One headless chromium with a fresh profile; one page driven over the DevTools protocol."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="korvessa-chromium-")
        self.log = open(os.path.join(self.profile, "chromium.log"), "w")
        self.process = subprocess.Popen(["chromium", *CHROMIUM_FLAGS, "--user-data-dir=" + self.profile,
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
        self.call("Runtime.enable")
        self.call("Page.enable")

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
        self.call("Page.navigate", url=url)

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
    print("web-check: frame   mean   within %d   (limits: mean <= %.1f, within >= %.0f %%)" % (
        NEAR_LEVELS, MAX_MEAN_LEVELS, MIN_NEAR_SHARE * 100))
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
        print("web-check: %5d  %5.2f   %6.2f %%   %s" % (frame, mean, near * 100, "ok" if ok else "FAIL"))
        if not ok:
            failures.append(frame)
    if failures:
        raise Failure("frames %s differ from the native render beyond the tolerance" % failures)


def click_play(browser):
    """A real click on the page's play button; returns the monotonic time of the click."""
    box = browser.evaluate("(() => { const r = document.getElementById('play').getBoundingClientRect();"
                           " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    clicked = time.monotonic()
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", type=kind, x=box[0], y=box[1], button="left", clickCount=1)
    return clicked


def press_escape(browser):
    for kind in ("rawKeyDown", "keyUp"):
        browser.call("Input.dispatchKeyEvent", type=kind, key="Escape", code="Escape", windowsVirtualKeyCode=27,
                     nativeVirtualKeyCode=27)


def check_real_time(browser, base):
    browser.open(base + "/index.html")
    browser.wait_for("state 'ready'", lambda s: s["state"] == "ready")
    time.sleep(0.5)
    if json.loads(browser.state())["state"] != "ready":
        raise Failure("the page went on without the click")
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
    print("web-check: real-time run: ready, click, playing with the AudioContext running, ended on Escape")
    print("web-check: click to first frame %.0f ms; frame time %.1f ms (median of %d, Chromium on SwiftShader)" % (
        first_frame * 1000, median, TIMED_FRAMES))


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
    print("web-check: after a %.0f s stall the picture keeps with the music "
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
    print("web-check: ?from=127.5 plays from %.0f ms to the end" % playing["elapsedMs"])


def check_bad_parameter(browser, base):
    """A start point the desktop's --from refuses is refused with one line on the page."""
    browser.open(base + "/index.html?from=61.")
    deadline = time.monotonic() + LOAD_SECONDS
    while time.monotonic() < deadline:
        # The page may still be on its way in: no element, no state yet.
        message = browser.evaluate("(document.getElementById('message') || {}).textContent || ''")
        if "?from=" in message and "'61.'" in message:
            print("web-check: ?from=61. is refused on the page: %s" % message)
            return
        state = json.loads(browser.state() or "null")
        if state is not None and state["state"] != "loading":
            break
        time.sleep(0.1)
    raise Failure("?from=61. was not refused on the page (state %s)" % browser.state())


def page_size(folder):
    total = 0
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            total += len(gzip.compress(f.read(), 9))
    return total


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    folder, native_dir, frames = sys.argv[1], sys.argv[2], [int(f) for f in sys.argv[3:]]
    size = page_size(folder)
    print("web-check: build-web/ is %.2f MB gzipped (limit 4 MB)" % (size / 1048576))
    if size > PAGE_LIMIT_BYTES:
        raise Failure("build-web/ is %d bytes gzipped, over 4 MB" % size)
    server = serve(folder)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    browser = Browser()
    try:
        check_frames(browser, base, native_dir, frames)
        check_real_time(browser, base)
        check_plays_to_end(browser, base)
        check_bad_parameter(browser, base)
    finally:
        browser.close()
        server.shutdown()
    print("web-check: all checks passed")


if __name__ == "__main__":
    # A stopped check still closes its browser and removes its profile.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("web-check: stopped"))
    try:
        main()
    except (Failure, subprocess.CalledProcessError, websocket.WebSocketException, OSError) as failure:
        print("web-check: FAILED: %s" % failure, file=sys.stderr)
        sys.exit(1)
