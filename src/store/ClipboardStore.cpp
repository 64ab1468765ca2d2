#include "store/ClipboardStore.h"

#include "settings/AppSettings.h"
#include "support/SecureFile.h"

#include <QDir>
#include <QFileInfo>

namespace larkspan {

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);

} // namespace

ClipboardStore::ClipboardStore(const QString& directory, Pasteboard& pasteboard, bool startPolling,
                               const Vault* vault, Clock& clock, AppSettings* settings, EventLog* log,
                               QObject* parent)
    : QObject(parent),
      m_pasteboard(pasteboard),
      m_directory(QDir::cleanPath(directory)),
      m_vault(vault),
      m_clock(clock),
      m_settings(settings),
      m_log(log),
      m_writeQueue(std::make_unique<SerialQueue>(QStringLiteral("app.larkspan.history-writes")))
{
    m_lastChangeCount = m_pasteboard.changeCount();
    prepareAndLoad();
    if (startPolling) {
        schedulePoll();
        // Copies made in quick succession are read as each is announced, not only on the timer.
        // The poll runs from the event loop, so a write of our own is never seen half-done.
        m_listening = true;
        m_pasteboard.setChangeListener([this] {
            if (m_pollQueued)
                return;
            m_pollQueued = true;
            QMetaObject::invokeMethod(this, [this] {
                m_pollQueued = false;
                poll();
            }, Qt::QueuedConnection);
        });
    }
}

void ClipboardStore::schedulePoll()
{
    m_pollTimer = m_clock.singleShot(kPollInterval, this, [this] {
        poll();
        schedulePoll();
    });
}

ClipboardStore::~ClipboardStore()
{
    if (m_listening)
        m_pasteboard.setChangeListener({});
    m_pollTimer.cancel();
    m_saveTimer.cancel();
    m_undoTimer.cancel();
    m_resumeTask.cancel();
    // Writes already handed over complete; their outcomes are dropped with the store.
    m_writeQueue.reset();
}

AppSettings& ClipboardStore::settings() const
{
    Q_ASSERT(m_settings);
    return *m_settings;
}

void ClipboardStore::setIsPaused(bool paused)
{
    if (!paused) {
        m_resumeTask.cancel();
        m_resumeTask = {};
        setPausedUntil(std::nullopt);
    }
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    emit isPausedChanged();
}

void ClipboardStore::setPausedUntil(std::optional<QDateTime> until)
{
    if (m_pausedUntil == until)
        return;
    m_pausedUntil = std::move(until);
    emit pausedUntilChanged();
}

QDateTime ClipboardStore::pausedUntilValue() const
{
    return m_pausedUntil.value_or(QDateTime());
}

QString ClipboardStore::loadProblemText() const
{
    return m_loadProblem.value_or(QString());
}

void ClipboardStore::pause(std::optional<double> seconds, const QDateTime& now)
{
    m_resumeTask.cancel();
    m_resumeTask = {};
    if (!m_isPaused) {
        m_isPaused = true;
        emit isPausedChanged();
    }
    if (seconds && *seconds > 0) {
        const QDateTime end = now.addMSecs(qint64(*seconds * 1000.0));
        setPausedUntil(end);
        m_resumeTask = m_clock.singleShot(std::chrono::milliseconds(qint64(*seconds * 1000.0)), this, [this, end] {
            const QDateTime current = m_clock.now();
            expirePauseIfDue(current > end ? current : end);
        });
    } else {
        setPausedUntil(std::nullopt);
    }
}

void ClipboardStore::expirePauseIfDue(const QDateTime& now)
{
    if (m_isPaused && m_pausedUntil && now >= *m_pausedUntil)
        setIsPaused(false);
}

} // namespace larkspan
