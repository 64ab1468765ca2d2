#pragma once

#include "snippets/Snippet.h"
#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace larkspan {

class AppSettings;
class EventLog;
class Vault;

// Which history entry was pasted into which application and when (the last 60 days, at most 2000
// pastes), and the entries whose snippet offer was answered; kept in "paste-stats.bin" in the
// application folder, sealed when a vault is given. Main thread only.
class PasteStats : public QObject {
    Q_OBJECT

public:
    struct Event {
        QUuid id;    // the pasted entry
        QString app; // identity of the application that received it
        QDateTime date;
        bool operator==(const Event&) const = default;
    };

    static constexpr qint64 maxAgeSeconds = 60LL * 86400;
    static constexpr int maxEvents = 2000;
    static inline const QString fileName = QStringLiteral("paste-stats.bin");

    // Files set aside are recorded in `log` (none: not recorded).
    explicit PasteStats(EventLog* log = nullptr, QObject* parent = nullptr) : QObject(parent), m_log(log) { }

    const QList<Event>& events() const { return m_events; }
    const QSet<QUuid>& dismissedOffers() const { return m_dismissed; }
    std::optional<QString> directory() const { return m_directory; }
    QString filePath() const;

    // Sets the folder and vault and loads the file. A sealed file the vault cannot open is renamed
    // with ".unreadable" appended; a file that decodes in neither form is set aside as damaged; in
    // both cases the statistics start empty.
    void configure(const QString& directory, const Vault* vault);
    // Records one paste, drops pastes older than 60 days before `now` and the oldest beyond 2000,
    // and saves.
    void record(const QUuid& id, const QString& app, const QDateTime& now);
    // Forgets pastes and answered offers of entries not in `ids`; saves only when something went.
    void prune(const QSet<QUuid>& ids);
    // Forgets everything and deletes the file.
    void clear();
    // Forgets everything each time suggestForApp is turned off in `settings`, even when it already was off.
    void followSettings(const AppSettings& settings);
    // Remembers that the entry's snippet offer was answered, and saves.
    void dismissOffer(const QUuid& id);

    // The history entry with an id (the first with it), or none when it left the history.
    using Lookup = std::function<std::optional<ClipItem>(const QUuid&)>;
    // A lookup over a plain list of entries.
    static Lookup lookupIn(const QList<ClipItem>& items);

    // The entries pasted at least twice into `app`, best first, at most `limit`: each paste there
    // adds exp(-age in days / 14) (a paste dated after `now` counts as now); equal scores put the
    // later last paste first. Secrets, pictures, files, empty texts and entries no longer in the
    // history are left out. Empty without an application.
    QList<ClipItem> suggestions(const std::optional<QString>& app, const Lookup& items, int limit,
                                const QDateTime& now) const;
    // The entry to offer as a snippet: pasted 3 or more times (into any application) in the 30
    // days before `now`, its offer never answered, a plain text whose trimmed form has 10 to 1000
    // characters and is no snippet's trimmed text; the most pasted, then the newest. None when no
    // entry qualifies.
    std::optional<ClipItem> snippetOffer(const Lookup& items, const QList<Snippet>& snippets,
                                         const QDateTime& now) const;
    // How often the entry was pasted (anywhere) at or after `now` minus `days` days.
    int pasteCount(const QUuid& id, int days, const QDateTime& now) const;

    static constexpr qint64 offerWindowSeconds = 30LL * 86400;
    static constexpr int offerMinimumPastes = 3;
    static constexpr int offerMinimumLength = 10;
    static constexpr int offerMaximumLength = 1000;

    // The file's JSON form, and its reading (the current object form, or the older bare list of
    // events, which leaves `dismissed` absent). Nothing when neither form decodes.
    struct Stored {
        QList<Event> events;
        std::optional<QList<QUuid>> dismissed;
    };
    static QByteArray encode(const QList<Event>& events, const QSet<QUuid>& dismissed);
    static std::optional<Stored> decode(const QByteArray& json);

Q_SIGNALS:
    void changed();

private:
    EventLog* m_log;
    void save();
    void load();

    QList<Event> m_events;
    QSet<QUuid> m_dismissed;
    std::optional<QString> m_directory;
    const Vault* m_vault = nullptr;
};

} // namespace larkspan
