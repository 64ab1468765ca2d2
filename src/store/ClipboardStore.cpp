/*
 * Sets up and tears down the history store and forwards its recording state to an attached
 * capture. The constructor loads the history at once, while a capture arrives later through
 * setCapture(). The pause state and change count live in the capture alone, so the accessors here
 * ask it each time and fall back to fixed answers without one.
 */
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
    prepareAndLoad();
}

ClipboardStore::~ClipboardStore()
{
    // Changes still waiting for this timer are not written here; flushSaves() must run before
    // destruction to keep them.
    m_saveTimer.cancel();
    m_undoTimer.cancel();
    // Writes already handed over complete; their outcomes are dropped with the store.
    m_writeQueue.reset();
}

AppSettings& ClipboardStore::settings() const
{
    // Settings are required although the constructor's default is null; Q_ASSERT checks this only
    // in builds with assertions enabled.
    Q_ASSERT(m_settings);
    return *m_settings;
}

// --- Recording, kept by the capture ------------------------------------------------------------

void ClipboardStore::setCapture(CaptureControl* capture)
{
    if (m_capture == capture)
        return;
    // Read before the swap, to compare with the new capture's state below: replacing a paused
    // capture with none turns true into false, so isPausedChanged is emitted once.
    const bool wasPaused = isPaused();
    const std::optional<QDateTime> wasUntil = pausedUntil();
    // Without this, the former capture's later changes would still be announced as the store's.
    if (m_capture)
        disconnect(m_capture, nullptr, this, nullptr);
    m_capture = capture;
    if (m_capture) {
        connect(m_capture, &CaptureControl::isPausedChanged, this, &ClipboardStore::isPausedChanged);
        connect(m_capture, &CaptureControl::pausedUntilChanged, this, &ClipboardStore::pausedUntilChanged);
    }
    if (isPaused() != wasPaused)
        Q_EMIT isPausedChanged();
    if (pausedUntil() != wasUntil)
        Q_EMIT pausedUntilChanged();
}

bool ClipboardStore::isPaused() const
{
    // m_capture is a QPointer, so a destroyed capture counts as none.
    return m_capture && m_capture->isPaused();
}

void ClipboardStore::setIsPaused(bool paused)
{
    if (m_capture)
        m_capture->setIsPaused(paused);
}

std::optional<QDateTime> ClipboardStore::pausedUntil() const
{
    return m_capture ? m_capture->pausedUntil() : std::nullopt;
}

QDateTime ClipboardStore::pausedUntilValue() const
{
    // The property cannot tell absence as an optional does; an invalid QDateTime stands for no end
    // time.
    return pausedUntil().value_or(QDateTime());
}

void ClipboardStore::pause(std::optional<double> seconds, const QDateTime& now)
{
    if (m_capture)
        m_capture->pause(seconds, now);
}

qint64 ClipboardStore::lastChangeCount() const
{
    return m_capture ? m_capture->lastChangeCount() : -1;
}

void ClipboardStore::setLastChangeCount(qint64 count)
{
    if (m_capture)
        m_capture->setLastChangeCount(count);
}

QString ClipboardStore::loadProblemText() const
{
    return m_loadProblem.value_or(QString());
}

} // namespace larkspan
