/*
 * Turns the caller's snippet list into entities, picked by identifier, by search text or all of
 * them. Each result is built in one pass from front to back, which keeps the list's order, and no
 * state outlives a call.
 */
#include "shortcuts/SnippetQuery.h"

#include <QLocale>
#include <QSet>

namespace larkspan::SnippetQuery {

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimSpacesAndTabs(const QString& text)
{
    // For " \tab " begin stops at 2 and end at 4, giving "ab"; blank text makes them meet, giving
    // an empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QList<SnippetEntity> entitiesFor(const QList<Snippet>& snippets, const QList<QUuid>& ids)
{
    const QSet<QUuid> wanted(ids.cbegin(), ids.cend());
    QSet<QUuid> seen;
    QList<SnippetEntity> out;
    for (const Snippet& snippet : snippets) {
        // The set already folds repeated ids; `seen` also drops later snippets sharing an
        // identifier, so the first wins. Unknown ids add nothing.
        if (!wanted.contains(snippet.id) || seen.contains(snippet.id))
            continue;
        seen.insert(snippet.id);
        out.append(SnippetEntity::of(snippet));
    }
    return out;
}

QList<SnippetEntity> suggestedEntities(const QList<Snippet>& snippets)
{
    QList<SnippetEntity> out;
    out.reserve(snippets.size());
    for (const Snippet& snippet : snippets)
        out.append(SnippetEntity::of(snippet));
    return out;
}

QList<SnippetEntity> entitiesMatching(const QList<Snippet>& snippets, const QString& text)
{
    const QString trimmed = trimSpacesAndTabs(text);
    if (trimmed.isEmpty())
        return suggestedEntities(snippets);
    const QLocale locale;
    const QString needle = locale.toLower(trimmed);
    QList<SnippetEntity> out;
    for (const Snippet& snippet : snippets) {
        const bool inKeyword = locale.toLower(snippet.keyword).contains(needle);
        // The folder is optional, so it is tested before being read.
        const bool inFolder = snippet.folder && locale.toLower(*snippet.folder).contains(needle);
        if (inKeyword || inFolder)
            out.append(SnippetEntity::of(snippet));
    }
    return out;
}

} // namespace larkspan::SnippetQuery
