/*
 * Holds the edited copy of one snippet: setters store a differing value and emit changed(),
 * problem() is worked out afresh from the copy at each call, and save() emits the copy only while
 * that is empty.
 */
#include "snippets/SnippetEditor.h"

#include "snippets/Graphemes.h"

namespace larkspan {

SnippetEditor::SnippetEditor(const Snippet& snippet, std::function<bool(const QString&)> isTaken, QObject* parent)
    : QObject(parent), m_snippet(snippet), m_folderText(snippet.folder.value_or(QString())),
      m_isTaken(std::move(isTaken))
{ }

QString SnippetEditor::problem() const
{
    // The first broken rule wins, so isTaken is asked only about a keyword that is long enough and
    // has no spaces.
    const QString& keyword = m_snippet.keyword;
    if (Graphemes::count(keyword) < 2)
        return QStringLiteral("Keyword needs at least 2 characters.");
    for (char32_t c : keyword.toUcs4()) {
        if (QChar::isSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029)
            return QStringLiteral("Keyword can't contain spaces.");
    }
    if (m_isTaken && m_isTaken(keyword))
        return QStringLiteral("Another snippet already uses that keyword.");
    if (m_snippet.text.isEmpty())
        return QStringLiteral("Add the text to insert.");
    return {};
}

void SnippetEditor::setKeyword(const QString& keyword)
{
    if (keyword == m_snippet.keyword)
        return;
    m_snippet.keyword = keyword;
    Q_EMIT changed();
}

void SnippetEditor::setFolderText(const QString& folder)
{
    // Compared as typed: going from "" to " " leaves the folder unset but still changes
    // folderText.
    if (folder == m_folderText)
        return;
    m_folderText = folder;
    // Starting true makes empty text mean no folder too; " a" is not blank and keeps its space.
    bool blank = true;
    for (QChar c : folder)
        blank = blank && (c == u' ' || c == u'\t');
    // Kept as typed, so that spaces between words survive typing.
    m_snippet.folder = blank ? std::nullopt : std::optional<QString>(folder);
    Q_EMIT changed();
}

void SnippetEditor::setText(const QString& text)
{
    if (text == m_snippet.text)
        return;
    m_snippet.text = text;
    Q_EMIT changed();
}

void SnippetEditor::save()
{
    if (canSave())
        Q_EMIT saved(m_snippet);
}

void SnippetEditor::cancel()
{
    Q_EMIT cancelled();
}

} // namespace larkspan
