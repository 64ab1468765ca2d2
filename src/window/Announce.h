#pragma once

#include "store/ClipItem.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace larkspan {

// The spoken texts of the window: an entry's one-line summary (the row's accessible name) and the
// sentences announced when something changes out of the focus's sight. Plain English.
namespace Announce {
// The spoken line of an entry, its date told relative to `now` (a copy date never in the future).
QString accessibilitySummary(const ClipItem& item, const QDateTime& now);
QString similar(int count);
QString results(int count);
} // namespace Announce

// Speaks announcements through the screen reader, only while one is running. The host tells it
// whether one runs and passes each announcement on to the window's accessible description.
class Announcer : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        bool screenReaderActive READ screenReaderActive WRITE setScreenReaderActive NOTIFY screenReaderActiveChanged)
    Q_PROPERTY(QString lastAnnouncement READ lastAnnouncement NOTIFY announced)

public:
    using QObject::QObject;

    bool screenReaderActive() const { return m_active; }
    void setScreenReaderActive(bool active);
    QString lastAnnouncement() const { return m_last; }

    // Nothing for an empty text or while no screen reader runs.
    void post(const QString& text);

Q_SIGNALS:
    void announced(const QString& text);
    void screenReaderActiveChanged();

private:
    bool m_active = false;
    QString m_last;
};

} // namespace larkspan
