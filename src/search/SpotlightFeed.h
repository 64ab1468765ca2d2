#pragma once

#include "search/SpotlightIndex.h"
#include "base/Clock.h"

#include <QObject>

namespace larkspan {

// Feeds the desktop search from the snippets, the history and the two settings that govern it:
// an unchanged list is dropped, a changed one is handed over once it has been stable for 2 s.
// Main thread only.
class SpotlightFeed : public QObject {
    Q_OBJECT
public:
    static constexpr Clock::Duration quietPeriod{2000};

    // In demonstration mode the index is fed only when the demonstration asks for it, and each
    // replacement is checked into the private demonstration folder.
    struct Demonstration {
        bool feedsIndex = false;
        QString checkFolder;
    };

    SpotlightFeed(SearchableIndex& index, Clock& clock, EventLog* log = nullptr,
                  std::optional<Demonstration> demonstration = std::nullopt, QObject* parent = nullptr);

    // The entries for this state: empty unless the setting is on and no unlock is required.
    static QList<SpotlightIndex::Entry> entriesFor(const QList<Snippet>& snippets, const QList<ClipItem>& items,
                                                   bool spotlightEnabled, bool requireUnlock);

    void update(const QList<Snippet>& snippets, const QList<ClipItem>& items, bool spotlightEnabled,
                bool requireUnlock);

    int replacements() const { return m_replacements; }

private:
    SearchableIndex& m_index;
    Clock& m_clock;
    EventLog* m_log;
    std::optional<Demonstration> m_demonstration;
    std::optional<QList<SpotlightIndex::Entry>> m_last;
    TimerHandle m_timer;
    int m_replacements = 0;
};

} // namespace larkspan
