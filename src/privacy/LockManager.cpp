#include "privacy/LockManager.h"

#include "settings/AppSettings.h"
#include "base/Clock.h"

#include <QPointer>

namespace larkspan {

LockManager::LockManager(AppSettings& settings, Clock& clock, Authenticator authenticator, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_authenticator(std::move(authenticator))
{ }

void LockManager::setIsLocked(bool locked)
{
    const bool changed = m_isLocked != locked;
    m_isLocked = locked;
    if (locked)
        Q_EMIT lockedNow();
    if (changed)
        Q_EMIT isLockedChanged();
}

bool LockManager::needsUnlock() const
{
    if (!m_settings.requireUnlock())
        return false;
    if (m_isLocked || !m_lastActive.isValid())
        return true;
    const qint64 idle = m_lastActive.msecsTo(m_clock.now());
    return idle >= qint64(m_settings.lockAfterMinutes()) * 60 * 1000;
}

bool LockManager::openWindowInsteadIfLocked(bool nearCursor)
{
    if (!needsUnlock())
        return false;
    Q_EMIT windowWanted(nearCursor);
    return true;
}

void LockManager::lockNow()
{
    if (!m_settings.requireUnlock())
        return;
    m_lastActive = QDateTime();
    setIsLocked(true);
}

void LockManager::windowOpening()
{
    setIsLocked(needsUnlock());
}

void LockManager::authenticate(std::function<void(bool)> done)
{
    if (!m_isLocked && !needsUnlock()) {
        done(true);
        return;
    }
    if (m_isAuthenticating || !m_authenticator) {
        done(false);
        return;
    }
    m_isAuthenticating = true;
    Q_EMIT isAuthenticatingChanged();
    QPointer<LockManager> self(this);
    m_authenticator(QStringLiteral("Unlock your Larkspan history"), [self, done = std::move(done)](bool passed) {
        if (self) {
            if (passed) {
                self->setIsLocked(false);
                self->m_lastActive = self->m_clock.now();
            }
            self->m_isAuthenticating = false;
            Q_EMIT self->isAuthenticatingChanged();
        }
        done(passed);
    });
}

} // namespace larkspan
