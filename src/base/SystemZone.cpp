#include "base/SystemZone.h"

#include <QElapsedTimer>

#include <mutex>

namespace larkspan::SystemZone {

namespace {

struct Cache {
    std::mutex lock;
    QElapsedTimer age;
    QByteArray tz; // the TZ variable the zone was read under: a change of it is seen at once
    QByteArray id;
    QTimeZone zone;
};

Cache& cache()
{
    static Cache c;
    return c;
}

constexpr qint64 kRereadMs = 1000;

void refresh(Cache& c)
{
    const QByteArray tz = qgetenv("TZ");
    if (c.age.isValid() && c.age.elapsed() < kRereadMs && tz == c.tz)
        return;
    c.tz = tz;
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id != c.id || !c.zone.isValid()) {
        c.id = id;
        c.zone = QTimeZone::systemTimeZone();
    }
    c.age.start();
}

} // namespace

QTimeZone zone()
{
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    refresh(c);
    return c.zone;
}

QByteArray id()
{
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    refresh(c);
    return c.id;
}

} // namespace larkspan::SystemZone
