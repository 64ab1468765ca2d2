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
- row menus opened a hundred times over a list that keeps changing under them: the search typed
  and cleared, the selection moved, each menu opened by Shift+F10 or a right-click on a row, then
  closed by Escape or by a harmless item (pinning and unpinning, ticking for combining and back),
  with freed memory filled;
- SIGTERM on the screens a person may leave open (a row menu, the preview, a file dialog of the
  settings, the welcome) with a copy made just before: the program ends with status 0 and the copy
  is in the history when it starts again. (The app picker is left out here: it was the slowest to
  reach, and the settings part above already uses it and quits after it.);
- the backup's file dialog opened from Settings, above the popover and with the keys.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import walk as W  # noqa: E402


def filled_frees():
    """The environment under which the program's freed blocks are filled: by glibc without its
    per-thread cache, and by AddressSanitizer in the sanitizer tree."""
    sanitizer = os.environ.get("ASAN_OPTIONS", "")
    return {"GLIBC_TUNABLES": "glibc.malloc.tcache_count=0", "MALLOC_PERTURB_": "165",
            "ASAN_OPTIONS": (sanitizer + ":" if sanitizer else "") + "max_free_fill_size=65536:free_fill_byte=165"}


def root_windows(name):
    """A window list of the root window (the window manager's), as numbers."""
    text = W.run("xprop", "-root", name)
    return [int(v, 16) for v in re.findall(r"0x[0-9a-fA-F]+", text.split("#", 1)[-1])] if "#" in text else []


class Crashes(W.Walk):
    # The entry copied for the SIGTERM screens to work on.
    entry = ""
    # The SIGTERM screens walked (the reach_ methods' names without "reach_"); None: all of them.
    screens = None

    # The walk's checks of names and sizes are the walk's own: here only the program's log and its
    # life count. The accessibility tree is still read whole, as the walk does: the crashes showed
    # only once the program had described its items.
    def check_names(self, nodes):
        fail, self.fail = self.fail, lambda check, message: None
        try:
            W.Walk.check_names(self, nodes)
        finally:
            self.fail = fail

    def check_fit(self):
        pass

    def check_keys_in_sight(self, nodes=None, after=None):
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
        self.starting_window(20)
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
        self.start("similar", dict(filled_frees(), LARKSPAN_DEMO="1", LARKSPAN_DEMO_ACTION="similarpicture"))
        self.open_popover()
        self.screen("similar pictures")
        if not self.find(pattern=r"^Similar to", timeout=10):
            return
        for n in range(4):
            self.screen(f"similar pictures found again, {n + 1}")
            rows = self.wait_rows(bool)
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

    # --- row menus, many times over ------------------------------------------------------------
    def popup_menu(self, timeout=5.0):
        """The popup menu showing now (a window of its own, known from its events), or None. Only the
        latest events are looked at: a menu that shows has just said so."""
        deadline = time.time() + timeout * self.patience
        app = self.program.accessible()
        while True:
            for node in self.program.events.nodes(app.name if app else None)[:24]:
                try:
                    if node.role == "popup menu" and W.atspi.STATE_SHOWING in node.states():
                        return node
                except W.GLib.Error:
                    continue
            if time.time() > deadline:
                return None
            time.sleep(0.05)
            self.check_program()

    def menu_closed(self, menu, timeout=3.0):
        deadline = time.time() + timeout * self.patience
        while time.time() < deadline:
            try:
                if W.atspi.STATE_SHOWING not in menu.states():
                    return True
            except W.GLib.Error:
                return True  # gone with its window
            time.sleep(0.05)
        return False

    def item_of(self, menu, titles):
        """The first of the menu's items titled one of `titles`, as a find() result, or None."""
        try:
            for child in menu.children():
                label = child.label
                if label in titles:
                    return (child, "menu item", label, set())
        except W.GLib.Error:
            pass
        return None

    def shown_row(self, rows, n):
        """A row of `rows` that still shows in the list, from the n-th on; the rows are read again
        when none does (the list moved under them)."""
        for attempt in range(2):
            for k in range(len(rows)):
                found = rows[(n + k) % len(rows)]
                try:
                    showing = W.atspi.STATE_SHOWING in found[0].states()
                except W.GLib.Error:
                    showing = False
                rect = self.rect(found[0]) if showing else None
                band = self.row_band.get(found[0])
                if rect and band and (W.intersection(rect, band) or (0, 0, 0, 0))[3] >= min(rect[3] / 2, 20):
                    return found, rows
            rows = self.rows()
            if not rows:
                break
        return None, rows

    def row_menus_again(self, rounds=100, limit=60.0):
        """The row menu, opened `rounds` times (or for `limit` seconds, longer until 24 menus were
        tried, up to five times the limit, on a slow machine) on different rows of a list
        that changes under it: a search typed every few rounds (and cleared), the selection moved
        by Down and Up, the menu opened by Shift+F10 on the selected row or by a right-click on a
        row, and closed by Escape or by one of its items that can be undone by the next (pinning,
        ticking for combining). Freed memory is filled, so a use of it ends the program at once."""
        self.start("row-menus", dict(filled_frees(), LARKSPAN_DEMO="1"))
        self.open_popover()
        self.screen("row menus again")
        started = time.time()
        searches = ["", "a", "pri", "", "e", "http", "", "o", "the", "", "zzqx", ""]
        rows, done, tried, items = [], 0, 0, {}
        for n in range(rounds):
            spent = time.time() - started
            if (spent > limit and tried >= 24) or spent > 5 * limit:
                break
            self.screen(f"row menus again, round {n + 1}")
            if not self.popover() and not self.settled_popover():
                self.fail("window", "the window closed while row menus were opened and closed")
                self.open_popover()
                rows = self.rows()
            if n % 4 == 0:
                text = searches[(n // 4) % len(searches)]
                self.key("ctrl+a", "BackSpace")
                if text:
                    self.type(text)
                time.sleep(0.25)
                rows = self.rows()
            if not rows:
                # A search that finds nothing: no row to open a menu on.
                continue
            self.key(*(["Down"] * (n % 3 + 1) if n % 5 else ["Up"]))
            if n % 2:
                self.key("shift+F10")
                how = "Shift+F10"
            else:
                row, rows = self.shown_row(rows, n)
                if row is None:
                    continue
                self.click(row, button=3)
                how = "right-click"
            tried += 1
            menu = self.popup_menu()
            if menu is None:
                self.fail("menu", f"{how} opened no row menu")
                W.screenshot(os.path.join(self.out, f"failed-menu-{n + 1:03d}.png"))
                # Escape closes a menu that opened after all; with none open it would close the
                # window instead.
                late = self.popup_menu(timeout=2.0)
                if late is not None:
                    self.key("Escape")
                    self.menu_closed(late)
                continue
            done += 1
            # Every third menu: an item whose effect the next such choice takes back.
            toggle = [("Pin to top", "Unpin"), ("Add to combine", "Remove from combine")][(n // 3) % 2]
            item = self.item_of(menu, toggle) if n % 3 == 2 else None
            if item:
                items[item[2]] = items.get(item[2], 0) + 1
                self.click(item)
            else:
                self.key("Escape")
            if not self.menu_closed(menu):
                self.fail("menu", f"the row menu ({how}) did not close")
                self.key("Escape")
            self.check_program()
        took = time.time() - started
        print(f"   row menus again: {done} of {tried} menus opened in {took:.1f} s; items chosen: {items}", flush=True)
        # How many rounds fit in the time depends on the machine's load (the sanitizer tree is
        # slower, and CI runs other walks beside it): the loop goes on past its time until it has
        # tried a few dozen. A menu that did not open failed above already. The loop must still
        # have opened most of the menus it tried, and a few dozen.
        if done < tried // 2 or done < 24:
            self.fail("row menus again", f"only {done} of {tried} row menus opened in {took:.0f} s")
        self.key("ctrl+a", "BackSpace")
        self.settle(0.5)
        self.snap("row-menus-again")
        self.terminate_cleanly()

    # --- SIGTERM on every screen, with the last copy kept ----------------------------------------
    def start_home(self, home, log, welcomed=True):
        """The program on the ordinary (not demonstration) home `home`, recording copies; with
        `welcomed`, the welcome counts as seen. Its log goes to `log`.log."""
        path = os.path.join(self.home_root, home)
        settings = os.path.join(path, ".config", "Larkspan")
        os.makedirs(settings, exist_ok=True)
        if welcomed:
            ini = os.path.join(settings, "Larkspan.ini")
            text = open(ini).read() if os.path.exists(ini) else ""
            lines = [line for line in text.splitlines() if not line.startswith("hasSeenWelcome=")]
            if "[General]" not in lines:
                lines = ["[General]"] + lines
            lines.insert(lines.index("[General]") + 1, "hasSeenWelcome=true")
            with open(ini, "w") as f:
                f.write("\n".join(lines) + "\n")
        env = {"QT_SCALE_FACTOR": str(self.scale)} if self.scale != 1 else {}
        self.program = W.Program(self, self.program_path, path, env, os.path.join(self.out, log + ".log"))
        return self.program

    def copy(self, text):
        """Puts `text` on the clipboard the way another program does; the owner (xclip) stays until
        let go (let_go())."""
        self.clipboard_owner = W.take_clipboard(text)
        time.sleep(0.3)

    def let_go(self):
        owner, self.clipboard_owner = getattr(self, "clipboard_owner", None), None
        if owner and owner.poll() is None:
            owner.terminate()
            owner.wait(5)

    def history_holds(self, text):
        """Whether the history list, searched for `text`, shows a row holding it."""
        field = self.search_field()
        if field is None:
            self.fail("history kept", "the window shows no search field")
            return False
        self.click(field)
        self.key("ctrl+a", "BackSpace")
        self.type(text)
        deadline = time.time() + 6
        while time.time() < deadline:
            if any(text in name for _, _, name, _ in self.rows(inside=False)):
                return True
            time.sleep(0.3)
            self.check_program()
        return False

    def terminated_on(self, screen, reach, welcomed=True):
        """The program on a fresh home, brought to `screen` by `reach` (which returns whether it got
        there), a copy made, then SIGTERM: it ends with status 0, and started again it shows the copy
        in its history."""
        home = "sigterm-" + re.sub(r"[^a-z]+", "-", screen)
        mark = f"kept-at-sigterm-{random.randrange(10 ** 9):09d}"
        self.start_home(home, home, welcomed)
        try:
            self.screen(f"SIGTERM {screen}")
            if welcomed:
                self.open_popover()
                # An entry to open menus and the preview on, once its row shows.
                self.entry = f"an entry to look at {random.randrange(10 ** 6)}"
                self.copy(self.entry)
                self.settle(1.0)
            if not reach():
                self.fail("SIGTERM", f"the walk could not reach {screen}")
            self.screen(f"SIGTERM {screen}")
            self.snap("sigterm-" + home[8:])
            self.copy(mark)
            # The monitor polls twice a second: the copy is taken by then, or on the way out.
            time.sleep(0.3)
            self.terminate_cleanly()
        finally:
            self.let_go()
            if self.program:
                self.program.stop()
                self.program = None
        self.start_home(home, home + "-again", welcomed=True)
        self.screen(f"after SIGTERM {screen}, started again")
        self.open_popover()
        if not self.history_holds(mark):
            self.fail("history kept", f"the copy made just before SIGTERM {screen} is not in the history "
                                      "after a restart")
        self.snap("sigterm-" + home[8:] + "-again")
        self.terminate_cleanly()

    def reach_row_menu(self):
        rows = self.wait_rows(bool)
        if not rows or not self.click(rows[0], button=3):
            return False
        return self.popup_menu() is not None

    def entry_row(self, selected=False, timeout=6.0):
        """The row of the entry copied for this screen (self.entry), once it shows in the list, stands
        still and, with `selected`, is the selected row; None when it does not within the time. The
        copy reaches the list on the monitor's next poll, later on a loaded machine, and a row that
        has just come in may still be moving."""
        deadline = time.time() + timeout * self.patience
        while True:
            row = next((f for f in self.rows() if self.entry in f[2]), None)
            if row and (not selected or W.atspi.STATE_SELECTED in row[3]) and self.settled_place(row, timeout=1):
                return row
            if time.time() > deadline:
                return None
            time.sleep(0.25)
            self.check_program()

    def failed_shot(self, tag):
        W.screenshot(os.path.join(self.out, f"failed-{tag}.png"))

    def reach_preview(self):
        """The copied entry's row pressed (which selects it, and copies it again), then Space: the
        preview opens. Each step waits for what shows that it was taken, and a step that is not
        taken says which it was."""
        row = self.entry_row()
        if row is None:
            self.failed_shot("preview-no-row")
            self.fail("preview", "the copied entry's row does not show in the list")
            return False
        self.click(row)
        # On a loaded machine the program shows the selection a while after the click has passed.
        if self.entry_row(selected=True, timeout=6) is None:
            self.failed_shot("preview-not-selected")
            self.fail("preview", "a click on the copied entry's row did not select it")
            return False
        self.key("space")
        if self.find(name="Back", role="push button", timeout=4, needed=False) is not None:
            return True
        field = self.search_field()
        self.failed_shot("preview-not-opened")
        self.fail("preview", "Space on the selected row opened no preview (the search field holds "
                             f"\u201c{field[0].text() if field else None}\u201d)")
        return False

    def reach_settings_file_dialog(self):
        self.click(self.find(name="Settings", role="push button"))
        self.settle(0.8)
        self.page("About")
        if not self.click(self.scroll_to(name="Export a backup\u2026", role="push button")):
            return False
        # The file dialog: a window of the program's own, above the popover.
        deadline = time.time() + 8
        while time.time() < deadline:
            if any(w[1] != "Larkspan" and w[4] > 100 for w in self.windows()):
                self.settle(0.5)
                return True
            time.sleep(0.2)
            self.check_program()
        return False

    def reach_welcome(self):
        if not self.starting_window(20):
            return False
        self.settle(0.8)
        # Its second step, past the first page.
        buttons = [f for f in self.find_all(role="push button") if f[2] not in ("Back", "Skip", "")]
        if buttons:
            buttons.sort(key=lambda f: (self.rect(f[0]) or (0, 0, 0, 0))[1])
            self.click(buttons[-1])
            self.settle(0.8)
        return True

    def sigterm_on_screens(self):
        for screen, reach, welcomed in (("with a row menu open", self.reach_row_menu, True),
                                        ("in the preview", self.reach_preview, True),
                                        ("in settings with a file dialog open", self.reach_settings_file_dialog,
                                         True),
                                        ("in the welcome", self.reach_welcome, False)):
            if self.screens and reach.__name__[len("reach_"):] not in self.screens:
                continue
            started = time.time()
            try:
                self.terminated_on(screen, reach, welcomed)
            except W.Died:
                pass
            finally:
                if self.program:
                    self.program.stop()
                    self.program = None
                print(f"   SIGTERM {screen}: {time.time() - started:.0f} s", flush=True)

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
        if not self.click(self.scroll_to(name="Export a backup\u2026", role="push button")):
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
        if not self.becomes_active(dialog):
            self.fail("export dialog", "the file dialog does not have the keys")
        self.key("Escape")
        self.settle(0.8)
        if popover and not self.becomes_active(popover):
            self.fail("export dialog", "after the file dialog closed, the popover does not have the keys")
        self.terminate_cleanly()

    def becomes_active(self, window, timeout=4.0):
        """Whether `window` (a windows() entry) is the window manager's active window, or becomes
        it within the time: on a loaded machine the window manager hands the focus over a moment
        after the window shows or the one above it goes."""
        deadline = time.time() + timeout * self.patience
        while root_windows("_NET_ACTIVE_WINDOW")[:1] != [int(window[0])]:
            if time.time() > deadline:
                return False
            time.sleep(0.2)
            self.check_program()
        return True

    def run_all(self, only=None, leave=None):
        parts = (self.settings_after_drop_downs, self.sigterm_with_the_list, self.welcome_again,
                 self.similar_pictures_again, self.row_menus_again, self.sigterm_on_screens,
                 self.export_dialog)
        for part in parts:
            if (only and part.__name__ not in only) or (leave and part.__name__ in leave):
                continue
            started = time.time()
            try:
                part()
            except W.Died:
                pass
            finally:
                if self.program:
                    self.program.stop()
                    self.program = None
            print(f"   {part.__name__}: {time.time() - started:.0f} s", flush=True)
        shutil.rmtree(self.home_root, ignore_errors=True)
        for screen, check, message, again in self.failures:
            print(f"FAIL [{screen}] {check}: {message}")
        print(f"crashes walked: {len(self.failures)} failures", flush=True)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", action="append", help="walk only this part (a method's name; repeatable)")
    parser.add_argument("--leave", action="append",
                        help="walk every part but this one (a method's name; repeatable)")
    parser.add_argument("--screen", action="append",
                        help="SIGTERM only on this screen (row_menu, preview, settings_file_dialog, welcome; "
                             "repeatable)")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        print("needs the test display (scripts/env-session) and xdotool")
        return 77
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    crashes = Crashes(args.program, args.out, 1)
    crashes.screens = args.screen
    return crashes.run_all(args.only, args.leave)


if __name__ == "__main__":
    sys.exit(main())
