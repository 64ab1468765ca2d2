#pragma once

#include "app/UpdateManager.h"

#include <QByteArray>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace larkspan {

class EventLog;

// Checks a signed update feed. The feed is a JSON object {"payload": base64, "signature": base64}:
// the signature is Ed25519 over the payload's bytes, made with the key whose public half the build
// names; the payload is a JSON object {"version": "1.2.0", "url": "https://…", "notes": "…"}.
// Only an HTTPS feed (or a local file) is read, at most 1 MB, and nothing is offered unless the
// signature verifies. The checker only tells that a newer version exists: it never downloads or
// runs anything. Its switch and the last check date are kept in a small settings file. The feed is
// fetched by the network module (liblarkspan-network.so), opened by the first check.
class FeedUpdater : public Updater {
    Q_OBJECT

public:
    struct Offer {
        QString version;
        QUrl url;
        QString notes;
        bool operator==(const Offer&) const = default;
    };

    enum class Outcome { upToDate, updateAvailable, failed };

    static constexpr qint64 maxFeedBytes = 1'000'000;
    static constexpr int timeoutMs = 30'000;
    static constexpr qint64 automaticIntervalMs = 24LL * 3600 * 1000;

    // `publicKey`: base64 of the 32 raw Ed25519 key bytes, or a PEM public key.
    // A failed check is recorded in `log` (none: not recorded).
    FeedUpdater(QUrl feed, const QString& publicKey, QString statePath, Clock& clock = Clock::system(),
                EventLog* log = nullptr, QObject* parent = nullptr);
    ~FeedUpdater() override;

    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override;
    std::optional<QDateTime> lastUpdateCheckDate() const override { return m_lastCheck; }
    void checkForUpdates() override;

    // The result of reading a feed document: an offer, nothing when it is not newer than
    // `currentVersion`, or an error sentence.
    struct Reading {
        Outcome outcome = Outcome::failed;
        std::optional<Offer> offer;
        QString error;
    };
    static Reading read(const QByteArray& document, const QByteArray& rawPublicKey, const QString& currentVersion);
    // The raw 32 bytes of a base64 or PEM Ed25519 public key; empty when it is not one.
    static QByteArray rawPublicKey(const QString& text);

    std::optional<Offer> offer() const { return m_offer; }
    QString lastError() const { return m_lastError; }
    bool isChecking() const { return m_download != nullptr; }

Q_SIGNALS:
    void checkFinished(larkspan::FeedUpdater::Outcome outcome);

private:
    void finish(const Reading& reading);
    void scheduleAutomatic();
    void saveState() const;

    QUrl m_feed;
    QByteArray m_key;
    QString m_statePath;
    EventLog* m_log;
    Clock& m_clock;
    QPointer<QObject> m_download; // the fetch under way (modules/NetworkModule.h)
    bool m_automatic = false;
    std::optional<QDateTime> m_lastCheck;
    std::optional<Offer> m_offer;
    QString m_lastError;
    TimerHandle m_timer;
};

// Makes FeedUpdaters that keep their state in one file.
class FeedUpdaterFactory final : public UpdaterFactory {
public:
    // `log` (may be null) and `clock` must outlive the checkers.
    FeedUpdaterFactory(QString statePath, Clock& clock, EventLog* log)
        : m_statePath(std::move(statePath)), m_clock(clock), m_log(log)
    { }
    std::unique_ptr<Updater> makeUpdater(const QUrl& feed, const QString& publicKey) override
    {
        return std::make_unique<FeedUpdater>(feed, publicKey, m_statePath, m_clock, m_log);
    }

private:
    QString m_statePath;
    Clock& m_clock;
    EventLog* m_log;
};

} // namespace larkspan
