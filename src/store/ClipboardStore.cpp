#include "store/ClipboardStore.h"

#include "settings/AppSettings.h"
#include "support/SecureFile.h"

#include <QDir>
#include <QFileInfo>

namespace larkspan {

ClipboardStore::ClipboardStore(const QString& directory, Pasteboard& pasteboard, const Vault* vault, Clock& clock,
                               AppSettings* settings, EventLog* log, QObject* parent)
    : QObject(parent), m_pasteboard(pasteboard), m_directory(QDir::cleanPath(directory)), m_vault(vault),
      m_clock(clock), m_settings(settings), m_log(log),
      m_writeQueue(std::make_unique<SerialQueue>(QStringLiteral("app.larkspan.history-writes")))
{
    m_lastChangeCount = m_pasteboard.changeCount();
    prepareAndLoad();
}

ClipboardStore::~ClipboardStore()
{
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
    Q_EMIT isPausedChanged();
}

void ClipboardStore::setPausedUntil(std::optional<QDateTime> until)
{
    if (m_pausedUntil == until)
        return;
    m_pausedUntil = std::move(until);
    Q_EMIT pausedUntilChanged();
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
        Q_EMIT isPausedChanged();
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
