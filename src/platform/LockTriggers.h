#pragma once

#include <QObject>
#include <QString>

namespace larkspan {

// The desktop events after which the history locks: the computer going to sleep, the displays
// going to sleep (by power management or the X server's blanking), a screen saver starting and the
// session being locked.
class LockTriggers : public QObject {
    Q_OBJECT

public:
    enum class Reason { sleep, displaysAsleep, screenSaver, sessionLock };

    using QObject::QObject;
    ~LockTriggers() override = default;

Q_SIGNALS:
    void triggered(larkspan::LockTriggers::Reason reason);
};

} // namespace larkspan
