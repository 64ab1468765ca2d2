#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace larkspan {

// A short plain-text record of things that went wrong or came right again: at most the last 50
// lines, each "<ISO 8601 time> <message>", never the same message twice in a row, kept in the
// file the program names ("events.log" (0600) in the application folder; none in demonstration
// mode, and tests keep theirs in memory). Messages are status sentences, never clipboard content.
// record() and recent() may be called from any thread.
class EventLog {
public:
    static constexpr int maxLines = 50;
    static constexpr int timePrefixLength = 21; // "2026-05-04T09:15:02Z "

    // A log over `file` (memory only when absent) that starts with the file's last 50 lines.
    explicit EventLog(std::optional<QString> file);

    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Adds one line unless it would repeat the last one, and rewrites the file. Line breaks are
    // removed from the message.
    void record(const QString& message, const QDateTime& at = QDateTime::currentDateTimeUtc());

    // The last `count` lines (all when there are fewer), oldest first.
    QStringList recent(int count) const;

    std::optional<QString> file() const { return m_file; }

    // The message with every line-break character removed.
    static QString withoutLineBreaks(const QString& message);

private:
    std::optional<QString> m_file;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace larkspan
