#pragma once

#include "store/ClipItem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace larkspan {

// Texts collected while the stack is on, handed out one at a time, oldest first. Main thread only.
class PasteStack : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY isActiveChanged)
    Q_PROPERTY(QStringList queue READ queue NOTIFY queueChanged)
    Q_PROPERTY(int count READ count NOTIFY queueChanged)

public:
    explicit PasteStack(QObject* parent = nullptr) : QObject(parent) { }

    bool isActive() const { return m_isActive; }
    const QStringList& queue() const { return m_queue; }
    int count() const { return int(m_queue.size()); }

    // Sets the flag alone (announced only when it changes).
    void setIsActive(bool active);
    // The menu command and the window's switch: turning on empties the queue and then sets the
    // flag; turning off clears the flag and then empties the queue.
    void toggle();

    // Appends the text while the stack is on; otherwise nothing.
    void enqueue(const QString& text);
    // Removes and gives the oldest text; nothing (and no announcement) when the queue is empty.
    std::optional<QString> next();

Q_SIGNALS:
    void isActiveChanged(bool active);
    void queueChanged();

private:
    void setQueue(QStringList queue);

    bool m_isActive = false;
    QStringList m_queue;
};

// Notices several single pastes in quick succession, so the window can suggest the stack or the
// basket. A plain value kept by the window.
struct PasteSeveralTip {
    QList<QDateTime> times; // recent single pastes, oldest first

    // Keeps the moments less than 60 s before `now` and not after it, adds `now`, and tells whether
    // the tip is due (three or more moments).
    bool record(const QDateTime& now);
    bool operator==(const PasteSeveralTip&) const = default;
};

// The text of a drag that starts on an entry ticked in the combine basket.
namespace DragSeveral {

// The texts of the ticked entries in basket order joined by `joiner`, when `item` is one of at
// least two ticked entries, every ticked entry is still there (`entry` finds it as it is now) and
// none is a picture, files or a secret; otherwise nothing (the dragged entry travels alone).
std::optional<QString> text(const ClipItem& item, const QList<QUuid>& basket,
                            const std::function<std::optional<ClipItem>(const QUuid&)>& entry, const QString& joiner);

} // namespace DragSeveral

} // namespace larkspan
