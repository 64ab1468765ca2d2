/*
 * Decides when the history needs a password and runs the checks. Closing an unlocked window stamps
 * m_lastActive, needsUnlock measures the idle time from it, and opening the window turns that
 * answer into m_isLocked. A passed check opens the lock and renews the stamp.
 */
#include "privacy/LockManager.h"

#include "base/Clock.h"
#include "settings/AppSettings.h"

namespace larkspan {

LockManager::LockManager(AppSettings& settings, Clock& clock, Authenticator* authenticator, QObject* parent)
    : QObject(parent), m_settings(settings), m_clock(clock), m_authenticator(authenticator)
{ }

void LockManager::setIsLocked(bool locked)
{
    const bool changed = m_isLocked != locked;
    m_isLocked = locked;
    // Sent even when already locked, so that listeners forget their data again; isLockedChanged
    // reports real changes only. The field is set first, so slots read the new state.
    if (locked)
        Q_EMIT lockedNow();
    if (changed)
        Q_EMIT isLockedChanged();
}

bool LockManager::needsUnlock() const
{
    if (!m_settings.requireUnlock())
        return false;
    // The validity test matters because msecsTo gives 0 for an invalid date, which would pass for
    // no idle time at all.
    if (m_isLocked || !m_lastActive.isValid())
        return true;
    const qint64 idle = m_lastActive.msecsTo(m_clock.now());
    // With 5 minutes the limit is 300,000 ms: 299,999 is still open, 300,000 is not.
    return idle >= qint64(m_settings.lockAfterMinutes()) * 60'000;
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
    // Forgetting the activity keeps needsUnlock true even if m_isLocked is cleared through its
    // setter.
    m_lastActive = QDateTime();
    setIsLocked(true);
}

void LockManager::windowOpening()
{
    setIsLocked(needsUnlock());
}

void LockManager::windowClosed()
{
    if (!m_isLocked)
        m_lastActive = m_clock.now();
}

void LockManager::setAuthenticating(bool on)
{
    if (m_isAuthenticating == on)
        return;
    m_isAuthenticating = on;
    Q_EMIT isAuthenticatingChanged();
}

void LockManager::runCheck(const QString& reason, Password password, std::function<void(const Answer&)> then)
{
    if (!m_authenticator) {
        then(Answer{Authenticator::Outcome::unavailable, {}, QStringLiteral("No password check is available.")});
        return;
    }
    setAuthenticating(true);
    m_authenticator->check(reason, std::move(password), this, [this, then = std::move(then)](const Answer& answer) {
        // Cleared before the answer goes out, so that the receiver may start another check.
        setAuthenticating(false);
        then(answer);
    });
}

void LockManager::authenticate(Password password, std::function<void(const Answer&)> done)
{
    if (!m_isLocked && !needsUnlock()) {
        done(Answer{Authenticator::Outcome::passed, {}, {}});
        return;
    }
    if (m_isAuthenticating) {
        done(Answer{});
        return;
    }
    runCheck(unlockReason(), std::move(password), [this, done = std::move(done)](const Answer& answer) {
        if (answer.outcome == Authenticator::Outcome::passed) {
            setIsLocked(false);
            m_lastActive = m_clock.now();
        }
        done(answer);
    });
}

void LockManager::turnOnUnlock(Password password, std::function<void(const Answer&)> done)
{
    if (m_isAuthenticating) {
        done(Answer{});
        return;
    }
    runCheck(turnOnReason(), std::move(password), [this, done = std::move(done)](const Answer& answer) {
        if (answer.outcome == Authenticator::Outcome::passed) {
            // The user just proved who they are: the window that is open stays open.
            m_lastActive = m_clock.now();
            // The stamp above comes first: with the setting on and no valid stamp, needsUnlock
            // would at once be true for whoever reacts to the change.
            m_settings.setRequireUnlock(true);
        }
        done(answer);
    });
}

} // namespace larkspan
