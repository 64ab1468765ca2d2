#!/usr/bin/python3
"""The walk's clicks reach the program before the keys pressed after them, also while the window
manager is slow to let a click through (as on a loaded machine): a left click on a row, then
Shift+F10, opens that row's menu, under the test display (scripts/env-session).

    held_click.py --program build/src/larkspan --out build/walk/held-click

openbox binds presses in a window and holds the pointer on each press until it has run its
actions; keys pass it by. Here the window manager is stopped from just before the click until two
seconds later, the key is pressed as soon as the walk's click returns, and the menu must be the
clicked (unpinned) row's, offering "Pin to top" — not the pinned row selected before, whose menu
offers "Unpin".
"""
import argparse
import os
import shutil
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import walk as W  # noqa: E402

# How long the window manager is held after the click: far longer than the program takes to open a
# menu, so that a key the walk sends before the click went through finds the old selection.
HELD_SECONDS = 2.0


def window_manager():
    """The openbox of this test display (the one whose DISPLAY is ours), or None."""
    display = b"DISPLAY=" + os.environ.get("DISPLAY", "").encode()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "openbox":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if display in f.read().split(b"\0"):
                    return int(entry)
        except OSError:
            continue
    return None


class HeldClick(W.Walk):
    def selected(self, name):
        """Whether the row named `name` (but for its age) reports the selected state, once the list
        has caught up."""
        key = self.row_key(name)
        rows = self.wait_rows(lambda rows: any(self.row_key(f[2]) == key and atspi.STATE_SELECTED in f[3]
                                               for f in rows), inside=False)
        return any(self.row_key(f[2]) == key and atspi.STATE_SELECTED in f[3] for f in rows)

    def held_click_then_menu_key(self, manager):
        self.ensure_history()
        self.screen("a held click, then the menu key")
        self.key("ctrl+a", "BackSpace")
        rows = self.wait_rows(lambda rows: len(rows) >= 3, inside=False)
        pinned = next((f[2] for f in rows if "pinned" in f[2]), None)
        unpinned = next((f[2] for f in rows if "pinned" not in f[2]), None)
        if pinned is None or unpinned is None:
            self.fail("rows", f"the list holds no pinned and unpinned rows: {[f[2] for f in rows]}")
            return
        # The pinned row is selected first, by a click the window manager answers at once.
        if not self.click(self.reveal_named_row(pinned)) or not self.selected(pinned):
            self.fail("selection", f"a click on \u201c{pinned[:40]}\u201d did not select it")
            return
        self.settle(0.3)
        target = self.reveal_named_row(unpinned)
        if target is None:
            self.fail("rows", f"row \u201c{unpinned[:40]}\u201d no longer shows")
            return
        os.kill(manager, signal.SIGSTOP)
        letting_go = threading.Timer(HELD_SECONDS, os.kill, (manager, signal.SIGCONT))
        letting_go.start()
        try:
            self.click(target)
            self.key("shift+F10")
            menu = self.wait_menu(f"Shift+F10 after a held click on \u201c{unpinned[:40]}\u201d")
        finally:
            letting_go.join()
        if menu and ("Pin to top" not in menu[1] or "Unpin" in menu[1]):
            self.fail("menu", f"Shift+F10 after a click on the unpinned row opened another row's menu: {menu[1]}")
        if not self.selected(unpinned):
            self.fail("selection", f"the click on \u201c{unpinned[:40]}\u201d did not select it")
        self.close_menus()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool") or not shutil.which("import"):
        print("the test needs the test display (scripts/env-session), xdotool and ImageMagick's import")
        return 77
    # With every walk's desktop starting at once on a busy machine, this display's window manager
    # may not have started yet.
    deadline = time.monotonic() + 30
    manager = window_manager()
    while manager is None and time.monotonic() < deadline:
        time.sleep(0.2)
        manager = window_manager()
    if manager is None:
        print("the test needs the test display's window manager (openbox)")
        return 77
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    walk = HeldClick(args.program, args.out, 1)
    try:
        walk.held_click_then_menu_key(manager)
    except W.Died:
        pass
    finally:
        os.kill(manager, signal.SIGCONT)
        if walk.program:
            walk.program.stop()
        shutil.rmtree(walk.home_root, ignore_errors=True)
    for screen, check, message, _ in walk.failures:
        print(f"FAIL [{screen}] {check}: {message}")
    return 1 if walk.failures else 0


if __name__ == "__main__":
    sys.exit(main())
