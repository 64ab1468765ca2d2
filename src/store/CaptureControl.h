#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

namespace larkspan {

// Recording from the pasteboard, as the store shows it to the rest of the program: the pause and
// the change count that capture last saw or that this program's own write left. The capture
// (ClipboardMonitor) keeps both and implements this; the store forwards its members of the same
// names here and tells it of every write of its own. Main thread only.
class CaptureControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isPaused() const = 0;
    // False ends any pause and forgets its end; true leaves the end of a timed pause in force.
    virtual void setIsPaused(bool paused) = 0;
    // The end of a timed pause; none while recording or paused until resumed.
    virtual std::optional<QDateTime> pausedUntil() const = 0;
    // Pauses recording for `seconds` after `now`; none, or 0 and less: until resumed. Replaces
    // any earlier pause.
    virtual void pause(std::optional<double> seconds, const QDateTime& now) = 0;

    // A copy is captured only when the pasteboard's change count differs from this one.
    virtual qint64 lastChangeCount() const = 0;
    virtual void setLastChangeCount(qint64 count) = 0;
    // This program has just written or cleared the pasteboard: that change is its own, never a
    // copy to record.
    virtual void ownWriteDone() = 0;

Q_SIGNALS:
    void isPausedChanged();
    void pausedUntilChanged();
};

} // namespace larkspan
