#!/usr/bin/python3
"""A walk through every screen of the real program, as a person would go: by keyboard and pointer,
on a fresh home, under the test display (scripts/env-session), at one scale factor.

    walk.py --program build/src/larkspan --out build/walk/1x [--scale 2]

It starts the program twice: on an empty home (the welcome's steps), then with the demonstration
history (LARKSPAN_DEMO=1; it does not watch the clipboard, so the walk copies nothing) with an entry
of every kind a copy makes (LARKSPAN_DEMO_KINDS=1: pictures, one with text in it, formatted text, an
e-mail address, and copies of files the walk makes, named by LARKSPAN_DEMO_FILES) for the list,
search, the filter menu, row menus, the rows of every kind with their menus and previews, preview,
compare, the combine bar, help, snippets, every settings page, the shortcut recorder, the rule
editor, the app picker, the lock, and Quit in the settings footer. Each screen is saved as a
PNG under --out, numbered in walking order, for a person to look at.

It fails (exit status 1, each failure on its own line as "FAIL [screen] check: message") when the
program crashes or ends other than through Quit; prints a QML warning or error, or a warning of Qt's
about threads (or AddressSanitizer reports); a menu's items differ between its first and third opening, or an item does something
other than its title; after a menu, pane or dialog closes, typed keys do not reach the search field;
a window is larger than the screen or a control the walk needs lies outside it; a control that can
take the focus has no accessible name; the keys are left on a control that hid or went, or on none,
or on one out of sight (outside its window, or outside the part of a page that shows); a text of a
scrolling area cannot be brought into sight by keys; arrows on a tab mark one page and show another;
a control the keys reach is missing from the tree under its row; moving through a list says nothing;
a disclosure does not say whether it is open; a text the program marks as an alert is not offered
as one or not reported as it shows.

Controls are found through the accessibility tree (AT-SPI, read over D-Bus), never by fixed
coordinates, and pressed with xdotool at their middle.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

SCREEN_W, SCREEN_H = 1280, 800

# Lines the program may print that are not the program's fault; everything a QML file or the QML
# engine says is a failure.
TOLERATED = [
    # The test session has no system bus: the sleep and session-lock triggers are not followed.
    re.compile(r"^larkspan\.platform\.dbus: no system bus"),
]
QML_LINE = re.compile(r"(\bqml:|\.qml:\d+|QQml\w*:|QQuick\w*:|ReferenceError|TypeError|Binding loop)")
SANITIZER_LINE = re.compile(r"(ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer)")
# Qt's word that its objects were made or used on the wrong thread (the application object too).
THREAD_LINE = re.compile(r"(not created in the main\(\) thread|in a different thread|from another thread)")

# The rows of every kind the demonstration holds (LARKSPAN_DEMO_KINDS, and the files the walk makes):
# what the row is, a pattern of its name, items its menu must hold, and what the walk opens from
# it ("preview": the menu's Preview; "space": the preview by Space; "save": the picture's Save as
# JPEG dialog; "share": the Share… sub-menu, read and closed; None: only the menu).
KIND_ROWS = [
    ("picture with text", r"^Picture, .*from Safari",
     ["Preview", "Copy text in picture", "Find similar pictures", "Shrink image", "Save as JPEG\u2026",
      "Read QR code", "Hide sensitive text", "Share\u2026"], "preview"),
    ("photograph", r"^Picture, .*from Photos",
     ["Preview", "Find similar pictures", "Shrink image", "Save as JPEG\u2026", "Share\u2026"], "save"),
    ("file", r"^File, Trip itinerary\.txt,", ["Preview", "Copy text from file", "Share\u2026"], "space"),
    ("files", r"^File, Budget 2026\.csv, Floor plan\.svg,", ["Preview", "Share\u2026"], "preview"),
    ("formatted text", r"^Agenda for Thursday", ["Preview and edit", "Share\u2026"], "space"),
    ("e-mail address", r"^Email address, ", ["Preview and edit", "Share\u2026"], "share"),
    ("colour", r"^#5B5FF7,", ["Preview and edit"], None),
    ("link", r"^Link, ", ["Preview and edit", "Share\u2026"], "share"),
]
# What the preview of each kind must show: the picture, the files' paths, or the text.
KIND_PREVIEWS = {"picture with text": ("picture", None),
                 "file": ("files", ["Trip itinerary.txt"]),
                 "files": ("files", ["Budget 2026.csv", "Floor plan.svg"]),
                 "formatted text": ("text", "Agenda for Thursday")}

# Failures that say a control the program showed a moment ago is not found: the program's state is
# printed with the first one on a screen.
VANISHED_CHECKS = {"menu", "control missing", "keys after closing", "row menus", "text exposed"}
# The role of a collection chip: one of the row is on, as of a group of radio buttons.
CHIP = "radio button"
# How the accessibility bus names the alert role (a text said at once as it shows).
ALERT_ROLES = {"alert", "alert message"}
# Roles of pressable controls whose name is what a screen reader says for them.
INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
               "password text", "page tab", "menu item", "check menu item", "radio menu item", "slider",
               "spin button", "list item", "filler", "link", "scroll bar"}


def intersection(a, b):
    """The overlap of two (x, y, width, height) rectangles, or None."""
    x, y = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x, y, right - x, bottom - y) if right > x and bottom > y else None


def describe(node):
    """A node's description, or None when the node went meanwhile."""
    try:
        return node.description
    except GLib.Error:
        return None


class Died(Exception):
    pass


class Program:
    def __init__(self, walk, program, home, env, log_path):
        self.walk = walk
        self.log_path = log_path
        self.log_file = open(log_path, "w")
        self.read_to = 0
        environment = dict(os.environ)
        environment.update({
            "HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_DATA_HOME": home + "/.local/share",
            "XDG_CACHE_HOME": home + "/.cache", "XDG_STATE_HOME": home + "/.local/state",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            # Each popup menu asked for, shown and hidden, and each change of the window Qt aims
            # keys at, in the walk's output beside the screens: when a menu does not show, the
            # lines say whether one was asked for, whether it showed and when it closed.
            "QT_LOGGING_RULES": ";".join(filter(None, [os.environ.get("QT_LOGGING_RULES"),
                                                       "larkspan.platform.menus.debug=true",
                                                       "larkspan.ui.menus.debug=true"])),
        })
        environment.update(env)
        for d in ("/.config", "/.local/share", "/.cache", "/.local/state"):
            os.makedirs(home + d, exist_ok=True)
        self.process = subprocess.Popen([program], stdout=self.log_file, stderr=subprocess.STDOUT,
                                        env=environment, start_new_session=True)
        self.pid = self.process.pid
        # Whether it opens its window by itself (the demonstration, or the welcome of a first run),
        # and whether the walk has asked for the window since it started.
        ini = os.path.join(home, ".config", "Larkspan", "Larkspan.ini")
        try:
            with open(ini) as f:
                welcomed = any(line.strip() == "hasSeenWelcome=true" for line in f)
        except OSError:
            welcomed = False
        self.opens_by_itself = env.get("LARKSPAN_DEMO") == "1" or not welcomed
        self.asked_to_open = False
        self.bus = atspi.accessibility_bus()
        self.events = atspi.Events(self.bus)
        self.app = None

    def alive(self):
        return self.process.poll() is None

    def new_lines(self):
        self.log_file.flush()
        with open(self.log_path, errors="replace") as f:
            f.seek(self.read_to)
            text = f.read()
            self.read_to = f.tell()
        return [line for line in text.splitlines() if line.strip()]

    def accessible(self):
        if self.app is None:
            deadline = time.time() + 10 * self.walk.patience
            while self.app is None and time.time() < deadline:
                self.app = atspi.application(self.bus, self.pid)
                if self.app is None:
                    time.sleep(0.3)
        return self.app

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()


# How long one X client run here (xdotool, import) may take. On a loaded machine, with the sanitizer
# tree's program starting beside it, the X server answered xdotool's window search only after more
# than 15 s: a slow answer makes a walk slower, never wrong.
X_CLIENT_TIMEOUT_S = 180


def run(*arguments, timeout=X_CLIENT_TIMEOUT_S):
    return subprocess.run(list(arguments), capture_output=True, text=True, timeout=timeout).stdout.strip()


def screenshot(path):
    """The whole test display saved as a PNG at `path`."""
    subprocess.run(["import", "-window", "root", path], capture_output=True, timeout=X_CLIENT_TIMEOUT_S)


def take_clipboard(text):
    """Puts `text` on the clipboard as another program does: xclip holds it until ended. Returns
    once xclip holds it (on a loaded machine xclip can take a while to start, and a copy started
    later may otherwise come first), with xclip's process."""
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner.stdin.write(text.encode())
    owner.stdin.close()
    deadline = time.time() + X_CLIENT_TIMEOUT_S
    while time.time() < deadline and owner.poll() is None:
        try:
            held = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=30)
        except subprocess.TimeoutExpired:
            continue
        if held.stdout == text.encode():
            break
        time.sleep(0.05)
    return owner


def xdotool(*arguments):
    return run("xdotool", *[str(a) for a in arguments])


def pointer():
    """Where the pointer is on the screen, as (x, y); None when it cannot be read."""
    found = re.match(r"x:(-?\d+) y:(-?\d+)", xdotool("getmouselocation"))
    return (int(found[1]), int(found[2])) if found else None


def program_patience(path):
    """How much longer than a plain build the program takes to answer: three times for a build
    with AddressSanitizer (it runs several times slower, beside other tests in CI).
    LARKSPAN_WALK_PATIENCE overrides it."""
    forced = os.environ.get("LARKSPAN_WALK_PATIENCE")
    if forced:
        return max(1.0, float(forced))
    marker, tail = b"__asan_init", b""
    try:
        with open(path, "rb") as f:
            while block := f.read(1 << 20):
                if marker in tail + block:
                    return 3.0
                tail = block[-len(marker):]
    except OSError:
        pass
    return 1.0


def load_patience():
    """How much longer than on an idle machine the program takes to answer now: the load of the
    last minute per processor this walk may run on (CI runs the walks of both trees and the
    sanitizer's unit tests at once), from one to three times."""
    try:
        load = os.getloadavg()[0] / max(1, len(os.sched_getaffinity(0)))
    except OSError:
        return 1.0
    return min(3.0, max(1.0, load))


class Walk:
    def __init__(self, program, out, scale):
        self.program_path = program
        self.out = out
        self.scale = scale
        self.failures = []
        self.screen_name = "start"
        self.shot = 0
        self.program = None
        self.ratio = 1.0          # screen pixels per accessible unit
        self.unnamed_seen = set()
        self.diagnosed = set()  # screens whose program state was printed
        self.row_band = {}        # row node -> the part of the screen where the list shows it
        self.home_root = tempfile.mkdtemp(prefix="larkspan-walk.")
        self.history_starts = 0
        self.gave_up = False
        self.only = None
        self.half = None
        self.build_patience = program_patience(program)

    @property
    def patience(self):
        """What the walk's waits for the program are multiplied by (a wait ends as soon as what it
        waits for shows): its build's, longer on a loaded machine, up to three times in all unless
        the build alone asks for more. LARKSPAN_WALK_PATIENCE sets it whatever the load."""
        if os.environ.get("LARKSPAN_WALK_PATIENCE"):
            return self.build_patience
        return max(self.build_patience, min(3.0, self.build_patience * load_patience()))

    @property
    def start_patience(self):
        """What the waits for a starting program's first window are multiplied by: its build's
        times the load, without the cap of three (a sanitizer build starting on a loaded machine
        first shows its window after half a minute or more)."""
        if os.environ.get("LARKSPAN_WALK_PATIENCE"):
            return self.build_patience
        return self.build_patience * load_patience()

    # --- reporting -------------------------------------------------------------------------------
    def fail(self, check, message):
        """Records a failure; the same check and message on a later screen is only counted there."""
        for failure in self.failures:
            if failure[1] == check and failure[2] == message:
                failure[3].append(self.screen_name)
                return
        self.failures.append((self.screen_name, check, message, []))
        print(f"FAIL [{self.screen_name}] {check}: {message}", flush=True)
        if check in VANISHED_CHECKS and self.screen_name not in self.diagnosed:
            self.diagnosed.add(self.screen_name)
            self.diagnose()

    def diagnose(self):
        """What the program was doing when a control it showed a moment ago could not be found: the
        screen (saved as vanished-NN.png), the program's windows and which has the keyboard, the top
        of its accessibility tree and how long that took to read, what has the focus and the upper
        part of what shows, and its main thread with any thread running or of the idle class (state,
        where it waits). Printed for the person reading the failure; nothing is judged from it."""
        p = self.program
        if p is None or not p.alive():
            return
        screenshot(os.path.join(self.out, f"vanished-{self.shot:02d}.png"))
        described = {w[0]: f"\u201c{w[1]}\u201d {w[4]}\u00d7{w[5]} at ({w[2]}, {w[3]})" for w in self.windows()}
        print(f"   windows shown: {', '.join(described.values()) or 'none'}", flush=True)
        active = xdotool("getactivewindow")
        print(f"   the window with the keyboard: {described.get(active, active or 'none')}", flush=True)
        app = p.accessible()
        if app is not None:
            started = time.monotonic()
            try:
                kids = [f"{k.role} \u201c{k.label}\u201d" for k in app.children()]
                answer = f"top-level objects: {', '.join(kids) or 'none'}"
            except GLib.Error as error:
                answer = f"error {error.message}"
            print(f"   {answer} (read in {time.monotonic() - started:.1f} s)", flush=True)
            # The upper part of what shows, each object once: which screen is up, or where the
            # read stopped.
            nodes = self.nodes()
            upper = [f"{'  ' * d}{role} \u201c{name[:40]}\u201d" for d, node, role, name, states in nodes
                     if d <= 4 and (name or role not in ("filler", "panel"))]
            focused = [f"{role} \u201c{name[:40]}\u201d" for d, node, role, name, states in nodes
                       if atspi.STATE_FOCUSED in states]
            print(f"   focused: {', '.join(focused) or 'nothing'}", flush=True)
            print("   showing:" + "".join(f"\n     {line}" for line in upper[:40]) if upper else "   showing: nothing",
                  flush=True)
        policies = {0: "normal", 3: "batch", 5: "idle"}
        ticks = os.sysconf("SC_CLK_TCK")
        for task in sorted(glob.glob(f"/proc/{p.pid}/task/*"), key=lambda t: int(t.rsplit("/", 1)[1])):
            try:
                with open(task + "/comm") as f:
                    comm = f.read().strip()
                with open(task + "/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                with open(task + "/wchan") as f:
                    wchan = f.read().strip() or "-"
            except OSError:
                continue
            state, utime, stime, policy = fields[0], int(fields[11]), int(fields[12]), int(fields[38])
            if not task.endswith(f"/{p.pid}") and state == "S" and policy == 0:
                continue  # a thread asleep at normal priority: waiting for work, not holding anything up
            print(f"   thread {task.rsplit('/', 1)[1]} {comm}: {state} {policies.get(policy, policy)}, "
                  f"waits in {wchan}, {(utime + stime) / ticks:.1f} s of processor", flush=True)

    def screen(self, name):
        self.screen_name = name
        print(f"-- {name}", flush=True)

    # --- the program -----------------------------------------------------------------------------
    def start(self, name, env):
        home = os.path.join(self.home_root, name)
        os.makedirs(home, exist_ok=True)
        env = dict(env)
        if self.scale != 1:
            env["QT_SCALE_FACTOR"] = str(self.scale)
        self.program = Program(self, self.program_path, home, env, os.path.join(self.out, name + ".log"))
        return self.program

    def check_program(self):
        """The log's new lines and whether the program still runs; raises Died when it ended. A
        message repeated on one screen is reported once, with its count."""
        p = self.program
        counts = {}
        for line in p.new_lines():
            if any(t.search(line) for t in TOLERATED):
                continue
            if SANITIZER_LINE.search(line):
                counts.setdefault(("sanitizer", line), 0)
                counts[("sanitizer", line)] += 1
            elif QML_LINE.search(line):
                counts.setdefault(("QML message", line), 0)
                counts[("QML message", line)] += 1
            elif THREAD_LINE.search(line):
                counts.setdefault(("thread warning", line), 0)
                counts[("thread warning", line)] += 1
            else:
                print(f"   log: {line}", flush=True)
        for (check, line), n in counts.items():
            self.fail(check, line + (f" (×{n})" if n > 1 else ""))
        if not p.alive():
            code = p.process.returncode
            how = f"signal {-code} ({signal.Signals(-code).name})" if code < 0 else f"exit status {code}"
            self.fail("program ended", f"the program ended by {how} (log: {p.log_path})")
            raise Died()

    def settle(self, seconds=0.5):
        time.sleep(seconds * (1.5 if self.scale != 1 else 1))
        self.check_program()

    # --- windows and the accessibility tree -------------------------------------------------------
    def windows(self):
        found = xdotool("search", "--all", "--onlyvisible", "--pid", self.program.pid, "--name", ".*")
        result = []
        for w in found.split():
            shell = xdotool("getwindowgeometry", "--shell", w)
            fields = dict(line.split("=", 1) for line in shell.splitlines() if "=" in line)
            try:
                result.append((w, xdotool("getwindowname", w), int(fields["X"]), int(fields["Y"]),
                               int(fields["WIDTH"]), int(fields["HEIGHT"])))
            except (KeyError, ValueError):
                pass
        return result

    def popover(self):
        for w in self.windows():
            if w[1] == "Larkspan" and w[4] > 50 and w[5] > 50:
                return w
        return None

    def settled_popover(self, seconds=2.0):
        """The popover, looked for again for a while: under load a window list can be read while
        the window manager is between two states of it."""
        deadline = time.time() + seconds * self.patience
        while time.time() < deadline:
            time.sleep(0.25)
            win = self.popover()
            if win:
                return win
        return None

    def nodes(self):
        app = self.program.accessible()
        if app is None:
            return []
        try:
            return atspi.walk(app)
        except GLib.Error:
            return []

    def measure_ratio(self):
        """Screen pixels per unit of the accessibility tree's coordinates (Qt may report logical ones)."""
        win = self.popover()
        if not win:
            return
        for d, node, role, name, states in self.nodes():
            if role == "frame" and d == 1:
                ext = node.extents()
                if ext and ext[2] > 0:
                    self.ratio = round(win[4] / ext[2] * 4) / 4 or 1.0
                    return

    def rect(self, node):
        ext = node.extents()
        if not ext:
            return None
        r = self.ratio
        return (ext[0] * r, ext[1] * r, ext[2] * r, ext[3] * r)

    def find_all(self, name=None, role=None, pattern=None):
        out = []
        for d, node, r, n, states in self.nodes():
            if role is not None and r != role and not (isinstance(role, (set, tuple)) and r in role):
                continue
            if name is not None and n != name:
                continue
            if pattern is not None and not re.search(pattern, n or ""):
                continue
            out.append((node, r, n, states))
        return out

    def find(self, name=None, role=None, pattern=None, timeout=5.0, needed=True):
        # A read of the tree can take seconds when the program is slow (the sanitizer tree on a
        # loaded machine), or come back empty while the program rebuilds part of it: a control is
        # missing only after the time is up and two whole reads since then did not show it (one,
        # when the caller only asks whether it shows).
        deadline = time.time() + timeout * self.patience
        reads_after = 0
        while True:
            found = self.find_all(name, role, pattern)
            if found:
                return found[0]
            if time.time() > deadline:
                reads_after += 1
            if reads_after >= (2 if needed else 1):
                if needed:
                    self.fail("control missing", f"no {role or 'control'} named "
                                                 f"{name if name is not None else '/' + str(pattern) + '/'} shows")
                return None
            time.sleep(0.25)
            self.check_program()

    # --- input ----------------------------------------------------------------------------------
    def click(self, found, button=1, what=None):
        """Presses the middle of `found` (a find() result); False when it cannot be reached."""
        if found is None:
            return False
        node, role, name, _ = found
        rect = self.rect(node)
        what = what or f"{role} \u201c{name}\u201d"
        if not rect or rect[2] <= 0 or rect[3] <= 0:
            self.fail("outside the screen", f"{what} has no place on the screen")
            return False
        # A row partly scrolled out of the list is pressed where it shows.
        band = self.row_band.get(node)
        shown = intersection(rect, band) if band else None
        if shown:
            rect = shown
        x, y = rect[0] + rect[2] / 2, rect[1] + rect[3] / 2
        if not (0 <= x < SCREEN_W and 0 <= y < SCREEN_H):
            self.fail("outside the screen", f"{what} is at ({int(x)}, {int(y)}), outside the {SCREEN_W}\u00d7{SCREEN_H} "
                                             "screen: it cannot be pressed")
            return False
        xdotool("mousemove", int(x), int(y))
        time.sleep(0.15)
        xdotool("click", button)
        self.click_through(what)
        return True

    def click_through(self, what):
        """Waits until the click just made has passed the window manager. It binds presses in a
        window (openbox: a press focuses and raises it) and holds the pointer on each press until
        it has run its actions, while keys go straight to the program: when it answers late (on a
        loaded machine), a key pressed right after the click reaches the program first (Shift+F10
        opened the menu of the row selected before, and the click let through afterwards closed
        that menu or chose one of its items). A pointer held that way moves only once the press and
        release before the move have been delivered: the pointer is nudged by a pixel and back."""
        before = pointer()
        if before is None:
            return
        step = 1 if before[0] == 0 else -1
        xdotool("mousemove_relative", "--", step, 0)
        deadline = time.time() + 10 * self.patience
        while pointer() == before:
            if time.time() > deadline:
                self.fail("pointer", f"the window manager still holds the click on {what}")
                return
            time.sleep(0.05)
        xdotool("mousemove_relative", "--", -step, 0)

    def key(self, *keys):
        for k in keys:
            xdotool("key", "--clearmodifiers", k)
            time.sleep(0.12)

    def type(self, text):
        xdotool("type", "--delay", "40", text)

    def park_pointer(self):
        xdotool("mousemove", SCREEN_W - 5, SCREEN_H - 5)

    # --- checks ---------------------------------------------------------------------------------
    def snap(self, tag):
        """Saves the screen as a PNG and checks what every screen must hold."""
        self.settle(0.4)
        self.shot += 1
        path = os.path.join(self.out, f"{self.shot:02d}-{tag}.png")
        screenshot(path)
        self.check_fit()
        nodes = self.nodes()
        self.check_names(nodes)
        self.check_keys_in_sight(nodes)
        return path

    def check_fit(self):
        for w, title, x, y, width, height in self.windows():
            if width <= 1 or height <= 1:
                continue
            if width > SCREEN_W or height > SCREEN_H:
                self.fail("window larger than the screen",
                          f"window \u201c{title}\u201d is {width}\u00d7{height}, the screen {SCREEN_W}\u00d7{SCREEN_H}")
            elif x < 0 or y < 0 or x + width > SCREEN_W or y + height > SCREEN_H:
                self.fail("window outside the screen",
                          f"window \u201c{title}\u201d at ({x}, {y}) size {width}\u00d7{height} reaches past the screen")

    def check_names(self, nodes):
        for d, node, role, name, states in nodes:
            if atspi.STATE_FOCUSABLE not in states or (name or "").strip():
                continue
            if role not in INTERACTIVE and role not in ("list", "table", "tree", "page tab list", "menu"):
                continue
            rect = self.rect(node)
            if rect is None and describe(node) is None:
                continue  # gone since the tree was read
            place = f"at ({int(rect[0])}, {int(rect[1])}) {int(rect[2])}\u00d7{int(rect[3])}" if rect else ""
            key = (self.screen_name, role, place)
            if key in self.unnamed_seen:
                continue
            self.unnamed_seen.add(key)
            self.fail("accessible name", f"a focusable {role} {place} has no accessible name")

    def check_keys_in_sight(self, nodes=None, after=None):
        """The control that has the keys lies whole inside its window, which scrolls it into sight
        (a window taller than the screen scrolls as a whole)."""
        nodes = self.nodes() if nodes is None else nodes
        frame, deepest = None, None
        for d, node, role, name, states in nodes:
            if d == 1:
                frame = node
            elif (atspi.STATE_FOCUSED in states and role in INTERACTIVE and role not in ("list item", "filler")
                  and (deepest is None or d > deepest[0])):
                deepest = (d, node, role, name, frame)
        if deepest is None or deepest[4] is None:
            return
        d, node, role, name, frame = deepest
        place, window = self.rect(node), self.rect(frame)
        if not place or not window or place[3] <= 0:
            return
        if place[1] < window[1] - 1 or place[1] + place[3] > window[1] + window[3] + 1:
            when = f"after {after}, " if after else ""
            self.fail("keys out of sight", f"{when}the {role} \u201c{name[:40]}\u201d has the keys at y {int(place[1])} to "
                                           f"{int(place[1] + place[3])}, outside its window (y {int(window[1])} to "
                                           f"{int(window[1] + window[3])})")

    def band(self, bar_name):
        """The part of a scrolling area that shows, top and bottom on the screen, from its scroll bar
        (as tall as the area); None while the area has nothing to scroll."""
        bar = self.find(name=bar_name, role="scroll bar", timeout=0.5, needed=False)
        rect = self.rect(bar[0]) if bar else None
        return (rect[1], rect[1] + rect[3]) if rect and rect[3] > 0 else None

    def check_in_band(self, found, band, what, check="keys out of sight"):
        """`found` lies whole in the part of its scrolling area that shows (and so in sight)."""
        place = self.rect(found[0]) if found else None
        if not place or not band:
            return
        if place[1] < band[0] - 1 or place[1] + place[3] > band[1] + 1:
            self.fail(check, f"{what} lies at y {int(place[1])} to {int(place[1] + place[3])}, but its area shows "
                             f"y {int(band[0])} to {int(band[1])}: it is out of sight")

    def check_row_said(self, mark, reached, after):
        """Since `mark` (a count of the selection events), the row the highlight reached was said:
        it reported being selected, under the name the tree gives it."""
        app = self.program.accessible()
        deadline = time.time() + 3 * self.patience
        while True:
            said = set()
            for node in self.program.events.selected_since(mark, app.name if app else None):
                try:
                    said.add(self.row_key(node.label))
                except GLib.Error:
                    continue
            if self.row_key(reached) in said or time.time() > deadline:
                break
            time.sleep(0.2)
        if self.row_key(reached) not in said:
            self.fail("list said", f"after {after}, \u201c{reached[:50]}\u201d was reached without being said (no row "
                                   f"reported being selected{': only ' + str(sorted(said)) if said else ''})")

    def check_text_exposed(self, name, what):
        """A text the screen shows is offered to a screen reader as text it can read."""
        found = self.find(name=name, role="text", timeout=3, needed=False)
        if found is None:
            self.fail("text exposed", f"{what} is not offered as a text named \u201c{name}\u201d")
        elif not (found[0].text() or "").strip():
            self.fail("text exposed", f"{what} offers no text to read")

    def search_field(self):
        return self.find(name="Search", role="text", timeout=3, needed=False)

    def check_keys_reach_search(self, after):
        """Typed letters land in the search field (the window's keys work without a click)."""
        self.settle(0.3)
        field = self.search_field()
        if field is None:
            self.fail("keys after closing", f"after {after}, the search field does not show")
            return False
        before = field[0].text() or ""
        self.type("zq")
        # Under the sanitizer and a loaded machine the second key can take a while to land:
        # wait for both rather than judging a half-typed field.
        deadline = time.monotonic() + 4
        while True:
            time.sleep(0.2)
            now = field[0].text() or ""
            ok = now.endswith("zq") and len(now) == len(before) + 2
            if ok or time.monotonic() > deadline:
                break
        if not ok:
            self.fail("keys after closing", f"after {after}, typed keys did not reach the search field "
                                            f"(its text went from \u201c{before}\u201d to \u201c{now}\u201d)")
        if now.endswith("zq"):
            self.key("BackSpace", "BackSpace")
        elif now.startswith(before) and len(now) > len(before) and "zq".startswith(now[len(before):]):
            # Part of the keys landed: take them out again, so later steps see the whole list.
            self.key(*["BackSpace"] * (len(now) - len(before)))
        else:
            self.refocus()
        self.settle(0.2)
        return ok

    def check_search_focus_by_state(self, after):
        field = self.search_field()
        if field and atspi.STATE_FOCUSED not in field[0].states():
            focused = [(r, n) for d, node, r, n, s in self.nodes() if atspi.STATE_FOCUSED in s]
            return focused
        return []

    def focused(self):
        """The controls that have the keys and show, as (node, role, name)."""
        return [(node, r, n) for d, node, r, n, st in self.nodes() if atspi.STATE_FOCUSED in st]

    def wait_focus(self, ok, seconds=3.0):
        """The focused controls once `ok` holds of them, or when the time is up (the keys move in the
        program's own time)."""
        deadline = time.time() + seconds * self.patience
        while True:
            found = self.focused()
            if ok(found) or time.time() > deadline:
                return found
            time.sleep(0.2)
            self.check_program()

    @staticmethod
    def named_focus(found):
        return ", ".join(f"{r} \u201c{n}\u201d" for _, r, n in found) or "nothing that shows"

    def check_focus_on(self, role, name, after, check="keys left behind"):
        """The keys are on the showing control of that role (and name, unless None)."""
        hit = lambda found: any(r == role and (name is None or n == name) for _, r, n in found)  # noqa: E731
        found = self.wait_focus(hit)
        if not hit(found):
            what = f"the {role} \u201c{name}\u201d" if name else f"a {role}"
            self.fail(check, f"after {after}, the keys are on {self.named_focus(found)}, not on {what}")
            return False
        return True

    def check_ctrl_tab(self, text, where):
        """Back in a text that Tab moved on from (Shift+Tab from the control after it), Ctrl+Tab
        types one tab into it and leaves the keys there."""
        tabs = (text[0].text() or "").count("\t")
        self.key("shift+Tab")
        self.check_focus_on("text", None, f"Shift+Tab back into {where}", check="Tab")
        self.key("ctrl+Tab")
        deadline = time.monotonic() + 4 * self.patience
        while (text[0].text() or "").count("\t") == tabs and time.monotonic() < deadline:
            time.sleep(0.2)
        if (text[0].text() or "").count("\t") != tabs + 1:
            self.fail("Ctrl+Tab", f"Ctrl+Tab in {where} did not type one tab (it holds "
                                  f"\u201c{(text[0].text() or '')[-30:]}\u201d)")
        self.check_focus_on("text", None, f"Ctrl+Tab in {where}", check="Tab")

    def gone(self, name, role="push button"):
        """Whether the control named `name` no longer shows, waited for a while."""
        deadline = time.time() + 4 * self.patience
        while self.find_all(name=name, role=role):
            if time.time() > deadline:
                return False
            time.sleep(0.2)
        return True

    def tab_to(self, name, role="push button", limit=24):
        """Presses Tab until the control of that name has the keys: its (node, role, name), or None."""
        for _ in range(limit):
            self.key("Tab")
            time.sleep(0.1)
            hit = [f for f in self.focused() if f[1] == role and f[2] == name]
            if hit:
                return hit[0]
        return None

    def check_alert(self, pattern, what):
        """A text the program marks as an alert (a refusal, a problem) is offered as an alert and was
        reported showing, which is when a screen reader says it."""
        found = self.find(role=ALERT_ROLES, pattern=pattern, timeout=3, needed=False)
        if found is None:
            plain = sorted({f"{r} \u201c{n}\u201d" for d, node, r, n, st in self.nodes() if n and re.search(pattern, n)})
            self.fail("alert", f"{what} is not offered as an alert" + (f" (only as {', '.join(plain)})" if plain else ""))
            return
        app = self.program.accessible()
        deadline = time.time() + 3 * self.patience
        while found[0] not in self.program.events.shown_nodes(app.name if app else None):
            if time.time() > deadline:
                self.fail("alert", f"{what} shows as an alert but was never reported showing: a screen reader "
                                   "does not say it")
                return
            time.sleep(0.2)

    def check_start_focus(self):
        """No password field took the focus as the program started: the lock screen, made hidden with
        the window, takes it only once it shows."""
        app = self.program.accessible()
        for node in self.program.events.focused_nodes(app.name if app else None):
            try:
                role = node.role_number
            except GLib.Error:
                continue
            if role == atspi.ROLE_PASSWORD_TEXT:
                self.fail("focus at start", "a password field took the focus as the program started, with no lock "
                                            "shown: a screen reader says it first, and the key watch takes the "
                                            "user's window for a password field")
                return

    # --- menus ----------------------------------------------------------------------------------
    def menu_nodes(self):
        """The showing menus: those inside the program's windows, and its popup menus, which are
        windows of their own that the tree does not list (they are known from their events)."""
        found = [node for d, node, role, name, states in self.nodes() if role in ("popup menu", "menu") and d <= 3]
        app = self.program.accessible()
        for node in reversed(self.program.events.nodes(app.name if app else None)):
            if node in found:
                continue
            try:
                if node.role == "popup menu" and atspi.STATE_SHOWING in node.states():
                    found.append(node)
            except GLib.Error:
                continue
        return found

    def menus(self):
        """The showing menus, each as (rect, [item names]); separators as '—'. The one that showed
        last comes last."""
        menus = []
        for node in self.menu_nodes():
            items = []
            try:
                children = node.children()
            except GLib.Error:
                children = []
            for c in children:
                try:
                    r, n = c.role, c.label
                except GLib.Error:
                    continue
                if r == "separator":
                    items.append("\u2014")
                elif "menu" in r or r == "push button":
                    items.append(n)
            if items:
                menus.append((self.rect(node), items, node))
        return menus

    def root_menu(self):
        """The menu that opened last at the top level: one that opens from none of the others' items."""
        menus = self.menus()
        if not menus:
            return None
        tops = []
        for rect, items, node in menus:
            child = False
            for other_rect, other_items, other in menus:
                if other is node or not rect or not other_rect:
                    continue
                for c in other.children():
                    ext = self.rect(c)
                    if ext and abs(ext[1] - rect[1]) < 6 * self.ratio and (
                            abs(rect[0] - (ext[0] + ext[2])) < 12 * self.ratio or abs(ext[0] - (rect[0] + rect[2])) < 12 * self.ratio):
                        child = True
            if not child:
                tops.append((rect, items, node))
        return tops[-1] if tops else menus[-1]

    def wait_menu(self, what):
        # Long enough for a loaded machine: a menu that shows returns at once.
        deadline = time.time() + 10 * self.patience
        while time.time() < deadline:
            menu = self.root_menu()
            if menu:
                return menu
            time.sleep(0.2)
            self.check_program()
        self.fail("menu", f"{what} opened no menu")
        # The screen as it was, for the person reading the failure (not numbered among the screens).
        screenshot(os.path.join(self.out, f"failed-menu-{self.shot:02d}.png"))
        return None

    def close_menus(self):
        for _ in range(3):
            if not self.menus():
                return
            self.key("Escape")
            time.sleep(0.3)

    def compare_menu(self, what, first, later, which="third"):
        if first is None or later is None:
            return
        if first != later:
            self.fail("menu changed", f"{what}: first opening held {first}, the {which} {later}")

    # --- screens ---------------------------------------------------------------------------------
    def open_popover(self):
        xdotool("mousemove", 640 - 100, 120)
        program = self.program
        if program.opens_by_itself and not program.asked_to_open:
            # It opens its window by itself (the demonstration, the first run's welcome): the hot
            # key shows and hides the window, and one pressed while a slow start has not shown it
            # yet would hide it again as soon as it shows.
            self.starting_window(20)
        program.asked_to_open = True
        # Its event loop running (it answers the accessibility bus) before the first press: a press
        # before it holds the hot key is lost.
        program.accessible()
        for attempt in range(8):
            if self.popover_stays():
                break
            self.key("ctrl+alt+v")
            # Pressing it again before a slow opening has shown would hide the window as soon as
            # it shows.
            self.starting_window(6)
        win = self.popover()
        if not win:
            self.fail("window", "the open hot key opened no window")
            raise Died()
        self.settle(0.8)
        self.measure_ratio()
        return win

    def starting_window(self, seconds):
        """The window, once it shows, waited for `seconds` times the starting patience (a window
        that shows ends the wait at once); None when it did not show."""
        deadline = time.time() + seconds * self.start_patience
        while True:
            win = self.popover()
            if win or time.time() > deadline:
                return win
            time.sleep(0.25)
            self.check_program()

    def popover_stays(self):
        """Whether the window shows and still shows a second later: a window list read while the
        program starts (or the window manager maps it) can name a window that is gone the next
        moment, and a press the program had not taken yet can still hide it."""
        for _ in range(3):
            if not self.popover():
                return False
            time.sleep(0.5)
        return True

    def welcome(self):
        self.start("welcome", {})
        self.screen("welcome")
        if not self.starting_window(20):
            self.fail("window", "on an empty home the welcome did not open by itself")
            self.open_popover()
        self.measure_ratio()
        self.settle(0.8)
        self.check_start_focus()
        steps_seen = []
        for step in range(1, 7):
            if step > 1 and self.find_all(name="History", role="page tab"):
                break
            self.screen(f"welcome step {step}")
            self.snap(f"welcome-{step}")
            buttons = [f for f in self.find_all(role="push button")
                       if f[2] not in ("Back", "Skip", "Copy it for me", "Check again", "")]
            if not buttons:
                break
            buttons.sort(key=lambda f: (self.rect(f[0]) or (0, 0, 0, 0))[1])
            nxt = buttons[-1]
            if self.find_all(name="Copy it for me", role="push button"):
                self.welcome_copy_by_keys(nxt[2])
            if self.find_all(name="Check again", role="push button"):
                self.welcome_below_the_fold(nxt)
            if nxt[2] == "Get started":
                self.welcome_read_to_end()
            # The first steps go on by Return: the forward button has the keys as the step shows.
            if step <= 2 and self.welcome_return(nxt[2]):
                steps_seen.append(nxt[2])
                self.settle(0.8)
                continue
            if not self.click(nxt, what=f"the welcome's \u201c{nxt[2]}\u201d"):
                self.fail("welcome", f"step {step}'s \u201c{nxt[2]}\u201d cannot be pressed: the welcome cannot go on")
                break
            steps_seen.append(nxt[2])
            self.settle(0.8)
        print(f"   welcome buttons pressed: {steps_seen}", flush=True)
        if len(steps_seen) != 5 and not any(f[0].startswith("welcome step") and f[1] == "welcome"
                                            for f in self.failures):
            self.fail("welcome", f"the welcome had {len(steps_seen)} steps with a forward button, not five: {steps_seen}")
        self.screen("after the welcome")
        if self.popover() and self.find(name="Search", role="text", timeout=4, needed=False):
            self.snap("after-welcome")
            self.check_keys_reach_search("the welcome ended")
            self.copies_arrive()
        self.terminate_cleanly()

    def welcome_headings(self):
        """What the step shows: the names of its headings and texts."""
        return sorted(f[2] for f in self.find_all(role={"heading", "label", "static"}) if f[2])

    def welcome_return(self, forward):
        """Return on the focused forward button goes on to the next step; False (reported) when it
        did not, so that the walk goes on by a click."""
        if not self.check_focus_on("push button", forward, "the welcome's step showed"):
            return False
        before = self.welcome_headings()
        self.key("Return")
        deadline = time.time() + 4 * self.patience
        while self.welcome_headings() == before and time.time() < deadline:
            time.sleep(0.2)
        if self.welcome_headings() == before:
            self.fail("Return", f"Return on the welcome's focused \u201c{forward}\u201d did not go on")
            return False
        return True

    def welcome_copy_by_keys(self, forward):
        """\u201cCopy it for me\u201d reached by Tab and pressed with Return goes, and the keys go to the
        step's forward button, not to nothing."""
        if self.tab_to("Copy it for me") is None:
            self.fail("welcome", "Tab does not reach \u201cCopy it for me\u201d")
            return
        self.key("Return")
        if not self.gone("Copy it for me"):
            self.fail("Return", "Return on the focused \u201cCopy it for me\u201d did not copy the sentence")
            return
        self.check_focus_on("push button", forward, "\u201cCopy it for me\u201d went")
        self.snap("welcome-copied")

    def welcome_below_the_fold(self, forward):
        """\u201cCheck again\u201d reached by Tab comes into sight in the step, above the buttons under it."""
        found = self.tab_to("Check again")
        if found is None:
            self.fail("welcome", "Tab does not reach \u201cCheck again\u201d")
            return
        self.settle(0.5)
        place, below, win = self.rect(found[0]), self.rect(forward[0]), self.popover()
        if place and below and win and (place[1] + place[3] > below[1] + 1 or place[1] < win[3]):
            self.fail("welcome", f"Tab onto \u201cCheck again\u201d left it out of sight: at y {int(place[1])} to "
                                 f"{int(place[1] + place[3])}, the step's buttons start at {int(below[1])}")
        self.snap("welcome-check-again")

    def welcome_read_to_end(self):
        """A step taller than its area is read to its end by keys: End (the keys on the step's
        button) brings its last sentence into sight."""
        if self.band("Scroll the step") is None:
            return  # the step fits its area
        self.key("End")
        self.settle(0.5)
        last = self.find(pattern="health check", role={"label", "static"}, timeout=2, needed=False)
        if last is None:
            self.fail("keys out of sight", "End on the welcome's last step does not bring its last sentence into sight")
            return
        self.check_in_band(last, self.band("Scroll the step"),
                           f"after End on the welcome's last step, its last sentence \u201c{last[2][:40]}\u201d")
        self.snap("welcome-end")

    def copies_arrive(self):
        """Copies made while the window shows its empty list: the first to arrive is selected, as
        when the window opens on a list, so the row keys act at once."""
        self.screen("copies arrive in an empty list")
        if self.rows(inside=False):
            return  # not empty: nothing to see here
        owner = None
        try:
            for n in range(1, 4):
                if owner is not None:
                    time.sleep(0.4)
                owner = take_clipboard(f"walk copy number {n}")
            rows = self.wait_rows(lambda rows: len(rows) >= 3, seconds=8, inside=False)
            if len(rows) < 3:
                self.fail("copies arrive", f"three copies made while the window showed gave {len(rows)} rows")
                return
            # Drawn in the list, as wide as it: not rows of no size in a list never laid out again.
            shown = self.wait_rows(lambda rows: len(rows) >= 3, seconds=8)
            if len(shown) < 3:
                self.fail("copies arrive", f"of the three rows the copies into the empty list made, {len(shown)} "
                                           "show inside the list")
            selected = [f[2] for f in self.wait_rows(lambda rows: any(atspi.STATE_SELECTED in f[3] for f in rows),
                                                     inside=False)
                        if atspi.STATE_SELECTED in f[3]]
            if len(selected) != 1 or "walk copy number 1" not in selected[0]:
                self.fail("copies arrive", f"after three copies into the empty list, the rows selected are {selected}, "
                                           "not the first copy's")
            self.snap("copies-arrived")
        except OSError as error:
            print(f"   copies arrive: xclip could not run ({error})", flush=True)
        finally:
            if owner is not None and owner.poll() is None:
                owner.terminate()
                owner.wait(5)

    def terminate_cleanly(self):
        p = self.program
        self.screen("SIGTERM")
        if not p.alive():
            self.check_program()
            return
        p.process.send_signal(signal.SIGTERM)
        try:
            code = p.process.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("SIGTERM", "the program did not end within 20 s of SIGTERM")
            p.process.kill()
            p.process.wait()
            return
        for line in p.new_lines():
            if QML_LINE.search(line) or SANITIZER_LINE.search(line):
                self.fail("QML message" if QML_LINE.search(line) else "sanitizer", line)
        if code != 0:
            how = f"signal {-code} ({signal.Signals(-code).name})" if code < 0 else f"exit status {code}"
            self.fail("SIGTERM", f"after SIGTERM the program ended by {how}, not cleanly")

    def rows(self, inside=True, with_view=False):
        """The history list's rows that show inside the list, top to bottom (each one element, a
        button named by the entry's spoken summary). Rows scrolled out of the list's view are
        still its elements, as in any list (all of them when not `inside`), but a click there
        would land outside the window. With `with_view`, also the list's own place (or None)."""
        rows, list_depth, view = [], None, None
        win = self.popover()
        for d, node, role, name, states in self.nodes():
            if list_depth is not None and d <= list_depth:
                list_depth = None
            if role == "list" and name == "History":
                list_depth, view = d, self.rect(node)
                # On a short screen the window scrolls as a whole and shows only part of the list.
                if view and win:
                    view = intersection(view, (win[2], win[3], win[4], win[5]))
            elif list_depth is not None and d == list_depth + 1 and name and ", " in name:
                rect = self.rect(node)
                part = intersection(rect, view) if rect and view else None
                # Inside: enough of the row shows to be pressed, half of it or a good strip.
                if not inside or (part and part[3] >= min(rect[3] / 2, 40 * self.ratio)):
                    rows.append((rect[1] if rect else 0, (node, role, name, states)))
                    if part:
                        self.row_band[node] = view
        found = [row for y, row in sorted(rows, key=lambda r: r[0])]
        return (found, view) if with_view else found

    def check_list_order(self, after):
        """The history list's rows and day headings, in the order a screen reader reads them (the
        list's children), stand top to bottom as on the screen."""
        list_depth, last = None, None
        for d, node, role, name, states in self.nodes():
            if list_depth is not None and d <= list_depth:
                break
            if role == "list" and name == "History":
                list_depth = d
            elif list_depth is not None and d == list_depth + 1 and name:
                rect = self.rect(node)
                if not rect or rect[3] <= 0:
                    continue
                if last is not None and rect[1] < last[1] - 0.5:
                    self.fail("list order", f"after {after}, \u201c{name[:40]}\u201d (at y {int(rect[1])}) is read after "
                                            f"\u201c{last[0][:40]}\u201d (at y {int(last[1])}), which shows below it")
                    return
                last = (name, rect[1])

    def wait_rows(self, ok, seconds=5.0, inside=True):
        """The list's rows (as rows() gives them) once `ok(rows)` holds, or when the time is up: the
        list fills, filters and moves its selection in the program's own time, which under a
        sanitizer on a loaded machine is seconds."""
        deadline = time.time() + seconds * self.patience
        while True:
            rows = self.rows(inside=inside)
            if ok(rows) or time.time() > deadline:
                return rows
            time.sleep(0.25)
            self.check_program()

    def reveal_named_row(self, name):
        """The row named `name` but for its age, scrolled into view (reveal_row)."""
        return self.reveal_row(lambda n, key=self.row_key(name): self.row_key(n) == key)

    def reveal_row(self, match):
        """The first row whose name `match`es, scrolled into the list's view by the wheel over the
        list (on a short screen the list shows only a few rows at once); None when no row of the
        list matches. The list's rows out of its view may not exist yet: it is wheeled down to its
        end, then up to its start, looking."""
        direction, still = 5, 0
        for _ in range(60):
            every, view = self.rows(inside=False, with_view=True)
            if view is None:
                return None
            shown = [f for f in self.rows() if match(f[2])]
            if shown:
                if self.settled_place(shown[0]):
                    return shown[0]
                continue
            target = next((f for f in every if match(f[2])), None)
            rect = self.rect(target[0]) if target else None
            if rect:
                direction = 5 if rect[1] + rect[3] / 2 > view[1] + view[3] else 4
            names = [f[2] for f in every]
            xdotool("mousemove", int(view[0] + view[2] / 2), int(view[1] + view[3] / 2))
            xdotool("click", direction)
            time.sleep(0.15)
            if [f[2] for f in self.rows(inside=False)] == names and target is None:
                # Nothing moved: this end of the list holds no such row; look the other way.
                still += 1
                if still >= 3:
                    if direction == 4:
                        return None
                    direction, still = 4, 0
            else:
                still = 0
        return None

    @staticmethod
    def row_key(name):
        """A row's name without its age ("5 minutes ago" changes while the walk goes on, and a row
        chosen a moment ago says "now")."""
        return re.sub(r", (?:[^,]* ago|now)$", "", name)

    def settled_place(self, found, timeout=3):
        """Whether `found` stands still (the list's wheel scrolling glides on for a moment after
        the wheel stops), so a click aimed at its middle lands there."""
        last = self.rect(found[0])
        deadline = time.time() + timeout
        while time.time() < deadline:
            time.sleep(0.2)
            now = self.rect(found[0])
            if now == last:
                return True
            last = now
        return False

    def row_by_prefix(self, prefix):
        return self.reveal_row(lambda name: name.startswith(prefix))

    def ensure_history(self):
        """The demonstration's program running with its window open on the list (started again after
        a crash, so that one fault hides none of the later screens)."""
        if self.program is None or not self.program.alive():
            if self.program is not None:
                self.program.stop()
            self.history_starts += 1
            self.start(f"history-{self.history_starts}", {"LARKSPAN_DEMO": "1", "LARKSPAN_DEMO_KINDS": "1",
                                                          "LARKSPAN_DEMO_FILES": self.copied_files()})
            try:
                self.open_popover()
            except Died:
                # Ended before its window showed: starting it again would end the same way.
                self.gave_up = True
                raise
            self.check_start_focus()
            return
        self.close_menus()
        if not self.popover():
            self.open_popover()

    def copied_files(self):
        """Files for the demonstration's file copies, made once under the walk's folder: a text file
        copied alone, and a list of two; as LARKSPAN_DEMO_FILES names them (copies separated by
        ";", the files of one copy by ":")."""
        folder = os.path.join(self.home_root, "files")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            with open(os.path.join(folder, "Trip itinerary.txt"), "w") as f:
                f.write("Day 1: fly to Denver, UA 482, seat 14C\nDay 2: hike at Red Rocks\nDay 3: fly home\n")
            with open(os.path.join(folder, "Budget 2026.csv"), "w") as f:
                f.write("item,amount\nflights,640\nhotel,410\n")
            with open(os.path.join(folder, "Floor plan.svg"), "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">'
                        '<rect x="2" y="2" width="36" height="26" fill="none" stroke="black"/></svg>\n')
        name = lambda n: os.path.join(folder, n)  # noqa: E731
        return f"{name('Trip itinerary.txt')};{name('Budget 2026.csv')}:{name('Floor plan.svg')}"

    def refocus(self):
        """After a reported focus fault, a click in the search field (as a person would) so the next
        screen starts from a known place."""
        field = self.search_field()
        if field:
            self.click(field)
            time.sleep(0.2)

    def list_screen(self):
        self.screen("history list")
        self.snap("list")
        self.check_keys_reach_search("the window opened")
        rows = self.wait_rows(bool)
        if not rows:
            self.fail("history rows", "the list offers assistive technologies no row")
        for node, role, name, states in rows:
            if role != "push button":
                self.fail("history rows", f"a row is a \u201c{role}\u201d, not a button: \u201c{name[:50]}\u201d")
        self.check_list_order("the window opened")
        mark = self.program.events.selection_mark()
        self.key("Down")
        self.settle(0.3)
        is_selected = lambda f: atspi.STATE_SELECTED in f[3]  # noqa: E731
        selected = [f[2] for f in self.wait_rows(lambda rows: sum(map(is_selected, rows)) == 1) if is_selected(f)]
        if len(selected) != 1:
            self.fail("history rows", f"after Down, {len(selected)} rows report the selected state, not one")
        else:
            self.check_row_said(mark, selected[0], "Down in the history")
        self.key("Up")
        kinds = {f[2].split(",")[0] for f in self.list_end()}
        self.check_list_order("the list was scrolled to its end and back")
        self.snap("list-end")
        print(f"   kinds of rows seen: {sorted(kinds)}", flush=True)

    def history(self):
        sections = [self.list_screen, self.search, self.filter_menu, self.row_menus, self.menu_item_effects,
                    self.chip_rename, self.kind_rows, self.similar_pictures, self.preview, self.basket_and_compare,
                    self.help, self.snippets]
        sections += [lambda page=page: self.settings_page(page)
                     for page in ("General", "Pasting", "Privacy", "AI & tools", "About")]
        sections += [self.quit]
        names = [getattr(x, "__name__", "") for x in sections]
        if self.only:
            sections = [x for x, name in zip(sections, names) if name in self.only or name == "<lambda>"]
        elif self.half:
            # The second half: the rows of every kind, the settings pages and Quit; the first: the rest.
            second = {"kind_rows", "similar_pictures", "quit", "<lambda>"}
            sections = [x for x, name in zip(sections, names) if (name in second) == (self.half == 2)]
        for section in sections:
            started = time.time()
            try:
                self.ensure_history()
                section()
            except Died:
                if self.gave_up:
                    self.fail("walk", "the program ends before its window shows: the remaining screens were not walked")
                    break
                continue
            except (GLib.Error, subprocess.TimeoutExpired) as error:
                self.fail("walk", f"the program stopped answering: {error}")
                if self.program:
                    self.program.stop()
            finally:
                # How long each part takes: the walk is split into tests of about equal length.
                name = getattr(section, "__name__", "")
                print(f"   {'a settings page' if name == '<lambda>' else name}: {time.time() - started:.0f} s",
                      flush=True)

    def list_end(self):
        """Moves the selection to the list's end with Down (the search field hands Down to the list)."""
        self.screen("list to its end")
        seen, still = set(), 0
        for _ in range(40):
            names = {f[2] for f in self.rows()}
            self.key("Down")
            # The list scrolls only once the selection reaches its edge: the end is where several
            # steps down bring no new row.
            still = still + 1 if names <= seen else 0
            if still >= 4:
                break
            seen |= names
        for f in self.rows():
            seen.add(f[2])
        self.key("ctrl+Home")
        self.settle(0.3)
        return [(None, None, name, None) for name in seen]

    def search(self):
        self.screen("search")
        field = self.search_field()
        if not field:
            return
        self.key("ctrl+a", "BackSpace")
        self.type("pricing")
        self.settle(0.8)
        holds = lambda f: "pricing" in f[2].lower()  # noqa: E731
        rows = self.wait_rows(lambda rows: rows and all(map(holds, rows)), inside=False)
        self.snap("search")
        if not any("pricing" in f[2].lower() for f in rows):
            self.fail("search", "typing \u201cpricing\u201d shows no row holding it")
        others = sorted({self.row_key(f[2])[:50] for f in rows if "pricing" not in f[2].lower()})
        if others:
            self.fail("search", f"after typing \u201cpricing\u201d the accessibility tree still offers, as showing, "
                                f"rows that do not hold it: {others}")
        # The clear button, clicked while the keys are on the control after the field: the caret goes
        # back into the field, where the letters typed next go. It is no stop of the Tab key.
        clear = self.find(name="Clear search", role="push button", timeout=2)
        if clear and atspi.STATE_FOCUSABLE in clear[3]:
            self.fail("clear button", "the search field's clear button is no stop of the Tab key, yet it reports that "
                                      "it can take the focus")
        self.key("Tab")
        if not self.click(clear):
            self.key("ctrl+a", "BackSpace")
        self.check_keys_reach_search("the search was cleared by its button (the keys on the control after the field)")
        self.settle(0.5)
        if all(map(holds, self.wait_rows(lambda rows: not all(map(holds, rows)), inside=False))):
            self.fail("search", "clearing the search did not bring the rows back")
        self.check_list_order("a search was cleared")

    def filter_menu(self):
        self.screen("filter menu")
        openings = []
        for n in range(3):
            button = self.find(name="Filter by type, app or date", role="push button")
            if not self.click(button):
                return
            menu = self.wait_menu("the filter button")
            if n == 0:
                self.snap("filter-menu")
            openings.append(menu[1] if menu else None)
            self.close_menus()
            self.check_keys_reach_search(f"the filter menu closed with Escape (opening {n + 1})")
        self.compare_menu("the filter menu", openings[0], openings[2])
        self.screen("collection chip menu")
        chip = self.find(name="Work", role=CHIP, timeout=2)
        if self.click(chip, button=3):
            if self.wait_menu("right-click on the collection chip \u201cWork\u201d"):
                self.snap("chip-menu")
            self.close_menus()
            self.check_keys_reach_search("the collection chip's menu closed with Escape")

    def row_menus(self):
        """Each of three rows' menus, opened three rounds over: by pointer, by keyboard, by pointer."""
        self.screen("row menus")
        self.key("ctrl+a", "BackSpace")
        # The list's first three rows; on a short screen not all show at once, and each is
        # scrolled into view when its turn comes.
        rows = self.wait_rows(lambda rows: len(rows) >= 3, inside=False)[:3]
        if len(rows) < 3:
            self.fail("row menus", f"the list holds only {len(rows)} rows")
            return
        names = [f[2] for f in rows]
        seen = {name: [] for name in names}
        for round_ in range(3):
            for i, name in enumerate(names):
                self.screen(f"row menu of row {i + 1}, opening {round_ + 1}")
                row = self.reveal_named_row(name)
                if row is None:
                    self.fail("row menus", f"row \u201c{name[:50]}\u201d no longer shows")
                    continue
                if round_ == 1:
                    # By keyboard: select the row by a click first, then the menu key.
                    self.click(row)
                    self.settle(0.3)
                    self.key("shift+F10")
                    how = "Shift+F10"
                else:
                    self.click(row, button=3)
                    how = "right-click"
                menu = self.wait_menu(f"{how} on row \u201c{name[:40]}\u201d")
                if round_ == 0 and i == 0:
                    self.snap("row-menu")
                seen[name].append(menu[1] if menu else None)
                self.close_menus()
                self.check_keys_reach_search(f"row {i + 1}'s menu ({how}) closed with Escape")
        for name in names:
            got = seen[name]
            if len(got) == 3:
                self.compare_menu(f"the menu of row \u201c{name[:40]}\u201d", got[0], got[2])
                # The menu key opens the selected row's menu, the same as the pointer's.
                self.compare_menu(f"the menu of row \u201c{name[:40]}\u201d", got[0], got[1],
                                  "second (Shift+F10)")

    def choose(self, title, submenu_item=None):
        menu = self.root_menu()
        if not menu:
            return False
        item = next(((c, c.role, c.label, set()) for c in menu[2].children() if c.label == title), None)
        if item is None:
            self.fail("menu item", f"the menu holds no \u201c{title}\u201d: {menu[1]}")
            return False
        self.click(item)
        if submenu_item is None:
            return True
        time.sleep(0.8)
        sub = [m for m in self.menus() if m[2] != menu[2] and submenu_item in m[1]]
        if not sub:
            self.fail("menu item", f"\u201c{title}\u201d opened no sub-menu holding \u201c{submenu_item}\u201d")
            return False
        target = next(c for c in sub[0][2].children() if c.label == submenu_item)
        self.click((target, "menu item", submenu_item, set()))
        return True

    def menu_item_effects(self):
        """Items do what their titles say, also inside a sub-menu and after several openings."""
        self.screen("row menu items")
        row = self.row_by_prefix("Link, ")
        if not row:
            self.fail("row menu items", "no link row shows")
            return
        self.click(row, button=3)
        if self.wait_menu("right-click on the link row"):
            self.choose("Pin to top")
            self.settle(0.8)
            self.close_menus()
            after = self.row_by_prefix("Link, ")
            if not after or "pinned" not in after[2]:
                self.fail("menu item", f"\u201cPin to top\u201d did not pin the row (now \u201c{after and after[2]}\u201d)")
        row = self.row_by_prefix("Link, ")
        if row:
            self.click(row, button=3)
            if self.wait_menu("right-click on the link row") and self.choose("Collection", "Work"):
                self.settle(0.8)
                self.close_menus()
                after = self.row_by_prefix("Link, ")
                if not after or "collection Work" not in after[2]:
                    self.fail("menu item", "\u201cCollection \u203a Work\u201d did not put the row in Work "
                                           f"(now \u201c{after and after[2]}\u201d)")
        self.close_menus()
        self.check_keys_reach_search("choosing row menu items")

    def rename_chip_by_keys(self, name, typed):
        """Tab to the chip `name`, its menu by Shift+F10, \u201cRename\u2026\u201d by keys, `typed` keys and
        Return: the name it then has, by the chip that has the keys (None when something failed)."""
        self.refocus()
        if self.tab_to(name, role=CHIP) is None:
            self.fail("chip rename", f"Tab from the search field does not reach the collection chip \u201c{name}\u201d")
            return None
        self.key("shift+F10")
        menu = self.wait_menu(f"Shift+F10 on the chip \u201c{name}\u201d")
        if not menu:
            return None
        if "Rename\u2026" not in menu[1]:
            self.fail("chip rename", f"the chip's menu holds no \u201cRename\u2026\u201d: {menu[1]}")
            self.close_menus()
            return None
        self.key(*["Down"] * (menu[1].index("Rename\u2026") + 1), "Return")
        if not self.find(pattern="^New name$", role="text", timeout=4, needed=False):
            self.fail("chip rename", "\u201cRename\u2026\u201d chosen by keys opened no prompt")
            return None
        self.settle(0.3)
        self.key(*typed)
        self.key("Return")
        found = self.wait_focus(lambda f: any(r == CHIP and n != name for _, r, n in f))
        chips = [n for _, r, n in found if r == CHIP]
        return chips[0] if chips else None

    def chip_rename(self):
        """A collection renamed from its chip by the keyboard: the keys go to its chip, under the new
        name, where the window's keys work (Down selects the next row); not to the closed prompt."""
        self.screen("collection chip renamed by keys")
        if not self.find(name="Work", role=CHIP, timeout=3, needed=False):
            print("   chip rename: no collection chip \u201cWork\u201d shows", flush=True)
            return
        after = self.rename_chip_by_keys("Work", ["2"])
        if after != "Work2":
            found = self.focused()
            self.fail("chip rename", f"after renaming \u201cWork\u201d to \u201cWork2\u201d from its chip by keys, the keys "
                                     f"are on {self.named_focus(found)}, not on the chip \u201cWork2\u201d")
            self.key("Escape")
            self.refocus()
        else:
            self.snap("chip-renamed")
            is_selected = lambda f: atspi.STATE_SELECTED in f[3]  # noqa: E731
            before = [f[2] for f in self.rows(inside=False) if is_selected(f)]
            self.key("Down")
            moved = [f[2] for f in self.wait_rows(lambda rows: [f[2] for f in rows if is_selected(f)] != before,
                                                  inside=False) if is_selected(f)]
            if moved == before:
                self.fail("chip rename", "with the keys on the renamed chip, Down does not move the list's selection")
        # Named back, for the screens after.
        if self.find(name="Work2", role=CHIP, timeout=2, needed=False):
            self.rename_chip_by_keys("Work2", ["BackSpace"])
        self.refocus()
        self.check_keys_reach_search("the chip renamed by keys")
        self.chip_by_keys()

    def chip_by_keys(self):
        """A collection chip chosen by keys (Tab to it, Return) is on and keeps the keys, so a second
        Return leaves it on; the filter is turned off again from \u201cAll\u201d."""
        self.screen("collection chip chosen by keys")
        self.refocus()
        if self.tab_to("Work", role=CHIP) is None:
            self.fail("chip by keys", "Tab from the search field does not reach the collection chip \u201cWork\u201d")
            return
        for press in ("Return", "a second Return"):
            self.key("Return")
            # The chip is made anew for the choice: on, with the keys, once the choice is through.
            deadline = time.time() + 3 * self.patience
            while True:
                found = [(node, r, n, st) for d, node, r, n, st in self.nodes() if atspi.STATE_FOCUSED in st]
                on = [f for f in found if f[1] == CHIP and f[2] == "Work" and atspi.STATE_CHECKED in f[3]]
                if on or time.time() > deadline:
                    break
                time.sleep(0.2)
                self.check_program()
            if not on:
                on = [f for f in self.find_all(name="Work", role=CHIP) if atspi.STATE_CHECKED in f[3]]
                found = [(node, r, n) for node, r, n, st in found]
                self.fail("chip by keys", f"after {press} on the chip \u201cWork\u201d, it is {'on' if on else 'off'} and the "
                                          f"keys are on {self.named_focus(found)}")
                break
        self.snap("chip-by-keys")
        if self.tab_to("All", role=CHIP) is not None:
            self.key("Return")
        self.refocus()
        self.check_keys_reach_search("a chip chosen by keys")

    def similar_pictures(self):
        """\u201cShow everything again\u201d, reached by Tab and pressed with Return, ends the similar
        listing and hands the keys to the search field."""
        self.screen("similar pictures")
        self.key("ctrl+a", "BackSpace")
        row = self.select_row(r"^Picture, .*from Photos") or self.select_row(r"^Picture, ")
        if row is None:
            self.fail("similar pictures", "no picture row shows")
            return
        self.click(row, button=3)
        if not self.wait_menu("right-click on a picture row") or not self.choose("Find similar pictures"):
            self.close_menus()
            return
        if not self.find(name="Show everything again", role="push button", timeout=6):
            return
        self.settle(0.5)
        self.refocus()
        if self.tab_to("Show everything again") is None:
            self.fail("similar pictures", "Tab does not reach \u201cShow everything again\u201d")
            return
        self.snap("similar-pictures")
        self.key("Return")
        if not self.gone("Show everything again"):
            self.fail("Return", "Return on the focused \u201cShow everything again\u201d did not end the listing")
            return
        self.check_focus_on("text", "Search", "\u201cShow everything again\u201d went")
        self.check_keys_reach_search("\u201cShow everything again\u201d pressed with Return")

    def kind_rows(self):
        """Each kind of row: found by scrolling, its menu read (items named, enabled, those its kind
        offers), and a preview, dialog or sub-menu opened from it and closed by keys."""
        self.key("ctrl+a", "BackSpace")
        started = time.time()
        for what, pattern, wanted, opens in KIND_ROWS:
            slug = re.sub(r"[^a-z]+", "-", what)
            self.screen(f"{what} row")
            row = self.select_row(pattern) or self.reveal_row(lambda n, p=pattern: re.search(p, n) is not None)
            if row is None:
                self.fail("rows of every kind", f"no {what} row shows in the list")
                continue
            if atspi.STATE_SELECTED in row[3]:
                self.check_quick_actions_inside(row, what)
            self.click(row, button=3)
            menu = self.wait_menu(f"right-click on the {what} row")
            # The text in a picture is read in the background after the start; its item shows once
            # it has been read, which takes longer beside other tests.
            deadline = time.time() + 30 * self.patience
            while (menu is not None and "Copy text in picture" in wanted
                   and "Copy text in picture" not in self.menu_titles(menu) and time.time() < deadline):
                self.close_menus()
                time.sleep(2)
                self.check_program()
                self.click(row, button=3)
                menu = self.wait_menu(f"right-click on the {what} row")
            if menu is None:
                continue
            path = self.snap(f"kind-{slug}-menu")
            if what.startswith(("picture", "photo")):
                self.check_not_blank(path, self.rect(row[0]), f"the {what} row", leading=True)
            self.check_menu_items(what, menu, wanted)
            if opens == "preview":
                self.choose("Preview")
                self.kind_preview(what, slug, by_space=False)
            elif opens == "space":
                self.close_menus()
                self.click(row)
                self.settle(0.3)
                self.key("space")
                self.kind_preview(what, slug, by_space=True)
            elif opens == "save":
                self.save_dialog(what, slug)
            elif opens == "share":
                self.share_menu(what, slug)
            else:
                self.close_menus()
                self.check_keys_reach_search(f"the {what} row's menu closed with Escape")
        print(f"   rows of every kind: {time.time() - started:.0f} s", flush=True)

    def check_quick_actions_inside(self, row, what):
        """The selected row's quick actions (its children) show whole inside the row and inside the
        list's view: the row grows for them and the list brings all of it into sight."""
        deadline = time.time() + 2 * self.patience
        while True:
            time.sleep(0.3)
            try:
                parts = [(c.label, self.rect(c)) for c in row[0].children()]
            except GLib.Error:
                return
            if parts or time.time() > deadline:
                break
        place = self.rect(row[0])
        every, view = self.rows(inside=False, with_view=True)
        if not place or not view:
            return
        bottom = min(place[1] + place[3], view[1] + view[3])
        for name, rect in parts:
            if rect and rect[3] > 0 and rect[1] + rect[3] > bottom + 1:
                self.fail("quick actions", f"the selected {what} row's quick action \u201c{name}\u201d reaches "
                                           f"{int(rect[1] + rect[3] - bottom)} px past the "
                                           f"{'row' if bottom < view[1] + view[3] else 'list'}'s bottom: it is cut")

    def select_row(self, pattern):
        """The row whose name matches `pattern`, selected by keys from the list's start (the list
        scrolls to the selection): the find() result once it shows inside the list, or None."""
        self.key("ctrl+Home")
        last = None
        for _ in range(40):
            time.sleep(0.1)
            selected = [f for f in self.rows() if atspi.STATE_SELECTED in f[3]]
            if selected and re.search(pattern, selected[0][2]):
                return selected[0] if self.settled_place(selected[0]) else None
            name = selected[0][2] if selected else None
            if name is not None and name == last:
                return None  # the list's end: Down moves the selection no further
            last = name
            self.key("Down")
        return None

    def menu_titles(self, menu):
        """The names of a menu's items, or [] when the menu cannot be read."""
        try:
            return [c.label for c in menu[2].children()]
        except GLib.Error:
            return []

    def check_menu_items(self, what, menu, wanted):
        """Every item of a row menu has a name and can be chosen, and the kind's own items are there."""
        try:
            children = menu[2].children()
        except GLib.Error:
            return
        titles = []
        for c in children:
            try:
                role, name, states = c.role, c.label, c.states()
            except GLib.Error:
                continue
            if role == "separator":
                continue
            titles.append(name)
            if not (name or "").strip():
                self.fail("row menu", f"the {what} row's menu holds an item without a name")
            elif atspi.STATE_ENABLED not in states and atspi.STATE_SENSITIVE not in states:
                self.fail("row menu", f"the {what} row's menu item \u201c{name}\u201d is disabled")
        missing = [t for t in wanted if t not in titles]
        if missing:
            self.fail("row menu", f"the {what} row's menu lacks {missing}: it holds {titles}")
        print(f"   {what} row menu: {titles}", flush=True)

    def check_not_blank(self, shot, rect, what, leading=False):
        """The part of a screenshot where `rect` (or, `leading`, the square at its left end) is drawn
        is not one flat colour."""
        if not rect or rect[2] < 4 or rect[3] < 4:
            self.fail("blank picture", f"{what} has no size on the screen")
            return
        x, y, w, h = (int(v) for v in rect)
        if leading:
            w = h
        spread = run("convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
                     "-format", "%[fx:standard_deviation]", "info:")
        try:
            flat = float(spread) < 0.03
        except ValueError:
            return
        if flat:
            self.fail("blank picture", f"{what} shows one flat colour ({w}\u00d7{h} at {x}, {y})")

    def kind_preview(self, what, slug, by_space):
        back = self.find(name="Back", role="push button", timeout=4)
        if back is None:
            self.fail("preview", f"the {what} row's preview did not open")
            self.close_menus()
            return
        self.settle(0.5)
        shot = self.snap(f"kind-{slug}-preview")
        shows, expected = KIND_PREVIEWS.get(what, (None, None))
        if shows == "picture":
            picture = self.find(name="Picture", role="graphic", timeout=4, needed=False)
            if picture is None:
                self.fail("preview", f"the {what} preview offers no picture named \u201cPicture\u201d")
            else:
                self.check_not_blank(shot, self.rect(picture[0]), f"the {what} preview's picture")
        elif shows == "files":
            paths = [(f[0].text() or "") for f in self.find_all(name="File", role="text")]
            for name in expected:
                if not any(p.endswith("/" + name) for p in paths):
                    self.fail("preview", f"the {what} preview does not show \u201c{name}\u201d: it shows {paths}")
        elif shows == "text":
            self.check_text_exposed("Entry text", f"the {what} preview's text")
            found = self.find(name="Entry text", role="text", timeout=1, needed=False)
            if found and expected not in (found[0].text() or ""):
                self.fail("preview", f"the {what} preview does not show \u201c{expected}\u201d")
        if by_space:
            self.key("space")
            how = "Space"
        else:
            self.click(self.find(name="Back", role="push button", timeout=2))
            how = "Back"
        self.settle(0.5)
        self.check_keys_reach_search(f"the {what} preview closed with {how}")

    def save_dialog(self, what, slug):
        before = {w[0] for w in self.windows()}
        if not self.choose("Save as JPEG\u2026"):
            self.close_menus()
            return
        deadline = time.time() + 8
        dialog = None
        while dialog is None and time.time() < deadline:
            time.sleep(0.3)
            self.check_program()
            dialog = next((w for w in self.windows() if w[0] not in before and w[4] > 100), None)
        if dialog is None:
            self.fail("dialog", f"the {what} row's \u201cSave as JPEG\u2026\u201d opened no dialog")
            return
        self.settle(0.5)
        self.snap(f"kind-{slug}-save-dialog")
        self.key("Escape")
        self.settle(0.6)
        if any(w[0] == dialog[0] for w in self.windows()):
            self.fail("dialog", f"the {what} row's save dialog stays open after Escape")
            return
        if not self.popover():
            self.fail("dialog", f"the window closed with the {what} row's save dialog")
            self.open_popover()
            return
        self.check_keys_reach_search(f"the {what} row's save dialog closed with Escape")

    def share_menu(self, what, slug):
        menu = self.root_menu()
        item = next((c for c in menu[2].children() if c.label == "Share\u2026"), None) if menu else None
        if item is None:
            self.close_menus()
            return
        self.click((item, "menu item", "Share\u2026", set()))
        time.sleep(0.8)
        sub = [m for m in self.menus() if m[2] != menu[2]]
        if not sub:
            self.fail("row menu", f"the {what} row's \u201cShare\u2026\u201d opened no sub-menu")
        else:
            self.snap(f"kind-{slug}-share")
            self.check_menu_items(f"{what} (Share\u2026)", sub[-1], [])
        self.close_menus()
        self.check_keys_reach_search(f"the {what} row's Share\u2026 menu closed with Escape")

    def preview(self):
        self.screen("preview")
        self.key("ctrl+a", "BackSpace")
        rows = self.wait_rows(bool)
        if not rows:
            return
        self.click(rows[0])
        self.settle(0.3)
        self.key("space")
        back = self.find(name="Back", role="push button", timeout=4)
        self.snap("preview")
        self.check_text_exposed("Entry text", "the preview's text")
        more = self.find(name="More", role="push button", timeout=2, needed=False)
        if more:
            openings = []
            for n in range(3):
                self.click(more)
                menu = self.wait_menu("the preview's More")
                if n == 0:
                    self.snap("preview-more")
                openings.append(menu[1] if menu else None)
                self.close_menus()
            self.compare_menu("the preview's More menu", openings[0], openings[2])
            self.result_card_by_keys(more)
        self.click(back or self.find(name="Back", role="push button", timeout=2))
        self.settle(0.5)
        self.check_keys_reach_search("the preview's Back")
        self.screen("preview by keyboard")
        rows = self.rows()
        if rows:
            self.click(rows[0])
            self.key("space")
            self.settle(0.5)
            self.key("space")
            self.check_keys_reach_search("the preview closed with Space")
        self.preview_editor()

    def result_card_by_keys(self, more):
        """A result card under the open preview (\u201cMake a QR code\u201d in its More menu): its buttons
        come into sight as Tab reaches them."""
        self.screen("result card under the preview")
        self.click(more)
        menu = self.wait_menu("the preview's More")
        if not menu or "Make a QR code" not in self.menu_titles(menu):
            self.close_menus()
            print("   result card: the preview's More offers no \u201cMake a QR code\u201d", flush=True)
            return
        self.choose("Make a QR code")
        if not self.find(pattern="^QR code", timeout=6, needed=False):
            self.fail("result card", "\u201cMake a QR code\u201d showed no result card")
            return
        self.settle(0.5)
        for name in ("Copy result", "Dismiss"):
            if self.tab_to(name) is None:
                self.fail("keys out of sight", f"Tab never brings the result card's \u201c{name}\u201d into sight with "
                                               "the keys")
                return
            self.check_keys_in_sight(after=f"Tab onto the result card's \u201c{name}\u201d")
        self.snap("result-card-keys")
        self.key("Return")
        if not self.gone("Dismiss"):
            self.fail("Return", "Return on the result card's focused \u201cDismiss\u201d did not dismiss it")

    def preview_editor(self):
        """Edit gives the editor the keys; Tab leaves it for Save; Cancel gives the keys back to the
        preview, whose Space goes back to the list."""
        self.screen("preview editor")
        row = self.row_by_prefix("Link, ")
        if row is None:
            self.fail("preview editor", "no link row shows")
            return
        self.click(row)
        self.settle(0.3)
        self.key("space")
        if not self.click(self.find(name="Edit", role="push button", timeout=4)):
            return
        editor = self.find(name="Entry text", role="text", timeout=3)
        if editor is None:
            return
        self.type("zq")
        deadline = time.monotonic() + 4 * self.patience
        while not (editor[0].text() or "").endswith("zq") and time.monotonic() < deadline:
            time.sleep(0.2)
        if not (editor[0].text() or "").endswith("zq"):
            self.fail("preview editor", f"after Edit, typed keys did not reach the editor (it holds "
                                        f"\u201c{(editor[0].text() or '')[-30:]}\u201d, the keys are on "
                                        f"{self.named_focus(self.focused())})")
        self.snap("preview-editing")
        self.key("Tab")
        self.check_focus_on("push button", "Save", "Tab in the preview's editor", check="Tab")
        if "\t" in (editor[0].text() or ""):
            self.fail("Tab", "Tab in the preview's editor typed a tab into the text")
        self.check_ctrl_tab(editor, "the preview's editor")
        if not self.click(self.find(name="Cancel", role="push button", timeout=2)):
            return
        self.settle(0.5)
        self.key("space")
        if not self.gone("Back"):
            self.fail("preview editor", f"after the editor's Cancel, Space does not go back from the preview (the keys "
                                        f"are on {self.named_focus(self.focused())})")
            self.key("Escape")
        self.check_keys_reach_search("the preview's editor was cancelled")

    def basket_and_compare(self):
        self.screen("combine bar")
        texts = [f[2] for f in self.rows(inside=False) if not f[2].startswith(("Image", "Picture", "File"))][:2]
        for name in texts:
            # Found again each time: the combine bar, once it shows, moves the rows down.
            row = self.reveal_named_row(name)
            if row is None:
                self.fail("combine bar", f"row \u201c{name[:50]}\u201d cannot be scrolled into view")
                continue
            self.click(row, button=3)
            if self.wait_menu("right-click on a row"):
                self.choose("Add to combine")
                self.settle(0.5)
                self.close_menus()
        more = self.find(name="More actions for the ticked entries", role="push button", timeout=4)
        self.snap("combine-bar")
        if more:
            openings = []
            for n in range(3):
                self.click(more)
                menu = self.wait_menu("the combine bar's \u22ef")
                if n == 0:
                    self.snap("combine-menu")
                openings.append(menu[1] if menu else None)
                self.close_menus()
                self.check_keys_reach_search(f"the combine bar's menu closed (opening {n + 1})")
            self.compare_menu("the combine bar's menu", openings[0], openings[2])
        self.screen("compare")
        compare = self.find(name="Compare", role="push button", timeout=3)
        if self.click(compare):
            back = self.find(name="Back", role="push button", timeout=4)
            self.snap("compare")
            self.check_text_exposed("Difference", "the compare difference")
            self.click(back)
            self.settle(0.5)
            self.check_keys_reach_search("compare's Back")

    def help(self):
        self.screen("help")
        self.key("Escape") if self.find_all(name="Compare", role="push button") else None
        if not self.click(self.find(name="Shortcuts and tips", role="push button")):
            return
        done = self.find(name="Done", role="push button", timeout=4)
        self.snap("help")
        self.click(done)
        self.settle(0.5)
        self.check_keys_reach_search("help's Done")
        self.screen("help by keyboard")
        self.key("ctrl+slash")
        self.settle(0.6)
        self.snap("help-keys")
        # The search field hid with the list: the keys go to the help's Done, not into the field.
        self.check_focus_on("push button", "Done", "Ctrl+/ opened the help")
        # Its last button is scrolled into sight as Tab reaches it; its footer, under the last
        # button, by End.
        if self.tab_to("Capture") is None:
            self.fail("help", "Tab does not bring the help's \u201cCapture\u201d into sight with the keys")
        else:
            self.check_keys_in_sight(after="Tab onto the help's \u201cCapture\u201d")
        self.key("End")
        footer = self.find(pattern="^Right-click an entry", role={"label", "static"}, timeout=3, needed=False)
        win = self.popover()
        place = self.rect(footer[0]) if footer else None
        if not place or not win or place[1] + place[3] > win[3] + win[5] + 1:
            self.fail("keys out of sight", "End in the help does not bring its footer into sight")
        self.snap("help-end")
        self.key("Escape")
        self.settle(0.5)
        if self.popover():
            self.check_keys_reach_search("help closed with Escape")
        self.screen("settings by keyboard")
        self.key("ctrl+comma")
        self.settle(0.6)
        self.check_focus_on("page tab", None, "Ctrl+, opened the settings")
        # The arrows go from tab to tab, each showing its page.
        self.key("Right", "Right")
        self.settle(0.5)
        self.check_focus_on("page tab", "Privacy", "Right, Right on the settings' first tab", check="settings tabs")
        self.check_marked_page("Privacy", "Right, Right on the settings' first tab")
        if not self.find(name="Require your password", role="check box", timeout=3, needed=False):
            self.fail("settings tabs", "after Right, Right on the settings' first tab, the page shown is not Privacy's")
        self.snap("settings-tabs-by-arrows")
        self.key("Escape")
        self.settle(0.5)
        if self.popover():
            self.check_keys_reach_search("the settings closed with Escape")

    def snippets(self):
        self.screen("tabs by arrows")
        if not self.popover():
            self.open_popover()
        self.refocus()
        if self.tab_to("History", role="page tab") is None:
            self.fail("tabs", "Tab does not reach the \u201cHistory\u201d tab")
        else:
            self.key("Right")
            self.settle(0.5)
            self.check_focus_on("page tab", "Snippets", "Right on the History tab", check="tabs")
            self.check_marked_page("Snippets", "Right on the History tab")
            if not self.find(name="New snippet", role="push button", timeout=3, needed=False):
                self.fail("tabs", "after Right on the History tab, the Snippets tab's page does not show")
            self.key("Left")
            self.settle(0.5)
            self.check_marked_page("History", "Left on the Snippets tab")
            self.refocus()
        self.screen("snippets")
        if not self.click(self.find(name="Snippets", role="page tab")):
            return
        self.settle(0.5)
        self.snap("snippets")
        self.screen("snippet editor")
        if self.click(self.find(name="New snippet", role="push button")):
            self.settle(0.5)
            keyword = self.find(name="Keyword", role="text", timeout=3)
            self.snap("snippet-editor")
            if keyword:
                # The keyword takes the keys as the form opens, after the ";" it starts with.
                if atspi.STATE_FOCUSED not in keyword[0].states():
                    self.fail("snippet editor", "the snippet editor opened with its keyword field not focused")
                    self.click(keyword)
                self.type("sig")
                deadline = time.monotonic() + 4 * self.patience
                while (keyword[0].text() or "") != ";sig" and time.monotonic() < deadline:
                    time.sleep(0.2)
                if (keyword[0].text() or "") != ";sig":
                    self.fail("snippet editor", f"typing \u201csig\u201d as the editor opened made the keyword "
                                                f"\u201c{keyword[0].text()}\u201d, not \u201c;sig\u201d")
                text = self.find(name="Text", role="text", timeout=2)
                save = self.find(name="Save", role="push button", timeout=2)
                place = self.rect(save[0]) if save else None
                if text:
                    self.click(text)
                    self.type("Best wishes")
                    self.settle(0.3)
                    # Tab moves on to the buttons; it types no tab into the text.
                    self.key("Tab")
                    self.check_focus_on("push button", None, "Tab in the snippet's text", check="Tab")
                    if "\t" in (text[0].text() or ""):
                        self.fail("Tab", "Tab in the snippet's text typed a tab into it")
                    self.check_ctrl_tab(text, "the snippet's text")
                    save2 = self.find(name="Save", role="push button", timeout=2)
                    moved = self.rect(save2[0]) if save2 else None
                    if place and moved and (abs(place[0] - moved[0]) > 1 or abs(place[1] - moved[1]) > 1):
                        self.fail("snippet editor", f"Save moved while typing, from {place[:2]} to {moved[:2]}")
                self.snap("snippet-editor-filled")
            save = self.find(name="Save", role="push button", timeout=2)
            if save and atspi.STATE_ENABLED in save[3]:
                self.click(save)
            else:
                self.click(self.find(name="Cancel", role="push button", timeout=2))
            self.settle(0.5)
            self.snippet_row_parts()
        self.click(self.find(name="History", role="page tab"))
        self.settle(0.5)
        self.check_keys_reach_search("the Snippets tab was left")

    def snippet_row_parts(self):
        """The buttons Tab reaches inside a snippet's row (Edit, Delete) are found under the row."""
        self.screen("snippet row's buttons")
        row = self.find(pattern=r"^Snippet ;sig, ", role="push button", timeout=3, needed=False)
        if row is None:
            print("   snippet row: no snippet \u201c;sig\u201d shows", flush=True)
            return
        self.refocus()
        edit = self.tab_to("Edit snippet ;sig", limit=40)
        if edit is None:
            self.fail("snippet row", "Tab does not reach a control a screen reader finds as \u201cEdit snippet ;sig\u201d")
            return
        try:
            parts = [(c.role, c.label) for c in row[0].children()]
        except GLib.Error:
            parts = []
        if ("push button", "Edit snippet ;sig") not in parts:
            self.fail("snippet row", f"the snippet row's Edit button, which has the keys, is not under its row "
                                     f"(the row holds {parts})")
        self.snap("snippet-row-edit")

    def settings_page(self, page):
        self.screen(f"settings \u203a {page}")
        tab = self.find(name=page, role="page tab", timeout=0.5, needed=False)
        if tab is None:
            if not self.click(self.find(name="Settings", role="push button")):
                return
            self.settle(0.8)
            if page == "General":
                self.snap("settings")
            self.check_marked_page("General", "opening the settings")
            tab = self.find(name=page, role="page tab", timeout=3)
        if not self.click(tab):
            return
        self.settle(0.8)
        self.check_marked_page(page, f"choosing {page}")
        if page == "AI & tools" and not self.find(pattern="^The local AI model", timeout=3, needed=False):
            self.fail("settings", "the AI & tools page does not say whether the local AI model answers")
        slug = re.sub(r"[^a-z]+", "-", page.lower()).strip("-")
        self.snap(f"settings-{slug}")
        self.scroll_to_end(page, slug)
        if page == "General":
            self.recorder()
        if page == "Pasting":
            self.rule_editor()
            self.app_picker(page)
        if page == "Privacy":
            self.disclosure()
            self.wheel_over_text_box(page, "Text to try")
            self.app_picker(page)
            self.lock()
        if page == "About":
            # Each button says what it acts on: not "Open" twice, "Copy", "Export…" beside their rows.
            bare = sorted({f[2] for f in self.find_all(role="push button")
                           if f[2] in ("Open", "Copy", "Email\u2026", "Export\u2026", "Import\u2026")})
            if bare:
                self.fail("accessible name", f"About's buttons named only {bare}: not what they act on")
            for name in ("Open the open-source notices", "Export a backup\u2026"):
                self.scroll_to(name=name, role="push button")
            self.clear_question_by_keys()

    def clear_question_by_keys(self):
        """Clear history's question, opened by keys (Tab to it, Return): its default takes the keys,
        and the question shows whole, with both buttons, inside the part of the page that shows."""
        self.screen("settings \u203a About \u203a Clear history by keys")
        if self.tab_to("Clear history", limit=40) is None:
            self.fail("clear question", "Tab does not reach \u201cClear history\u201d")
            return
        self.key("Return")
        if not self.check_focus_on("push button", "Keep the history", "Return on \u201cClear history\u201d",
                                   check="clear question"):
            return
        self.settle(0.5)
        band = self.band("Scroll the page")
        for found, what in ((self.find(name="Keep the history", role="push button", timeout=1, needed=False),
                             "the question's \u201cKeep the history\u201d, which has the keys,"),
                            (self.find(name="Clear history", role="push button", timeout=1, needed=False),
                             "the question's \u201cClear history\u201d"),
                            (self.find(pattern="^Remove every entry", timeout=1, needed=False), "the question")):
            self.check_in_band(found, band, what)
        self.check_keys_in_sight(after="Return on \u201cClear history\u201d")
        self.snap("settings-about-clear-by-keys")
        self.key("Return")  # keeps the history
        self.settle(0.5)

    def disclosure(self):
        """The self-check's list of apps looked for is a disclosure that says whether it is open."""
        name = "Apps Larkspan looks for by name"
        found = self.scroll_to(name=name, role="push button")
        if found is None:
            return
        try:
            states = found[0].states()
        except GLib.Error:
            return
        if atspi.STATE_EXPANDABLE not in states or atspi.STATE_EXPANDED in states:
            self.fail("disclosure", f"\u201c{name}\u201d, closed, does not say that it opens (expandable, collapsed)")
            return
        self.click(found)
        self.settle(0.4)
        if atspi.STATE_EXPANDED not in found[0].states():
            self.fail("disclosure", f"\u201c{name}\u201d, opened, does not say that it is open (expanded)")
        self.click(found)
        self.settle(0.3)

    def check_marked_page(self, page, after):
        """The page picker marks the page shown, and only it (drawn and told as selected)."""
        marked = [f[2] for f in self.find_all(role="page tab")
                  if atspi.STATE_SELECTED in f[3] or atspi.STATE_CHECKED in f[3]]
        if marked != [page]:
            self.fail("settings tabs", f"after {after} the page picker marks {marked}, not {page}")

    def scroll_to_end(self, page, slug):
        """Wheel down until nothing moves; the page's last control must then show inside the window."""
        xdotool("mousemove", *[int(v) for v in self.window_middle()])
        last = None
        for n in range(40):
            xdotool("click", "--repeat", 5, "--delay", 30, 5)
            if True:
                time.sleep(0.2)
                names = [(f[2], self.rect(f[0])) for f in self.find_all(role=INTERACTIVE) if f[2]]
                if names == last:
                    break
                last = names
        self.snap(f"settings-{slug}-end")
        win = self.popover()
        if win:
            bottom = win[3] + win[5]
            inside = [f for f in self.find_all(role=INTERACTIVE) if f[2] and self.rect(f[0])
                      and self.rect(f[0])[1] + self.rect(f[0])[3] <= bottom + 1]
            if not inside:
                self.fail("settings scroll", f"{page}: at the end of scrolling no control shows inside the window")

    def wheel_over_text_box(self, page, name):
        """The wheel turned over a text box whose text fits scrolls the page, not the box."""
        box = self.scroll_to(name=name, role="text")
        place = self.rect(box[0]) if box else None
        if not place:
            self.fail("settings scroll", f"{page}: no text box named {name} shows")
            return
        xdotool("mousemove", int(place[0] + place[2] / 2), int(place[1] + place[3] / 2))
        time.sleep(0.15)
        for _ in range(3):
            xdotool("click", 5)
            time.sleep(0.12)
        self.settle(0.4)
        moved = self.rect(box[0])
        if moved and abs(moved[1] - place[1]) < 1:
            self.fail("settings scroll", f"{page}: the wheel over the text box \u201c{name}\u201d did not scroll the page")

    def window_middle(self):
        win = self.popover()
        if not win:
            return (SCREEN_W / 2, SCREEN_H / 2)
        return (win[2] + win[4] / 2, win[3] + win[5] * 0.6)

    def scroll_to(self, name=None, role=None, pattern=None):
        """Wheels the page until the control shows inside the window; the find() result or None.
        A page's controls are in the tree also while scrolled out of sight: only their place is
        read again after each turn of the wheel."""
        xdotool("mousemove", *[int(v) for v in self.window_middle()])
        found = self.find(name, role, pattern, timeout=1, needed=False)
        # A list's rows out of sight may not exist at all: look up the page, then down it.
        for button in (4, 5):
            for n in range(40):
                if found is not None:
                    break
                xdotool("click", "--repeat", 4, "--delay", 30, button)
                time.sleep(0.15)
                found = next(iter(self.find_all(name, role, pattern)), None)
        # Quick turns can glide past a control that exists only while it is near the view: look
        # again one wheel step at a time.
        for button in (4, 5):
            for n in range(80):
                if found is not None:
                    break
                xdotool("click", button)
                time.sleep(0.12)
                found = next(iter(self.find_all(name, role, pattern)), None)
        if found is None:
            return self.find(name, role, pattern, timeout=0.1)
        # A settings page shows inside its own area, under the tabs and over the footer.
        band = self.band("Scroll the page")
        for n in range(150):
            win = self.popover()
            rect = self.rect(found[0])
            if not win or not rect:
                break
            # The page may still glide from the last turns of the wheel: a place read on the way is
            # not where the control stops, and a click there lands on another one.
            time.sleep(0.1)
            if self.rect(found[0]) != rect:
                continue
            top, bottom = win[3] + 40 * self.ratio, win[3] + win[5] - 40 * self.ratio
            if band:
                top, bottom = max(top, band[0] + 4 * self.ratio), min(bottom, band[1] - 4 * self.ratio)
            if rect[1] >= top and rect[1] + rect[3] <= bottom:
                return found
            xdotool("click", 5 if rect[1] + rect[3] > bottom else 4)
            time.sleep(0.08)
        return found

    def recorder(self):
        self.screen("shortcut recorder")
        control = self.scroll_to(pattern=r"^(Record|Change|Set|Click to record)|shortcut", role="push button")
        if not self.click(control):
            self.fail("shortcut recorder", "no shortcut recorder button shows on General")
            return
        self.settle(0.8)
        self.snap("shortcut-recorder")
        # A screen reader hears what the button shows: its description follows the prompt.
        said = describe(control[0])
        if said != "Press the new shortcut\u2026":
            self.fail("shortcut recorder", f"while recording, the recorder describes itself as \u201c{said}\u201d, "
                                           "not as what it shows (\u201cPress the new shortcut\u2026\u201d)")
        # A combination refused (Shift alone): the sentence is an alert a screen reader says.
        self.key("shift+k")
        self.settle(0.4)
        self.check_alert(r"^Include Ctrl, Alt or Super", "the recorder's refusal")
        self.snap("shortcut-recorder-refused")
        # Another row's recorder started: the first one stops, one records at a time.
        others = [f for f in self.find_all(role="push button", pattern=r" shortcut$") if f[2] != control[2]]
        if others and self.click(self.scroll_to(name=others[0][2], role="push button")):
            self.settle(0.6)
            if describe(control[0]) == "Press the new shortcut\u2026":
                self.fail("shortcut recorder", f"\u201c{others[0][2]}\u201d began recording while "
                                               f"\u201c{control[2]}\u201d still records: both take the next keys")
        self.key("Escape")
        self.settle(0.6)
        for f in self.find_all(role="push button", pattern=r" shortcut$"):
            if describe(f[0]) == "Press the new shortcut\u2026":
                self.fail("shortcut recorder", f"after Escape \u201c{f[2]}\u201d still records")
                self.click(f)

    def rule_editor(self):
        self.screen("rule editor")
        add = self.scroll_to(name="Add rule\u2026", role="push button")
        if not self.click(add):
            return
        self.settle(0.8)
        self.snap("rule-editor")
        # The editor opens where its Add button was and its buttons are below: the wheel goes down
        # one step at a time (quick turns glide far past a short stretch of the page).
        xdotool("mousemove", *[int(v) for v in self.window_middle()])
        for n in range(30):
            if self.find_all(name="Cancel", role="push button"):
                break
            xdotool("click", 5)
            time.sleep(0.2)
        self.click(self.scroll_to(name="Cancel", role="push button"))
        self.settle(0.6)

    def app_picker(self, page):
        self.screen(f"app picker ({page})")
        add = self.scroll_to(name="Add app\u2026", role="push button")
        if not self.click(add):
            return
        self.settle(1.0)
        opened = self.find(name="Search apps", role="text", timeout=3, needed=False) is not None
        self.snap("app-picker")
        if opened:
            self.check_app_picker(page)
        self.key("Escape")
        self.settle(0.6)
        if not opened:
            print(f"   app picker ({page}): the click showed no picker, so where Escape leaves the keys is not judged",
                  flush=True)
            return
        # The keys go back to the button that opened the picker.
        deadline = time.time() + 3 * self.patience
        while True:
            focused = [(r, n) for d, node, r, n, st in self.nodes() if atspi.STATE_FOCUSED in st]
            if ("push button", "Add app\u2026") in focused or time.time() > deadline:
                break
            time.sleep(0.25)
        if ("push button", "Add app\u2026") not in focused:
            self.fail("app picker", f"after Escape in the app picker ({page}) the keys went to "
                                    f"{focused or 'nothing'}, not to \u201cAdd app\u2026\u201d")

    def check_app_picker(self, page):
        """The picker is a dialog named for what it does; its highlighted app is selected; its
        buttons lie whole inside the window (and so the screen), however low the window sits."""
        if not self.find(name="Choose an app", role="dialog", timeout=2, needed=False):
            dialogs = [n for d, node, r, n, st in self.nodes() if r == "dialog"]
            self.fail("app picker", f"the app picker is no dialog named \u201cChoose an app\u201d (dialogs: {dialogs})")
        items = self.find_all(role="list item")
        if items and not any(atspi.STATE_SELECTED in f[3] for f in items):
            self.fail("app picker", f"none of the picker's {len(items)} apps reports the selected state")
        if len(items) > 1:
            mark = self.program.events.selection_mark()
            self.key("Down")
            deadline = time.time() + 3 * self.patience
            while True:
                selected = [f[2] for f in self.find_all(role="list item") if atspi.STATE_SELECTED in f[3]]
                if (selected and selected[0] != items[0][2]) or time.time() > deadline:
                    break
                time.sleep(0.2)
            if selected:
                self.check_row_said(mark, selected[0], f"Down in the app picker ({page})")
        win = self.popover()
        for name in ("Cancel", "Ignore" if page == "Privacy" else "Add"):
            found = self.find(name=name, role="push button", timeout=2)
            rect = self.rect(found[0]) if found else None
            if not rect or not win:
                continue
            if (rect[1] < win[3] - 0.5 or rect[1] + rect[3] > win[3] + win[5] + 0.5
                    or rect[1] + rect[3] > SCREEN_H + 0.5):
                self.fail("app picker", f"the picker's \u201c{name}\u201d (y {int(rect[1])} to {int(rect[1] + rect[3])}) "
                                        f"does not lie whole in the window (y {win[3]} to {win[3] + win[5]})")

    def password_field(self, timeout=4):
        """The showing password field, by its name (a password edit has one, as any field)."""
        deadline = time.time() + timeout
        while True:
            for found in self.find_all(role={"text", "password text"}):
                if found[2] == "Password":
                    return found
            if time.time() > deadline:
                return None
            time.sleep(0.25)
            self.check_program()

    def lock(self):
        self.screen("lock")
        switch = self.scroll_to(name="Require your password", role="check box")
        if not self.click(switch):
            return
        self.settle(0.6)
        field = self.password_field()
        if field is None:
            self.fail("lock", "turning the lock on shows no password field")
        self.snap("lock-password")
        password = os.environ.get("LARKSPAN_WALK_PASSWORD")
        if field:
            self.click(field)
            self.type(password or "not the password")
            self.key("Return")
            time.sleep(0.3)
            self.snap("lock-checking")
            # The system's answer (a refused password comes after its delay, a few seconds).
            # A refused one turns the lock's switch off again.
            deadline = time.time() + 20
            while time.time() < deadline:
                switch = self.find_all(name="Require your password", role="check box")
                try:
                    turned_off = bool(switch) and atspi.STATE_CHECKED not in switch[0][0].states()
                except GLib.Error:
                    turned_off = False
                if not self.find_all(pattern=r"Checking your password") and (password or turned_off):
                    break
                time.sleep(0.3)
                self.check_program()
            self.settle(0.5)
            self.snap("lock-answer")
            switch = self.find(name="Require your password", role="check box", timeout=2)
            if switch and not password and atspi.STATE_CHECKED in switch[0].states():
                self.fail("lock", "after a wrong password the lock's switch stays on")
            if not password:
                # The password's row went with the answer: the keys go to the lock's switch, and why
                # the lock stayed off is said at once.
                self.check_focus_on("check box", "Require your password", "a refused password's row went")
                self.check_alert(r"the lock stays off", "the lock's refusal")
        if password:
            # Locked now: closing and opening the window asks for the password.
            self.key("Escape")
            self.settle(0.6)
            self.open_popover()
            field = self.password_field()
            self.snap("lock-view")
            if field:
                self.click(field)
                self.type(password)
                self.key("Return")
                self.settle(3)
                self.check_keys_reach_search("unlocking")
        else:
            print("   lock: no LARKSPAN_WALK_PASSWORD, so the walk checks a refused password and cannot unlock",
                  flush=True)

    def quit(self):
        self.screen("quit from the footer")
        button = self.find(name="Quit Larkspan", role="push button", timeout=3)
        if not self.click(button):
            self.terminate_cleanly()
            return
        try:
            code = self.program.process.wait(20)
        except subprocess.TimeoutExpired:
            self.fail("quit", "the program still runs 20 s after Quit Larkspan")
            self.terminate_cleanly()
            return
        for line in self.program.new_lines():
            if QML_LINE.search(line) or SANITIZER_LINE.search(line):
                self.fail("QML message" if QML_LINE.search(line) else "sanitizer", line)
        if code != 0:
            self.fail("quit", f"after Quit Larkspan the program ended with status {code}")

    def run(self):
        started = time.time()

        def ended(signum, frame):
            raise SystemExit(f"the walk was ended by signal {signum}")
        signal.signal(signal.SIGTERM, ended)
        for part in ((self.history,) if self.only or self.half == 2 else (self.welcome, self.history)):
            try:
                part()
            except Died:
                pass
            finally:
                if self.program:
                    self.program.stop()
                    self.program = None
        shutil.rmtree(self.home_root, ignore_errors=True)
        print(f"walk at {self.scale}\u00d7: {self.shot} screens in {self.out}, {time.time() - started:.0f} s, "
              f"{len(self.failures)} failures", flush=True)
        for screen, check, message, again in self.failures:
            also = f" (also on: {', '.join(dict.fromkeys(again))})" if again else ""
            print(f"FAIL [{screen}] {check}: {message}{also}")
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--settings-only", action="store_true",
                        help="walk the settings pages and Quit only")
    parser.add_argument("--half", type=int, choices=(1, 2),
                        help="walk one of two halves of about equal length, each a test of its own: 1, the "
                             "welcome and the list's screens; 2, the rows of every kind, the settings "
                             "pages and Quit")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool") or not shutil.which("import"):
        print("the walk needs the test display (scripts/env-session), xdotool and ImageMagick's import")
        return 77
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    walk = Walk(args.program, args.out, args.scale)
    if args.settings_only:
        walk.only = {"quit"}
    walk.half = args.half
    return walk.run()


if __name__ == "__main__":
    sys.exit(main())
