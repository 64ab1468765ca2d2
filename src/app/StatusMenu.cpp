/*
 * Works out what the tray icon and its menu show, from nothing but the state passed in. icon picks
 * the symbol and the text beside it; rows builds the menu from top to bottom out of item and
 * separator, with keyHint for the shortcuts and pauseChoices for the pause submenu. Nothing is
 * carried out here: a row other than a separator has an id, and some have a value, by which the
 * receiver of the rows can tell what was chosen.
 */
#include "app/StatusMenu.h"

#include <QHash>

namespace larkspan {

namespace {

using Row = StatusItem::Row;

// Sets only these three fields; rows changes kind, value, hint and check mark afterwards where a
// row needs them.
Row item(const QString& id, const QString& title, const QString& symbol)
{
    Row row;
    row.id = id;
    row.title = title;
    row.symbol = symbol;
    return row;
}

Row separator()
{
    Row row;
    row.kind = Row::Kind::separator;
    return row;
}

// Key names of one character that are symbols for named keys, as key sequence names.
QString keySequenceName(const QString& name)
{
    // Built once, at the first call. A name not in the table comes back unchanged: "↩" becomes
    // "Return", while "K" stays "K".
    static const QHash<QString, QString> named = {
        {QStringLiteral("↩"), QStringLiteral("Return")},    {QStringLiteral("⇥"), QStringLiteral("Tab")},
        {QStringLiteral("⌫"), QStringLiteral("Backspace")}, {QStringLiteral("⎋"), QStringLiteral("Esc")},
        {QStringLiteral("←"), QStringLiteral("Left")},      {QStringLiteral("→"), QStringLiteral("Right")},
        {QStringLiteral("↑"), QStringLiteral("Up")},        {QStringLiteral("↓"), QStringLiteral("Down")},
    };
    return named.value(name, name);
}

} // namespace

// The list is made at the first call and lives until the program ends, so the reference stays
// valid. Lengths are in seconds, 900 for 15 minutes; no value means a pause without an end.
const QList<StatusMenu::PauseChoice>& StatusMenu::pauseChoices()
{
    static const QList<PauseChoice> choices = {
        {QStringLiteral("For 5 Minutes"), 300.0},
        {QStringLiteral("For 15 Minutes"), 900.0},
        {QStringLiteral("For 1 Hour"), 3600.0},
        {QStringLiteral("Until I Resume"), std::nullopt},
    };
    return choices;
}

StatusMenu::Icon StatusMenu::icon(const IconState& state)
{
    Icon icon;
    // A hidden icon still gets its symbol and title, so they are right whatever the receiver does
    // with them.
    icon.visible = !state.hideIcon;
    if (state.reading)
        icon.symbol = QStringLiteral("text.viewfinder");
    else if (state.paused)
        icon.symbol = QStringLiteral("pause.circle");
    else
        icon.symbol = state.menuBarSymbol;

    // The first case that holds wins: reading, then the stack, then the history count. With 3
    // entries queued and 120 in the history, an active stack shows " 3" even when showCount is on.
    // While reading, countKind keeps its default, as the title is no number.
    if (state.reading)
        icon.title = state.readingSlow ? QStringLiteral(" Still reading…") : QStringLiteral(" Reading…");
    else if (state.stackActive) {
        icon.title = QStringLiteral(" ") + QString::number(state.stackCount);
        icon.countKind = StatusItem::CountKind::stack;
    } else if (state.showCount) {
        icon.title = QStringLiteral(" ") + QString::number(state.historyCount);
        icon.countKind = StatusItem::CountKind::history;
    }
    return icon;
}

QString StatusMenu::keyHint(const Shortcut& shortcut)
{
    const QString name = Shortcut::keyName(shortcut.keyCode);
    // Only names of one character get a hint: one UTF-16 unit, or two when they form a surrogate
    // pair. A name such as "F5" has two units but no surrogate, so it gives an empty hint.
    if (name.size() != 1 && !(name.size() == 2 && name.at(0).isHighSurrogate()))
        return {};
    // The order is fixed, whatever the order of the flags: Control and Shift with "↩" give
    // "Ctrl+Shift+Return".
    QStringList parts;
    if (shortcut.modifiers & Shortcut::Control)
        parts << QStringLiteral("Ctrl");
    if (shortcut.modifiers & Shortcut::Option)
        parts << QStringLiteral("Alt");
    if (shortcut.modifiers & Shortcut::Shift)
        parts << QStringLiteral("Shift");
    if (shortcut.modifiers & Shortcut::Command)
        parts << QStringLiteral("Meta");
    parts << keySequenceName(name);
    return parts.join(QLatin1Char('+'));
}

// The order of the appends is the order in the menu. The locale is used only for the time at which
// a pause ends.
QList<StatusItem::Row> StatusMenu::rows(const State& state, const QLocale& locale)
{
    QList<Row> rows;
    rows << item(QStringLiteral("open"), QStringLiteral("Open Larkspan"), QStringLiteral("doc.on.clipboard"));

    Row screen =
        item(QStringLiteral("screenText"), QStringLiteral("Screenshot to Text"), QStringLiteral("text.viewfinder"));
    screen.keyHint = keyHint(state.screenTextShortcut);
    rows << screen;

    Row stack = item(QStringLiteral("toggleStack"),
                     state.stackActive ? QStringLiteral("Stop Paste Stack (%1 queued)").arg(state.stackCount)
                                       : QStringLiteral("Start Paste Stack"),
                     QStringLiteral("square.stack.3d.up"));
    stack.keyHint = keyHint(state.pasteStackShortcut);
    rows << stack;

    // While an unlock is needed the titles must not show, as they are text from the history. With
    // no entries the submenu is left out rather than shown empty.
    if (!state.needsUnlock && !state.recent.isEmpty()) {
        Row recent = item(QStringLiteral("recent"), QStringLiteral("Recent"), QStringLiteral("clock.arrow.circlepath"));
        recent.kind = Row::Kind::submenu;
        for (const MenuRecent::Entry& entry : state.recent) {
            // These rows share one id; the entry's UUID in `value` tells them apart.
            Row row = item(QStringLiteral("copyRecent"), entry.title, QString());
            row.value = entry.id;
            recent.children << row;
        }
        rows << recent;
    }
    rows << separator();

    // Either the resume row or the pause submenu, never both.
    if (state.paused) {
        // A pause with an end names it in local time, as in "Resume Recording (until 14:30)"; one
        // without an end keeps the plain title.
        QString title = QStringLiteral("Resume Recording");
        if (state.pausedUntil)
            title += QStringLiteral(" (until ")
                     + locale.toString(state.pausedUntil->toLocalTime().time(), QLocale::ShortFormat)
                     + QStringLiteral(")");
        rows << item(QStringLiteral("resume"), title, QStringLiteral("play.circle"));
    } else {
        Row pause = item(QStringLiteral("pause"), QStringLiteral("Pause Recording"), QStringLiteral("pause.circle"));
        pause.kind = Row::Kind::submenu;
        for (const PauseChoice& choice : pauseChoices()) {
            Row row = item(QStringLiteral("pauseFor"), choice.title, QString());
            // "Until I Resume" leaves the value unset, which sets it apart from the timed rows;
            // "For 5 Minutes" carries 300.
            if (choice.seconds)
                row.value = *choice.seconds;
            pause.children << row;
        }
        rows << pause;
    }
    if (state.undoTitle)
        rows << item(QStringLiteral("undo"), QStringLiteral("Undo: ") + *state.undoTitle,
                     QStringLiteral("arrow.uturn.backward"));
    rows << item(QStringLiteral("clearClipboard"), QStringLiteral("Clear Clipboard"), QStringLiteral("eraser"));
    rows << item(QStringLiteral("clearHistory"), QStringLiteral("Clear History…"), QStringLiteral("trash"));
    rows << separator();

    Row login = item(QStringLiteral("toggleLogin"), QStringLiteral("Launch at Login"), QStringLiteral("power"));
    login.checkable = true;
    login.checked = state.launchAtLogin;
    rows << login;
    Row updates =
        item(QStringLiteral("checkUpdates"), QStringLiteral("Check for Updates…"), QStringLiteral("arrow.down.circle"));
    // Greyed out rather than left out, so the rows below keep their places.
    updates.enabled = state.updatesAvailable;
    rows << updates;
    rows << item(QStringLiteral("help"), QStringLiteral("Shortcuts & Tips…"), QStringLiteral("questionmark.circle"));
    rows << item(QStringLiteral("settings"), QStringLiteral("Settings…"), QStringLiteral("gearshape"));
    rows << separator();
    rows << item(QStringLiteral("quit"), QStringLiteral("Quit Larkspan"), QStringLiteral("xmark.circle"));
    return rows;
}

} // namespace larkspan
