#pragma once

#include "window/TextDiff.h"

#include <QCache>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

namespace larkspan {

// Works out text differences off the main thread and keeps the last few, per pair of texts and
// side: the compare view asks on every drawing and on every swap, and a large pair must neither
// freeze the window nor be worked out twice. Main thread only; the work runs in the global pool.
class TextDiffer : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        TextDiff::Counts counts;
        QString html; // the styled difference (TextDiff::attributedHtml)
        bool byLines = false;
        bool bounded = false;
    };

    explicit TextDiffer(TextDiff::Limits limits = {}, QObject* parent = nullptr);
    ~TextDiffer() override;

    // The outcome for old → new when it is known; otherwise starts working it out (once) and
    // gives nothing: `ready` follows.
    std::optional<Outcome> request(const QString& oldText, const QString& newText);
    // Waits for the outstanding work (tests and shutdown).
    void waitForIdle();

    static constexpr int kCachedPairs = 16;

Q_SIGNALS:
    void ready();

private:
    struct Key {
        QString oldText;
        QString newText;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.oldText, key.newText); }

    TextDiff::Limits m_limits;
    QCache<Key, Outcome> m_cache{kCachedPairs};
    QHash<Key, bool> m_running;
    int m_outstanding = 0;
};

} // namespace larkspan
