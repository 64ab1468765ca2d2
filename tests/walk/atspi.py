"""A small reader of the accessibility tree over D-Bus (AT-SPI 2), with Gio from python3-gi: no
libatspi bindings needed. Reads names, roles, states and screen extents of one program's objects."""
from gi.repository import Gio, GLib

STATE_ENABLED, STATE_FOCUSABLE, STATE_FOCUSED, STATE_SENSITIVE, STATE_SHOWING, STATE_VISIBLE = 8, 11, 12, 24, 25, 30
STATE_SELECTED, STATE_CHECKED = 23, 4
STATE_COLLAPSED, STATE_EXPANDABLE, STATE_EXPANDED = 5, 9, 10
ROLE_PASSWORD_TEXT = 40

TIMEOUT_MS = 5000
# A call not answered within TIMEOUT_MS is asked again this many times in all: a program busy for a
# few seconds (a sanitizer build beside other tests) is slow, not gone; one that answers nothing for
# this long is reported by the error.
ATTEMPTS = 4


class Node:
    def __init__(self, bus, name, path):
        self.bus, self.name, self.path = bus, name, path

    def _call(self, interface, method, args=None, reply=None):
        for attempt in range(ATTEMPTS):
            try:
                result = self.bus.call_sync(self.name, self.path, interface, method, args,
                                            GLib.VariantType(reply) if reply else None,
                                            Gio.DBusCallFlags.NONE, TIMEOUT_MS, None)
                return result.unpack() if result is not None else None
            except GLib.Error as error:
                if attempt + 1 == ATTEMPTS or not error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                    raise

    def prop(self, interface, name):
        return self._call("org.freedesktop.DBus.Properties", "Get", GLib.Variant("(ss)", (interface, name)), "(v)")[0]

    @property
    def label(self):
        return self.prop("org.a11y.atspi.Accessible", "Name")

    @property
    def description(self):
        return self.prop("org.a11y.atspi.Accessible", "Description")

    @property
    def role(self):
        return self._call("org.a11y.atspi.Accessible", "GetRoleName", None, "(s)")[0]

    @property
    def role_number(self):
        """The role as AT-SPI numbers it (a password field is 40, ROLE_PASSWORD_TEXT, whatever
        name the toolkit gives it)."""
        return self._call("org.a11y.atspi.Accessible", "GetRole", None, "(u)")[0]

    def states(self):
        low, high = self._call("org.a11y.atspi.Accessible", "GetState", None, "(au)")[0]
        bits = set()
        for word, value in ((0, low), (1, high)):
            for bit in range(32):
                if value & (1 << bit):
                    bits.add(word * 32 + bit)
        return bits

    def children(self):
        return [Node(self.bus, name, path) for name, path in
                self._call("org.a11y.atspi.Accessible", "GetChildren", None, "(a(so))")[0]]

    def extents(self):
        """(x, y, width, height) on the screen, or None when the object has no Component."""
        try:
            return self._call("org.a11y.atspi.Component", "GetExtents", GLib.Variant("(u)", (0,)), "((iiii))")[0]
        except GLib.Error:
            return None

    def text(self):
        try:
            count = self.prop("org.a11y.atspi.Text", "CharacterCount")
            return self._call("org.a11y.atspi.Text", "GetText", GLib.Variant("(ii)", (0, count)), "(s)")[0]
        except GLib.Error:
            return None

    def __eq__(self, other):
        return isinstance(other, Node) and (self.name, self.path) == (other.name, other.path)

    def __hash__(self):
        return hash((self.name, self.path))


# The first question of a session starts its accessibility bus (the bus starts the launcher, which
# starts a bus of its own): with a dozen sessions and the sanitizer tests starting at once on two
# cores, that took more than the 5 s of a question. An answer that takes long only makes the walk
# slower, never wrong.
BUS_START_TIMEOUT_MS = 180_000


def accessibility_bus():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, BUS_START_TIMEOUT_MS,
                                None).unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    return Gio.DBusConnection.new_for_address_sync(address, flags, None, None)


def application(bus, pid):
    """The accessible application object of process `pid`, or None."""
    root = Node(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
    try:
        apps = root.children()
    except GLib.Error:
        return None  # the registry did not answer: the caller asks again until its time is up
    for app in apps:
        try:
            owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "GetConnectionUnixProcessID", GLib.Variant("(s)", (app.name,)),
                                  GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, TIMEOUT_MS, None).unpack()[0]
        except GLib.Error:
            continue
        if owner == pid:
            return app
    return None


# At most this many calls of a batch are in flight at once. The program answers one at a time,
# and a call's time runs from when it is sent: with hundreds sent together, the last ones waited
# out their time in the program's queue whenever it was slow (a sanitizer build beside other
# tests), and whole parts of the tree went missing from one read.
IN_FLIGHT = 32


def _batch(bus, calls):
    """Runs D-Bus calls (name, path, interface, method, args, reply type), a few at once; their
    results in order (None for a call that failed). The program answers one by one, but the round
    trips overlap. A call that timed out is sent again, up to ATTEMPTS times in all."""
    results = [None] * len(calls)
    if not calls:
        return results
    attempts = [0] * len(calls)
    waiting = list(range(len(calls)))
    waiting.reverse()
    in_flight = 0
    loop = GLib.MainLoop()

    def send_more():
        nonlocal in_flight
        while waiting and in_flight < IN_FLIGHT:
            index = waiting.pop()
            name, path, interface, method, args, reply = calls[index]
            attempts[index] += 1
            in_flight += 1
            bus.call(name, path, interface, method, args, GLib.VariantType(reply), Gio.DBusCallFlags.NONE,
                     TIMEOUT_MS, None, done, index)
        if not waiting and in_flight == 0:
            loop.quit()

    def done(connection, result, index):
        nonlocal in_flight
        in_flight -= 1
        try:
            results[index] = connection.call_finish(result).unpack()
        except GLib.Error as error:
            if attempts[index] < ATTEMPTS and error.matches(Gio.io_error_quark(), Gio.IOErrorEnum.TIMED_OUT):
                waiting.append(index)
        send_more()

    send_more()
    loop.run()
    return results


# What a read asks an object: (interface, method, arguments, reply type).
QUESTIONS = {
    "state": lambda: ("org.a11y.atspi.Accessible", "GetState", None, "(au)"),
    "role": lambda: ("org.a11y.atspi.Accessible", "GetRoleName", None, "(s)"),
    "name": lambda: ("org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), "(v)"),
    "children": lambda: ("org.a11y.atspi.Accessible", "GetChildren", None, "(a(so))"),
}


def walk(node, depth=0, limit=4000, showing_only=True):
    """Every object under `node` (depth first) as (depth, node, role, name, states); hidden subtrees
    are skipped when showing_only. Each level of the tree is asked for at once: first every
    object's state, then the role, name and children of those that show (most objects of a level
    are hidden ones, such as the screens not shown and the list's rows outside its view; asking
    them for only their state keeps a read to about a third of the calls)."""
    bus = node.bus
    rows = {}
    order = []
    level = [(node, depth, None)]

    def calls_for(nodes, *asked):
        return [(current.name, current.path) + QUESTIONS[what]() for current in nodes for what in asked]

    while level and len(order) < limit:
        states = _batch(bus, calls_for([current for current, d, parent in level], "state"))
        shown = []
        for (current, d, parent), state in zip(level, states):
            if state is None:
                continue
            bits = set()
            for word, value in enumerate(state[0][:2]):
                for bit in range(32):
                    if value & (1 << bit):
                        bits.add(word * 32 + bit)
            # The application itself (the walk's start) never reports showing.
            if showing_only and d > depth and STATE_SHOWING not in bits:
                continue
            shown.append((current, d, parent, bits))
        answers = _batch(bus, calls_for([current for current, d, parent, bits in shown],
                                        "role", "name", "children"))
        next_level = []
        for i, (current, d, parent, bits) in enumerate(shown):
            role, name, kids = answers[3 * i:3 * i + 3]
            if role is None or name is None:
                continue
            role, name = role[0], name[0]
            entry = (d, current, role, name, bits)
            rows[current] = (entry, [])
            if parent is not None and parent in rows:
                rows[parent][1].append(current)
            else:
                order.append(current)
            for k_name, k_path in (kids[0] if kids else []):
                next_level.append((Node(bus, k_name, k_path), d + 1, current))
        level = next_level
    out = []
    stack = list(reversed(order))
    while stack:
        current = stack.pop()
        entry, kids = rows[current]
        out.append(entry)
        stack.extend(reversed(kids))
    return out


class Events:
    """The program's accessibility events, as a screen reader follows them. A popup menu is a window
    of its own that the application's tree does not list: it is found only through the events it
    sends when it shows (its "showing" state) and when its items take the focus."""

    def __init__(self, bus):
        self.bus = bus
        self.seen = []            # (sender, path) of objects that reported showing or focus, newest last
        self.focused = []         # (sender, path) of objects that reported focus, in order
        self.shown = []           # (sender, path) of objects that reported showing, in order
        self.selected = []        # (sender, path) of objects that reported being selected, the last ones
        self.selected_total = 0   # how many reported being selected since the start
        # The registry starts with the session's accessibility bus: its first answers may take as long.
        for event in ("object:state-changed:showing", "object:state-changed:focused",
                      "object:state-changed:selected", "window:"):
            bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/registry", "org.a11y.atspi.Registry",
                          "RegisterEvent", GLib.Variant("(sass)", (event, [], "")), None, Gio.DBusCallFlags.NONE,
                          BUS_START_TIMEOUT_MS, None)
        self.subscription = bus.signal_subscribe(None, "org.a11y.atspi.Event.Object", "StateChanged", None, None,
                                                 Gio.DBusSignalFlags.NONE, self._state_changed)

    def _state_changed(self, connection, sender, path, interface, signal, parameters):
        kind, detail1 = parameters[0], parameters[1]
        if kind == "selected" and detail1 == 1:
            self.selected.append((sender, path))
            self.selected_total += 1
            del self.selected[:-500]
        if kind in ("showing", "focused") and detail1 == 1:
            key = (sender, path)
            (self.focused if kind == "focused" else self.shown).append(key)
            del self.focused[:-500], self.shown[:-500]
            if key in self.seen:
                self.seen.remove(key)
            self.seen.append(key)
            del self.seen[:-200]

    def pump(self):
        """Takes in the events that arrived since the last call."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def focused_nodes(self, sender=None):
        """The objects that reported taking the focus, in order (each time it did)."""
        self.pump()
        return [Node(self.bus, name, path) for name, path in self.focused if sender in (None, name)]

    def selection_mark(self):
        """A mark of the objects that reported being selected so far, for selected_since()."""
        self.pump()
        return self.selected_total

    def selected_since(self, mark, sender=None):
        """The objects that reported being selected since `mark`, in order (each time they did):
        what a screen reader says as the highlight of a list moves."""
        self.pump()
        new = self.selected[max(0, len(self.selected) - (self.selected_total - mark)):]
        return [Node(self.bus, name, path) for name, path in new if sender in (None, name)]

    def shown_nodes(self, sender=None):
        """The objects that reported showing, in order (each time they did)."""
        self.pump()
        return [Node(self.bus, name, path) for name, path in self.shown if sender in (None, name)]

    def nodes(self, sender=None):
        self.pump()
        return [Node(self.bus, name, path) for name, path in reversed(self.seen) if sender in (None, name)]
