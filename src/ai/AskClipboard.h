#pragma once

#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace larkspan {

// Reads what the user typed into the search field as a question about the history or a command
// on recent entries, and writes the text that goes to the model: a numbered, dated digest of
// entries within a size budget, then the question or the instruction. Stateless; any thread.
namespace AskClipboard {

struct Request {
    enum class Kind { question, command };
    Kind kind = Kind::question;
    QString instruction;      // a command's text, trimmed, letters as typed
    std::optional<int> count; // a command's "last N", 1 to 10

    bool operator==(const Request&) const = default;
};

constexpr qsizetype budget = 6000;
constexpr qsizetype perItem = 600;
constexpr int maxCount = 10;

bool isQuestion(const QString& typed);
std::optional<Request> request(const QString& typed);

// Not a secret, a picture or files, and some text after trimming.
bool isUsable(const ClipItem& item);

// "Mar 5" in the year of `now`, "Mar 5, 2024" otherwise, in the locale's own form.
QString shortDate(const QDateTime& date, const QDateTime& now, const QLocale& locale = QLocale::system());

// "[1] (Mar 5) text" lines of the usable entries, joined by blank lines, stopping at the first
// that would pass the budget; texts over `perItem` characters are cut and end in "…". Counts are
// user-perceived characters; the separators are not counted.
QString context(const QList<ClipItem>& items, qsizetype budget, qsizetype perItem,
                const QDateTime& now = QDateTime::currentDateTime(), const QLocale& locale = QLocale::system());

// The relevant entries first, then the rest of the history; nothing when no entry is usable.
std::optional<QString> prompt(const QString& question, const QList<ClipItem>& items, const QList<ClipItem>& relevant,
                              const QDateTime& now = QDateTime::currentDateTime(),
                              const QLocale& locale = QLocale::system());

// Without a count the first usable entry's text as stored; with one a digest of the first
// `count` usable entries. Nothing when no entry is usable.
std::optional<QString> commandPrompt(const QString& instruction, const QList<ClipItem>& items, std::optional<int> count,
                                     const QDateTime& now = QDateTime::currentDateTime(),
                                     const QLocale& locale = QLocale::system());

} // namespace AskClipboard

} // namespace larkspan
