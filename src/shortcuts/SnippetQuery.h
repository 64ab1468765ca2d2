#pragma once

#include "snippets/Snippet.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace larkspan {

// A snippet as an automation sees and remembers it: its identifier, keyword and folder, never its
// text (looked up again when an intent runs).
struct SnippetEntity {
    QUuid id;
    QString keyword;
    std::optional<QString> folder;

    bool operator==(const SnippetEntity&) const = default;

    static SnippetEntity of(const Snippet& snippet) { return {snippet.id, snippet.keyword, snippet.folder}; }
};

// Finding snippets for automations, over the snippet store's list in stored order. Checking the
// lock is the caller's part.
namespace SnippetQuery {

// The entities whose identifier is among `ids`, in stored order, each once.
QList<SnippetEntity> entitiesFor(const QList<Snippet>& snippets, const QList<QUuid>& ids);
QList<SnippetEntity> suggestedEntities(const QList<Snippet>& snippets);
// Spaces and tabs (not line breaks) are trimmed; nothing left gives every snippet. Otherwise the
// snippets whose keyword or folder contains the text, ignoring letter case by the user's locale.
QList<SnippetEntity> entitiesMatching(const QList<Snippet>& snippets, const QString& text);

} // namespace SnippetQuery

} // namespace larkspan
