#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace larkspan {

// One row of the shortcut help (and of a command hint): what it is, the keys, a sentence about
// the current state, and the control that changes that state on the spot.
struct HelpRow {
    enum class Kind { windowNumbers, quickPaste, pasteStack, screenshot, open, typeTab, accessibility };
    enum class ControlType { none, toggle, button };
    struct Control {
        ControlType type = ControlType::none;
        bool on = false; // toggle: its state when the row was made
        QString title;   // button: its title
        bool operator==(const Control&) const = default;
        static Control none() { return {}; }
        static Control toggle(bool on) { return {ControlType::toggle, on, {}}; }
        static Control button(QString title) { return {ControlType::button, false, std::move(title)}; }
    };

    Kind kind = Kind::windowNumbers;
    QString title;
    QString keys;
    QString detail;
    Control control;
    bool operator==(const HelpRow&) const = default;
};

QString toString(HelpRow::Kind kind); // "windowNumbers", …

namespace ShortcutsHelp {

// A snapshot of the chosen keys and of the paste stack, as the help shows them.
struct Inputs {
    QString openKeys;           // "Ctrl+Alt+V"
    QString screenshotKeys;     // "Ctrl+Alt+Shift+T"
    QString stackKeys;          // "Ctrl+Alt+B"
    QString quickPasteModifier; // "Ctrl+Alt"
    bool quickPasteOn = false;
    bool stackActive = false;
    int stackQueued = 0;
    // Synthetic key presses reach other applications (XTest works on this display).
    bool canSendKeys = true;
    // The screen-text capture exists in this build.
    bool canCaptureScreen = false;
    bool operator==(const Inputs&) const = default;
};

QList<HelpRow> rows(const Inputs& inputs);
QString pasteStackDetail(const Inputs& inputs);
QString footer();

// The command hints shown while typing in the search field.
enum class Hint { pasteStack, quickPaste, screenshot, overview };
const QList<std::pair<Hint, QList<QString>>>& hintWords();
// The hint the search text points at, if any.
std::optional<Hint> hint(const QString& searchText);
// The help row a hint shows; none for the overview.
std::optional<HelpRow> row(Hint hint, const Inputs& inputs);

} // namespace ShortcutsHelp

} // namespace larkspan
