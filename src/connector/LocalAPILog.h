#pragma once

#include "base/Clock.h"
#include "base/SerialQueue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace larkspan {

class Vault;

// What AI tools did through the local connector: one line per answered or refused request and per
// decided proposal, newest first, at most 200 lines, saved to "api-log.json" after changes (sealed
// when a vault is given). Changes within `saveDelay` are written together, and the encoding,
// sealing and writing run on a background queue, so a burst of requests costs the main thread
// nothing but the list itself. Main thread only.
class LocalAPILog : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY entriesChanged)

public:
    static constexpr int kMaxEntries = 200;
    // Logged methods are cut to this many characters, whoever calls record().
    static constexpr int kMaxMethodCharacters = 40;
    static constexpr int kMaxToolCharacters = 60;

    struct Entry {
        QUuid id;
        QDateTime date;
        QString tool;
        QString method;
        QString outcome;

        bool operator==(const Entry&) const = default;

        // Keys "id", "date" (seconds since 1 January 2001), "tool", "method", "outcome".
        QJsonObject toJson() const;
        // All five keys are required.
        static std::optional<Entry> fromJson(const QJsonValue& value);
    };

    // Loads the saved list from `file` (empty path: in memory only), sealed with `vault` when one
    // is given (the program passes AppPaths::apiLogFile() and its vault). Never fails.
    explicit LocalAPILog(const QString& file, const Vault* vault, QObject* parent = nullptr);
    ~LocalAPILog() override; // writes what is pending

    // Seconds a change waits for others before the list is written (0: written at once).
    double saveDelay = 0;

    const QList<Entry>& entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    QString file() const { return m_file; }

    void record(const QString& tool, const QString& method, const QString& outcome, const QDateTime& date);
    void clear();
    // Writes pending changes now and waits until every write has reached the file.
    void flush();

Q_SIGNALS:
    void entriesChanged();

private:
    void load();
    void moveAside();
    void save();
    void writeNow();

    QList<Entry> m_entries;
    QString m_file;
    const Vault* m_vault = nullptr;
    // An unreadable file could not be moved aside: it is never written over.
    bool m_keepOffFile = false;
    TimerHandle m_saveTimer;
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace larkspan
