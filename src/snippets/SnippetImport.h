#pragma once

#include "snippets/PropertyList.h"
#include "snippets/Snippet.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace larkspan {

// Snippets from other text-expansion tools' files: TextExpander group exports (property lists),
// Espanso match files (the YAML subset they use, read line by line) and CSV, TSV or plain-text
// tables. The readers never fail: what they cannot make sense of yields fewer snippets. Every
// snippet made has a new id. Stateless; any thread.
namespace SnippetImport {

constexpr qint64 maxFileBytes = 10 * 1024 * 1024;
constexpr qsizetype maxSnippets = 10000;

// The reader chosen by the name's extension ("textexpander"; "yml", "yaml"; "csv", "tsv", "txt"),
// else by the content. A property list refused for its depth or size gives no snippets and, in
// `problem` (when given), the sentence that says so.
QList<Snippet> parse(const QByteArray& bytes, const QString& fileName, QString* problem = nullptr);
QList<Snippet> textExpander(const QByteArray& bytes, QString* problem = nullptr);
// The sentence for a property list refused for its depth or size; empty for other problems.
QString refusal(PropertyList::Problem problem);
QList<Snippet> espanso(const QString& text);
QList<Snippet> csv(const QString& text);

// A file read for import, within the bounds.
struct FileResult {
    QList<Snippet> snippets;
    QString error; // a sentence for the user; empty when the file was read
};
// Reads at most maxFileBytes of `path` and parses them; a larger file, an unreadable one or more
// than maxSnippets snippets give an error and no snippets.
FileResult readFile(const QString& path);

} // namespace SnippetImport

} // namespace larkspan
