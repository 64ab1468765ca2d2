#pragma once

#include "privacy/Finding.h"
#include "base/Clock.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <mutex>

class QObject;

namespace larkspan {

class AppSettings;

// The remembered pairs of private value and placeholder ("[EMAIL_1]") behind Safe Paste. A pair lives
// until it has not been handed out for longer than the lifetime; the map is never saved, so a restart
// forgets every pair. Every operation holds the map's lock for its whole run; any thread may call it.
class PlaceholderMap {
public:
    struct Entry {
        QString original;    // the private value as it was first masked
        QString placeholder; // "[KIND_n]"
        QDateTime lastUsed;  // when it was last handed out
        bool operator==(const Entry&) const = default;
    };

    struct Restored {
        QString text;
        int count = 0; // placeholders put back
        bool operator==(const Restored&) const = default;
    };

    static constexpr double defaultLifetime = 14400.0; // four hours

    explicit PlaceholderMap(double lifetimeSeconds = defaultLifetime, Clock& clock = Clock::system());
    PlaceholderMap(const PlaceholderMap&) = delete;
    PlaceholderMap& operator=(const PlaceholderMap&) = delete;

    // The placeholder for one private value of the given kind; remembers the pair.
    QString placeholder(const QString& value, FindingKind kind);
    // The text with every known placeholder replaced by the value it stands for.
    Restored restore(const QString& text);
    // How many placeholders in the text the map can still turn back (a repeated one counts each time).
    int restorableCount(const QString& text);
    // The kinds of the placeholders in the text the map can still turn back.
    QSet<FindingKind> restorableKinds(const QString& text);
    // Forgets every pair and starts numbering again at 1 for every kind.
    void clear();
    // How many private details the map remembers now, after forgetting those past their lifetime.
    int rememberedCount();

    // The idle lifetime of a pair, in seconds.
    double lifetime() const;
    void setLifetime(double seconds);
    // The lifetime the Safe Paste hours setting stands for: max(hours, 1) × 3600 s.
    static double lifetimeForHours(int hours);
    void setLifetimeHours(int hours) { setLifetime(lifetimeForHours(hours)); }
    // Takes the lifetime from the settings' safePasteHours now and after each assignment, for as
    // long as `context` lives (the map is no QObject).
    void followSettings(const AppSettings& settings, QObject* context);

private:
    struct TokenMatch {
        QString placeholder;
        TextRange range;
    };
    static QList<TokenMatch> matches(QStringView text);
    static QString key(const QString& value, FindingKind kind);
    void purgeExpired();

    mutable std::mutex m_lock;
    Clock& m_clock;
    double m_lifetime;
    QHash<QString, Entry> m_byKey;
    QHash<QString, QString> m_byPlaceholder;
    QHash<FindingKind, int> m_counters;
};

} // namespace larkspan
