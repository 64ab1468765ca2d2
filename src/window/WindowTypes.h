#pragma once

#include "pasting/PasteStack.h"
#include "store/ClipItem.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace larkspan {

// The small value types the popover's window state is made of. Enumerations are registered with
// the meta-object system so QML reads them by name (WindowTypes.Tab.history …).
namespace WindowTypes {
Q_NAMESPACE
// Only the scoped names: several enumerations share value names (snippets, preview…).
Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

// The two tabs of the main content; the raw values are their titles.
enum class Tab { history, snippets };
Q_ENUM_NS(Tab)

// The pages the settings screen opens on, in the order it lists them.
enum class SettingsPage { general, pasting, privacy, tools, about };
Q_ENUM_NS(SettingsPage)

// The separator put between ticked entries when they are combined.
enum class Joiner { newline, blankLine, comma, space };
Q_ENUM_NS(Joiner)

// The one screen the popover shows, chosen in this order of precedence.
enum class Screen { welcome, lock, settings, help, main };
Q_ENUM_NS(Screen)

// What the content area of the main screen holds.
enum class ContentArea { snippets, compare, preview, list, empty };
Q_ENUM_NS(ContentArea)

// The slots of the main screen, top to bottom.
enum class Slot {
    header = 1,
    tabControl,
    accessNotice,
    storageNotice,
    meaningNotice,
    whatsNewCard,
    undoBar,
    proposalBar,
    snippetOffer,
    searchField,
    historyGroup,
    contentArea,
    combineBar,
    askRow,
    workingRow,
    errorLine,
    resultCard,
};
Q_ENUM_NS(Slot)

// The inside of the history group, top to bottom (present only on the History tab).
enum class GroupPart { intentBar, similarBar, collectionChips, promptBar, commandHint, severalTip };
Q_ENUM_NS(GroupPart)

// The naming prompt of the prompt bar.
enum class PromptKind { none, newCollection, rename, note };
Q_ENUM_NS(PromptKind)

// What the window asks its host to do with the popover after a key; `openRowMenu`: the selected
// row's menu, which the view opens beside the row.
enum class KeyOutcome { ignored, handled, closeWindow, openRowMenu };
Q_ENUM_NS(KeyOutcome)

} // namespace WindowTypes

// "History", "Snippets".
QString toString(WindowTypes::Tab tab);
// "New line", "Blank line", "Comma", "Space".
QString toString(WindowTypes::Joiner joiner);
// What a joiner puts between two texts.
QString separator(WindowTypes::Joiner joiner);
QString joined(const QStringList& texts, WindowTypes::Joiner joiner);

// The naming prompt shown in the prompt bar: a new collection for an entry, renaming a
// collection, or an entry's note.
struct NamePrompt {
    struct NewCollection {
        ClipItem item;
        bool operator==(const NewCollection&) const = default;
    };
    struct Rename {
        QString collection;
        bool operator==(const Rename&) const = default;
    };
    struct Note {
        ClipItem item;
        bool operator==(const Note&) const = default;
    };
    std::variant<NewCollection, Rename, Note> value;

    bool operator==(const NamePrompt&) const = default;
    WindowTypes::PromptKind kind() const;
    // The text the prompt bar starts with: empty, the collection's name, or the entry's note.
    QString initialText() const;
};

// Two entries shown side by side in the compare view.
struct ComparePair {
    ClipItem old;
    ClipItem current;
    bool operator==(const ComparePair&) const = default;
};

// A snippet draft under review: the snippet being edited and the proposal it came from.
struct SuggestedSnippet {
    QUuid snippet;
    QUuid proposal;
    bool operator==(const SuggestedSnippet&) const = default;
};

// The outcome of an action on an entry shown in the result card.
struct ActionResult {
    QString title;
    QString text;
    bool pasteable = true;
    std::optional<QString> unmasked;
    bool operator==(const ActionResult&) const = default;
};

// One release note offered on the release-note card.
struct ReleaseNote {
    QString title;
    QStringList points;
    bool operator==(const ReleaseNote&) const = default;
};

} // namespace larkspan
