/*
 * Turns the window's small enumerations into the texts they stand for, and reads a naming prompt's
 * kind and starting text out of its variant. Combining texts goes through the same separator
 * lookup, so a joiner's characters are set in one place.
 */
#include "window/WindowTypes.h"

namespace larkspan {

QString toString(WindowTypes::Tab tab)
{
    switch (tab) {
    case WindowTypes::Tab::history: return QStringLiteral("History");
    case WindowTypes::Tab::snippets: return QStringLiteral("Snippets");
    }
    // Reached only by a value outside the enumerators; the result is then a null string.
    return {};
}

QString toString(WindowTypes::Joiner joiner)
{
    switch (joiner) {
    case WindowTypes::Joiner::newline: return QStringLiteral("New line");
    case WindowTypes::Joiner::blankLine: return QStringLiteral("Blank line");
    case WindowTypes::Joiner::comma: return QStringLiteral("Comma");
    case WindowTypes::Joiner::space: return QStringLiteral("Space");
    }
    return {};
}

QString separator(WindowTypes::Joiner joiner)
{
    switch (joiner) {
    case WindowTypes::Joiner::newline: return QStringLiteral("\n");
    case WindowTypes::Joiner::blankLine: return QStringLiteral("\n\n");
    case WindowTypes::Joiner::comma: return QStringLiteral(", ");
    case WindowTypes::Joiner::space: return QStringLiteral(" ");
    }
    return {};
}

// Separators go only between texts: "a" and "b" with comma give "a, b", a single text comes back
// unchanged, and an empty list gives an empty string.
QString joined(const QStringList& texts, WindowTypes::Joiner joiner)
{
    return texts.join(separator(joiner));
}

WindowTypes::PromptKind NamePrompt::kind() const
{
    // The cases follow the order of the variant's alternatives in NamePrompt, so reordering those
    // means changing the numbers here.
    switch (value.index()) {
    case 0: return WindowTypes::PromptKind::newCollection;
    case 1: return WindowTypes::PromptKind::rename;
    default: return WindowTypes::PromptKind::note;
    }
}

QString NamePrompt::initialText() const
{
    if (const auto* rename = std::get_if<Rename>(&value))
        return rename->collection;
    // An entry without a note starts the prompt empty.
    if (const auto* note = std::get_if<Note>(&value))
        return note->item.note().value_or(QString());
    return {};
}

} // namespace larkspan
