/*
 * Builds the texts of the shortcuts help and decides when a search text should bring up one of
 * them. rows() makes the full list from the current inputs, hint() maps typed words to a topic,
 * and row() joins the two by picking the topic's row out of rows(). No state is kept between calls
 * except the constant word table, so a caller asks again when the inputs change.
 */
#include "window/ShortcutsHelp.h"

#include "base/TextUnits.h"

#include <QObject>

namespace larkspan {

// The switch has no default, so compilers can warn when a new kind lacks a name; a value outside
// the enum gives an empty string.
QString toString(HelpRow::Kind kind)
{
    switch (kind) {
    case HelpRow::Kind::windowNumbers: return QStringLiteral("windowNumbers");
    case HelpRow::Kind::quickPaste: return QStringLiteral("quickPaste");
    case HelpRow::Kind::pasteStack: return QStringLiteral("pasteStack");
    case HelpRow::Kind::screenshot: return QStringLiteral("screenshot");
    case HelpRow::Kind::open: return QStringLiteral("open");
    case HelpRow::Kind::typeTab: return QStringLiteral("typeTab");
    case HelpRow::Kind::accessibility: return QStringLiteral("accessibility");
    }
    return {};
}

namespace ShortcutsHelp {

// Three states, tested from the narrowest: running with entries waiting, running but empty, and
// off. A queue count counts for nothing while the stack is off.
QString pasteStackDetail(const Inputs& in)
{
    const QString& s = in.stackKeys;
    // Each arg() call fills the lowest-numbered marker left, so the count has to come before the
    // keys: 3 and Ctrl+Alt+V give "On, 3 waiting. Press Ctrl+Alt+V to paste the next one".
    if (in.stackActive && in.stackQueued > 0)
        return QObject::tr("On, %1 waiting. Press %2 to paste the next one, oldest first.").arg(in.stackQueued).arg(s);
    if (in.stackActive)
        return QObject::tr("On. Copy things in the order you want them, then press %1 to paste them one at a time.")
            .arg(s);
    return QObject::tr("Paste several things in order. Start it, copy what you need (or click entries in this "
                       "window), then press %1 for each paste. To paste them all at once instead, tick several "
                       "entries and use Combine, or drag them out together.")
        .arg(s);
}

// The order here is the order of the returned list. Six rows are there whatever the inputs; a
// seventh follows when keys cannot be sent.
QList<HelpRow> rows(const Inputs& in)
{
    const QString m = in.quickPasteModifier;
    QList<HelpRow> out;
    out << HelpRow{HelpRow::Kind::windowNumbers, QObject::tr("Paste by number"), QStringLiteral("Ctrl+1\u20139"),
                   QObject::tr("While this window is open, Ctrl and a number pastes that entry. Other apps may use "
                               "these keys for something else, such as switching tabs."),
                   HelpRow::Control::none()};
    // The modifier goes into both the keys and the detail: Alt gives "Alt+1–9" and "Alt+3". The
    // detail and the toggle read the same flag, so they cannot disagree.
    out << HelpRow{
        HelpRow::Kind::quickPaste, QObject::tr("Paste by number in any app"), m + QStringLiteral("+1\u20139"),
        in.quickPasteOn ? QObject::tr("On. Press %1+3 in any app to paste item 3 without opening the window.").arg(m)
                        : QObject::tr("Off. Turn it on to paste item 3 from any app with %1+3.").arg(m),
        HelpRow::Control::toggle(in.quickPasteOn)};
    out << HelpRow{HelpRow::Kind::pasteStack, QObject::tr("Paste stack"), in.stackKeys, pasteStackDetail(in),
                   HelpRow::Control::button(in.stackActive ? QObject::tr("Stop") : QObject::tr("Start"))};
    // Where the screen cannot be captured the row stays and only its button goes, so row() still
    // finds it for Hint::screenshot.
    out << HelpRow{HelpRow::Kind::screenshot, QObject::tr("Screenshot to text"), in.screenshotKeys,
                   QObject::tr("Drag over anything on screen, even text you cannot select, and the text is copied."),
                   in.canCaptureScreen ? HelpRow::Control::button(QObject::tr("Capture")) : HelpRow::Control::none()};
    out << HelpRow{HelpRow::Kind::open, QObject::tr("Open Larkspan"), in.openKeys,
                   QObject::tr("From any app. Type to search and press Return to paste."), HelpRow::Control::none()};
    // Tab moves on in every field of the window, the text of a snippet and an entry being edited
    // included, so that the buttons after them are reached from the keyboard.
    out << HelpRow{HelpRow::Kind::typeTab, QObject::tr("Type a tab"), QStringLiteral("Ctrl+Tab"),
                   QObject::tr("In a snippet's text or an entry you edit, Tab moves on to the next control and "
                               "Ctrl+Tab types a tab."),
                   HelpRow::Control::none()};
    if (!in.canSendKeys) {
        // There is no permission to ask for on X11: synthetic keys either work or the display
        // lacks the XTest extension, which nothing in this program can change.
        out << HelpRow{HelpRow::Kind::accessibility, QObject::tr("Pasting for you is not available"), QString(),
                       QObject::tr("This display does not accept synthetic key presses (the XTest extension is "
                                   "missing), so Larkspan copies the entry and you press Ctrl+V yourself."),
                       HelpRow::Control::none()};
    }
    return out;
}

QString footer()
{
    return QObject::tr("Right-click an entry for Paste as…, Find similar, Type it out and more. Right-click the tray "
                       "icon to pause recording or start the paste stack.");
}

// The words must be in lower case, because hint() lowers the query and compares case-sensitively.
// The order of the topics is their priority, as hint() returns the first match. The table is built
// on the first call and lives until the program ends, so the returned reference stays valid.
const QList<std::pair<Hint, QList<QString>>>& hintWords()
{
    static const QList<std::pair<Hint, QList<QString>>> words = {
        {Hint::pasteStack,
         {QStringLiteral("paste stack"), QStringLiteral("stack"), QStringLiteral("sequential paste"),
          QStringLiteral("paste in order"), QStringLiteral("paste several"), QStringLiteral("paste multiple"),
          QStringLiteral("several"), QStringLiteral("multiple"), QStringLiteral("serial"), QStringLiteral("sequence"),
          QStringLiteral("in order"), QStringLiteral("one after another"), QStringLiteral("combine")}},
        {Hint::quickPaste,
         {QStringLiteral("quick paste"), QStringLiteral("paste by number"), QStringLiteral("paste number")}},
        {Hint::screenshot,
         {QStringLiteral("screenshot to text"), QStringLiteral("screenshot"), QStringLiteral("screen text")}},
        {Hint::overview,
         {QStringLiteral("shortcuts"), QStringLiteral("shortcut"), QStringLiteral("hotkeys"), QStringLiteral("hotkey"),
          QStringLiteral("tips"), QStringLiteral("help")}},
    };
    return words;
}

// Finds the topic one of whose words begins with the typed text. The text may be shorter than the
// word but not longer: "stac" finds the paste stack, "stacks" finds nothing.
std::optional<Hint> hint(const QString& searchText)
{
    const QString q = searchText.trimmed().toLower();
    // Up to three characters give no hint: "tip" is too short, "tips" leads to the overview. This
    // also covers an empty search, since every word starts with an empty string.
    if (TextUnits::graphemeCount(q) <= 3)
        return std::nullopt;
    const bool queryHasBlank = q.contains(u' ');
    for (const auto& [h, words] : hintWords()) {
        for (const QString& w : words) {
            // Phrases count only once the query has a blank inside; one at the end was trimmed
            // away. So "paste" gives nothing, although several phrases start with it, while "paste
            // n" matches "paste number" and gives quickPaste. "sequ" passes over "sequential
            // paste" and matches "sequence".
            if (w.startsWith(q) && (!w.contains(u' ') || queryHasBlank))
                return h;
        }
    }
    return std::nullopt;
}

// Gives the help row that belongs to a hint, with texts and control for the current inputs.
std::optional<HelpRow> row(Hint hint, const Inputs& inputs)
{
    HelpRow::Kind kind = HelpRow::Kind::pasteStack;
    switch (hint) {
    case Hint::pasteStack: kind = HelpRow::Kind::pasteStack; break;
    case Hint::quickPaste: kind = HelpRow::Kind::quickPaste; break;
    case Hint::screenshot: kind = HelpRow::Kind::screenshot; break;
    // The overview stands for no single row, so the caller has to handle an empty result.
    case Hint::overview: return std::nullopt;
    }
    // rows() includes these three kinds whatever the inputs are, so a hint other than the overview
    // gets its row. A kind that rows() leaves out at times, as it does accessibility, would end in
    // the empty result below.
    for (const HelpRow& r : rows(inputs)) {
        if (r.kind == kind)
            return r;
    }
    return std::nullopt;
}

} // namespace ShortcutsHelp

} // namespace larkspan
