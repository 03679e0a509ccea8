"""Firefox ESR and WebKitGTK for scripts/lib/web_check.py, each on an X server of
its own: Firefox through its own remote agent (WebDriver BiDi over a web
socket), WebKitGTK through WebKitWebDriver (W3C WebDriver over HTTP).

Every page object answers the same calls as the check's Chromium: open(url),
evaluate(expression) with the value as JSON would carry it (a promise is
awaited), click_at(x, y), press_escape(), state(), wait_for(...), close().
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

import websocket

START_SECONDS = 60
CALL_SECONDS = 600
ESCAPE_KEY = "\ue00c"  # WebDriver's code for Escape


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stop(process):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def tail(path):
    try:
        with open(path, errors="replace") as log:
            return log.read()[-1500:]
    except OSError:
        return ""


class XServer:
    """An Xvfb of its own, 1440x900, on the first free display number."""

    def __init__(self, folder):
        read_end, write_end = os.pipe()
        self.log = open(os.path.join(folder, "xvfb.log"), "w")
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1440x900x24",
                                         "-nolisten", "tcp"], pass_fds=(write_end,), stdout=self.log,
                                        stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            stop(self.process)
            raise Failure("Xvfb did not start: %s" % tail(self.log.name))
        self.display = ":" + number

    def close(self):
        stop(self.process)
        self.log.close()


class SoundServer:
    """A PulseAudio of its own with one null sink: sound that runs with nothing to hear it."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "pulse")
        os.makedirs(self.folder)
        self.socket = os.path.join(self.folder, "native")
        env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder, PULSE_RUNTIME_PATH=self.folder,
                   PULSE_STATE_PATH=self.folder)
        env.pop("DISPLAY", None)
        self.log = open(os.path.join(folder, "pulseaudio.log"), "w")
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n", "--use-pid-file=no",
             "--load=module-null-sink sink_name=korvessa",
             "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_SECONDS
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                stop(self.process)
                raise Failure("pulseaudio did not start: %s" % tail(self.log.name))
            time.sleep(0.05)
        self.server = "unix:" + self.socket

    def close(self):
        stop(self.process)
        self.log.close()


class Page:
    """What the checks read from any engine."""

    def state(self):
        return self.evaluate("window.korvessa ? {state: window.korvessa.state, "
                             "elapsedMs: window.korvessa.elapsedMs, audio: window.korvessa.audio, "
                             "pageMs: performance.now()} : null")

    def open(self, url):
        """Navigates and returns once the new document is there (the old one is marked, so a reading
        of it is never taken for the new page's)."""
        try:
            self.evaluate("window.korvessaLeft = true")
        except Failure:
            pass  # no document to mark yet
        self.navigate(url)
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                if self.evaluate("!window.korvessaLeft && document.readyState !== 'loading'") is True:
                    return
            except Failure:
                pass  # between two documents
            if time.monotonic() > deadline:
                raise Failure("%s: %s did not open" % (self.name, url))
            time.sleep(0.05)

    def wait_for(self, what, test, seconds=120):
        deadline = time.monotonic() + seconds
        last = None
        while time.monotonic() < deadline:
            last = self.state()
            if last is not None and test(last):
                return last
            time.sleep(0.05)
        raise Failure("%s: page never got %s; last state %s" % (self.name, what, last))

    def close_driver(self):
        """Stops the driver process and takes away its X server and folder (the engines' close)."""
        stop(self.process)
        if self.process is not None:
            self.log.close()
        if self.x is not None:
            self.x.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def click_actions(x, y, **origin):
    """WebDriver's input actions for one left click at (x, y)."""
    return [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
             "actions": [dict({"type": "pointerMove", "x": int(x), "y": int(y)}, **origin),
                         {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}]


# WebDriver's input actions for one press of Escape.
ESCAPE_ACTIONS = [{"type": "key", "id": "keyboard",
                   "actions": [{"type": "keyDown", "value": ESCAPE_KEY}, {"type": "keyUp", "value": ESCAPE_KEY}]}]


# Evaluated in the page: the expression's value, awaited, as JSON text.
def as_json_text(expression):
    return "(async () => JSON.stringify(await (%s)))()" % expression


class Firefox(Page):
    """firefox-esr, headless on its own X server, driven over WebDriver BiDi."""

    name = "Firefox"

    def __init__(self, sound_server):
        self.folder = tempfile.mkdtemp(prefix="korvessa-firefox-")
        self.process = None
        self.x = None
        try:
            self.x = XServer(self.folder)
            profile = os.path.join(self.folder, "profile")
            os.makedirs(profile)
            with open(os.path.join(profile, "user.js"), "w") as prefs:
                # The remote agent relaxes the file:// origin rule; a visitor's browser keeps it.
                prefs.write('user_pref("security.fileuri.strict_origin_policy", true);\n'
                            'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                            'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n'
                            'user_pref("browser.aboutwelcome.enabled", false);\n')
            port = free_port()
            env = dict(os.environ, DISPLAY=self.x.display, PULSE_SERVER=sound_server.server, MOZ_HEADLESS="1")
            self.log_path = os.path.join(self.folder, "firefox.log")
            self.log = open(self.log_path, "w")
            self.process = subprocess.Popen(
                ["firefox-esr", "--headless", "--no-remote", "--profile", profile, "--window-size=1440,900",
                 "--remote-debugging-port", str(port), "about:blank"],
                env=env, stdout=self.log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + START_SECONDS
            while True:
                try:
                    # The agent refuses a handshake that names an origin.
                    self.socket = websocket.create_connection("ws://127.0.0.1:%d/session" % port,
                                                              suppress_origin=True, timeout=CALL_SECONDS)
                    break
                except (OSError, websocket.WebSocketException):
                    if self.process.poll() is not None or time.monotonic() > deadline:
                        raise Failure("Firefox's remote agent did not answer: %s" % tail(self.log_path))
                    time.sleep(0.2)
            self.next_id = 0
            self.call("session.new", capabilities={})
            tree = self.call("browsingContext.getTree")
            self.context = tree["contexts"][0]["context"]
        except BaseException:
            self.close()
            raise

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error" or "error" in message:
                    raise Failure("Firefox: %s: %s %s" % (method, message.get("error"), message.get("message", "")))
                return message.get("result", {})

    def navigate(self, url):
        self.call("browsingContext.navigate", context=self.context, url=url, wait="none")

    def evaluate(self, expression):
        result = self.call("script.evaluate", expression=as_json_text(expression), awaitPromise=True,
                           target={"context": self.context}, userActivation=False)
        if result.get("type") != "success":
            raise Failure("Firefox: page script failed: %s" % result.get("exceptionDetails", {}).get("text"))
        value = result["result"]
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def click_at(self, x, y):
        self.call("input.performActions", context=self.context, actions=click_actions(x, y))

    def press_escape(self):
        self.call("input.performActions", context=self.context, actions=ESCAPE_ACTIONS)

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        self.close_driver()


def find_minibrowser():
    for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"):
        for version in ("webkit2gtk-4.1", "webkitgtk-6.0", "webkit2gtk-4.0"):
            path = os.path.join(folder, version, "MiniBrowser")
            if os.access(path, os.X_OK):
                return path
    return None


class WebKit(Page):
    """WebKitGTK's MiniBrowser on its own X server, driven by WebKitWebDriver."""

    name = "WebKit"

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="korvessa-webkit-")
        self.process = None
        self.x = None
        self.session = None
        try:
            self.x = XServer(self.folder)
            port = free_port()
            self.base = "http://127.0.0.1:%d" % port
            self.log_path = os.path.join(self.folder, "webkitwebdriver.log")
            self.log = open(self.log_path, "w")
            self.process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port],
                                            env=dict(os.environ, DISPLAY=self.x.display), stdout=self.log,
                                            stderr=subprocess.STDOUT)
            options = {"args": ["--automation"]}
            browser = find_minibrowser()
            if browser:
                options["binary"] = browser
            deadline = time.monotonic() + START_SECONDS
            while True:
                try:
                    answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": {
                        "webkitgtk:browserOptions": options, "pageLoadStrategy": "none",
                        "timeouts": {"script": CALL_SECONDS * 1000, "pageLoad": CALL_SECONDS * 1000}}}})
                    break
                except (OSError, urllib.error.URLError):
                    if self.process.poll() is not None or time.monotonic() > deadline:
                        raise Failure("WebKitWebDriver did not answer: %s" % tail(self.log_path))
                    time.sleep(0.2)
            self.session = "/session/" + answer["sessionId"]
            self.request("POST", self.session + "/window/rect", {"width": 1440, "height": 900})
        except BaseException:
            self.close()
            raise

    def request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        ask = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(ask, timeout=CALL_SECONDS) as answer:
                return json.load(answer)["value"]
        except urllib.error.HTTPError as error:
            raise Failure("WebKit: %s %s: %s" % (method, path, error.read()[:500]))

    def navigate(self, url):
        self.request("POST", self.session + "/url", {"url": url})

    def evaluate(self, expression):
        script = ("const done = arguments[arguments.length - 1];"
                  "%s.then(done, e => done(JSON.stringify({korvessaScriptError: String(e)})));" % as_json_text(
                      expression))
        text = self.request("POST", self.session + "/execute/async", {"script": script, "args": []})
        value = json.loads(text) if isinstance(text, str) else None
        if isinstance(value, dict) and "korvessaScriptError" in value:
            raise Failure("WebKit: page script failed: %s" % value["korvessaScriptError"])
        return value

    def perform(self, actions):
        self.request("POST", self.session + "/actions", {"actions": actions})
        self.request("DELETE", self.session + "/actions")

    def click_at(self, x, y):
        self.perform(click_actions(x, y, origin="viewport"))

    def press_escape(self):
        self.perform(ESCAPE_ACTIONS)

    def close(self):
        if self.session is not None:
            try:
                self.request("DELETE", self.session)
            except Exception:
                pass
        self.close_driver()
