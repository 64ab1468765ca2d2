#pragma once

#include "store/ClipItem.h"
#include "window/TextDiffer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// The state of the compare view: two entries, the first the old side, the second the new one,
// their difference worked out off the main thread, the summary sentence, and the swap. The view
// keeps its own copies of the pair; on showing, each side is looked up again, so an entry that
// has become a secret since it was ticked shows masked, never in clear.
class CompareView : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString differenceHtml READ differenceHtml NOTIFY changed)
    Q_PROPERTY(bool bounded READ isBounded NOTIFY changed)
    Q_PROPERTY(int added READ added NOTIFY changed)
    Q_PROPERTY(int removed READ removed NOTIFY changed)

public:
    // Finds the stored entry with an id (none when it is gone).
    using Lookup = std::function<std::optional<ClipItem>(const QUuid&)>;

    explicit CompareView(Lookup lookup, QObject* parent = nullptr);

    // Opens the view over the pair, looking both up again.
    void show(const ClipItem& oldItem, const ClipItem& newItem);
    bool isActive() const { return m_old.has_value(); }
    std::optional<ClipItem> oldItem() const { return m_old; }
    std::optional<ClipItem> newItem() const { return m_new; }
    // The texts compared: an entry's text, or its mask when it is a secret.
    QString oldText() const;
    QString newText() const;

    bool isBusy() const { return isActive() && !m_outcome; }
    QString summary() const;
    QString differenceHtml() const { return m_outcome ? m_outcome->html : QString(); }
    bool isBounded() const { return m_outcome && m_outcome->bounded; }
    int added() const { return m_outcome ? m_outcome->counts.added : 0; }
    int removed() const { return m_outcome ? m_outcome->counts.removed : 0; }

    static QString summary(const TextDiff::Counts& counts);

    Q_INVOKABLE void swap();
    // Hands the current new side over (copyNewRequested).
    Q_INVOKABLE void copySecond();
    // Asks the window to close the view (closeRequested); the view forgets its pair.
    Q_INVOKABLE void close();

    TextDiffer& differ() { return m_differ; }

Q_SIGNALS:
    // "Copy second": the current new side goes down the paste road; the view's Back.
    void copyNewRequested(const larkspan::ClipItem& item);
    void closeRequested();
    void changed();

private:
    void refresh();

    Lookup m_lookup;
    TextDiffer m_differ;
    std::optional<ClipItem> m_old;
    std::optional<ClipItem> m_new;
    std::optional<TextDiffer::Outcome> m_outcome;
};

} // namespace larkspan
