#!/usr/bin/python3
"""Ways the real program crashed, each walked again on a fresh home under the test display
(scripts/env-session), with the walk's tools (walk.py): the program must live through each and end
cleanly by Quit or SIGTERM.

    crashes.py --program build/src/larkspan --out build/walk/crashes

- settings pages left after a drop-down and the app picker were used, then Quit in the footer;
- SIGTERM while the window shows the list (lists in hidden parts hold rows);
- the welcome closed and opened again by the hot key on a fresh home (the window's fields then ask
  the accessibility bus about their own caret);
- "Find similar pictures" on the selected picture of the similar listing, again and again, with
  the program's freed memory filled (a write into freed memory then ends it at once);
- the backup's file dialog opened from Settings, above the popover and with the keys.
"""
import argparse
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walk as W  # noqa: E402


def root_windows(name):
    """A window list of the root window (the window manager's), as numbers."""
    text = W.run("xprop", "-root", name)
    return [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", text.split("#", 1)[-1])] if "#" in text else []


class Crashes(W.Walk):
    # The walk's checks of names and sizes are the walk's own: here only the program's log and its
    # life count. The accessibility tree is still read whole, as the walk does: the crashes showed
    # only once the program had described its items.
    def check_names(self):
        fail, self.fail = self.fail, lambda check, message: None
        try:
            W.Walk.check_names(self)
        finally:
            self.fail = fail

    def check_fit(self):
        pass

    def page(self, name):
        self.click(self.find(name=name, role="page tab", timeout=3))
        self.settle(0.8)

    def settings_after_drop_downs(self):
        """Privacy › a drop-down's item chosen, the app picker opened and cancelled, then other
        pages, and back; Quit in the footer ends the program with status 0."""
        self.start("settings", {"LARKSPAN_DEMO": "1"})
        self.open_popover()
        self.screen("settings after a drop-down")
        self.click(self.find(name="Settings", role="push button"))
        self.settle(0.8)
        for round in range(2):
            self.page("Privacy")
            combo = self.scroll_to(role="combo box")
            if self.click(combo):
                self.settle(0.6)
                self.snap("drop-down-open")
                self.key("Down", "Return")
                self.settle(0.6)
            self.app_picker("Privacy")
            self.screen("settings after a drop-down")
            self.page("Pasting")
            self.page("Privacy")
            self.page("General")
        self.page("About")
        self.scroll_to(name="Quit Larkspan", role="push button")
        self.quit()

    def sigterm_with_the_list(self):
        self.start("sigterm", {"LARKSPAN_DEMO": "1"})
        self.open_popover()
        self.screen("SIGTERM with the list")
        self.snap("sigterm-list")
        self.terminate_cleanly()

    def welcome_again(self):
        """At twice the scale, where it crashed."""
        scale, self.scale = self.scale, 2
        try:
            self.start("welcome", {})
        finally:
            self.scale = scale
        deadline = time.time() + 15
        while time.time() < deadline and not self.popover():
            time.sleep(0.3)
            self.check_program()
        self.settle(1.0)
        for n in range(4):
            self.screen(f"welcome closed and opened, {n + 1}")
            self.key("Escape")
            self.settle(1.0)
            self.key("ctrl+alt+v")
            self.settle(1.5)
        self.terminate_cleanly()

    def similar_pictures_again(self):
        """The demonstration's two pictures in the similar listing; the row menu's "Find similar
        pictures" on the selected one, by right-click and by Shift+F10, four times."""
        sanitizer = os.environ.get("ASAN_OPTIONS", "")
        self.start("similar", {"LARKSPAN_DEMO": "1", "LARKSPAN_DEMO_ACTION": "similarpicture",
                               # Freed blocks are filled: by glibc without its per-thread cache, and
                               # by AddressSanitizer in the sanitizer tree.
                               "GLIBC_TUNABLES": "glibc.malloc.tcache_count=0", "MALLOC_PERTURB_": "165",
                               "ASAN_OPTIONS": (sanitizer + ":" if sanitizer else "")
                               + "max_free_fill_size=65536:free_fill_byte=165"})
        self.open_popover()
        self.screen("similar pictures")
        if not self.find(pattern=r"^Similar to", timeout=10):
            return
        for n in range(4):
            self.screen(f"similar pictures found again, {n + 1}")
            rows = self.rows()
            if not rows:
                self.fail("similar pictures", "the listing shows no picture")
                return
            selected = next((f for f in rows if W.atspi.STATE_SELECTED in f[3]), rows[0])
            if n % 2:
                self.key("shift+F10")
            else:
                self.click(selected, button=3)
            if self.wait_menu("the picture row's menu"):
                self.choose("Find similar pictures")
            self.settle(1.0)
            self.find(pattern=r"^Similar to", timeout=5)
        self.snap("similar-again")
        self.terminate_cleanly()

    def export_dialog(self):
        """Settings › About › Export…: the file dialog shows above the popover (which stays above
        other windows), as its own and with the keys; closed with Escape, the keys are back in the
        popover."""
        self.start("export", {"LARKSPAN_DEMO": "1"})
        self.open_popover()
        self.screen("export dialog")
        self.click(self.find(name="Settings", role="push button"))
        self.settle(0.8)
        self.page("About")
        if not self.click(self.scroll_to(name="Export\u2026", role="push button")):
            return
        dialog = None
        deadline = time.time() + 10
        while dialog is None and time.time() < deadline:
            time.sleep(0.3)
            self.check_program()
            dialog = next((w for w in self.windows() if w[1] == "Export a backup"), None)
        if dialog is None:
            self.fail("export dialog", "Export\u2026 opened no file dialog")
            return
        self.settle(0.8)
        self.snap("export-dialog")
        popover = self.popover()
        stack = root_windows("_NET_CLIENT_LIST_STACKING")
        if popover and int(dialog[0]) in stack and int(popover[0]) in stack \
                and stack.index(int(dialog[0])) < stack.index(int(popover[0])):
            self.fail("export dialog", "the file dialog is stacked below the popover")
        if root_windows("_NET_ACTIVE_WINDOW")[:1] != [int(dialog[0])]:
            self.fail("export dialog", "the file dialog does not have the keys")
        self.key("Escape")
        self.settle(0.8)
        if popover and root_windows("_NET_ACTIVE_WINDOW")[:1] != [int(popover[0])]:
            self.fail("export dialog", "after the file dialog closed, the popover does not have the keys")
        self.terminate_cleanly()

    def run_all(self):
        for part in (self.settings_after_drop_downs, self.sigterm_with_the_list, self.welcome_again,
                     self.similar_pictures_again, self.export_dialog):
            try:
                part()
            except W.Died:
                pass
            finally:
                if self.program:
                    self.program.stop()
                    self.program = None
        shutil.rmtree(self.home_root, ignore_errors=True)
        for screen, check, message, again in self.failures:
            print(f"FAIL [{screen}] {check}: {message}")
        print(f"crashes walked: {len(self.failures)} failures", flush=True)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("needs the test display (scripts/env-session) and xdotool")
        return 77
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    return Crashes(args.program, args.out, 1).run_all()


if __name__ == "__main__":
    sys.exit(main())
