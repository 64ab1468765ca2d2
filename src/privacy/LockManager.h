#pragma once

#include "platform/Authenticator.h"

#include <QDateTime>
#include <QObject>

#include <functional>

namespace larkspan {

class AppSettings;
class Clock;

// The history lock: whether the user must prove who they are before the history is shown or read.
// Main thread only. Every time the lock closes, the Safe Paste placeholder map is emptied (through
// `lockedNow`). Nothing opens the lock but a passed check or the lock being switched off: when no
// check can run, the history stays locked.
class LockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLocked READ isLocked WRITE setIsLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    using Answer = Authenticator::Answer;

    // `authenticator` (may be null: every check fails, and a locked history stays locked) must
    // outlive the lock.
    LockManager(AppSettings& settings, Clock& clock, Authenticator* authenticator, QObject* parent = nullptr);

    // Why the password is asked for, as the checks are told.
    static QString unlockReason() { return QStringLiteral("Unlock your Larkspan history"); }
    static QString turnOnReason() { return QStringLiteral("Turn on the Larkspan lock"); }

    AppSettings& settings() const { return m_settings; }
    Authenticator* authenticator() const { return m_authenticator; }
    bool isLocked() const { return m_isLocked; }
    void setIsLocked(bool locked);
    // True while a password check runs (the unlock or turning the lock on).
    bool isAuthenticating() const { return m_isAuthenticating; }
    QDateTime lastActive() const { return m_lastActive; }
    void setLastActive(const QDateTime& date) { m_lastActive = date; }

    // False while `requireUnlock` is off; otherwise true when locked or when the window was last
    // closed `lockAfterMinutes` minutes ago or more.
    bool needsUnlock() const;
    // The one answer of every way into the history from outside the window (quick paste, the
    // paste-stack key, the tray's recent list, a desktop search result) while it is locked: when an
    // unlock is needed, asks for the window, where the user can unlock, and gives true; the caller
    // then does nothing else.
    bool openWindowInsteadIfLocked(bool nearCursor);
    // With `requireUnlock` on: locked, and the last activity forgotten. Otherwise nothing.
    void lockNow();
    // The window is opening: it is locked exactly when an unlock is needed.
    void windowOpening();
    // The window closed while the history was open: the idle time starts now.
    void windowClosed();

    // Answers whether the history may be shown: at once (passed) when no unlock is needed, at once
    // (failed, no messages) while another check runs, else after checking `password`. A passed
    // check opens the lock and restarts the idle time; anything else leaves the lock as it was.
    void authenticate(Password password, std::function<void(const Answer&)> done);
    // Turning the lock on: `requireUnlock` becomes true only after `password` passed a check, so
    // that nobody locks themselves out of a history they cannot open. Answers like authenticate.
    void turnOnUnlock(Password password, std::function<void(const Answer&)> done);

Q_SIGNALS:
    void isLockedChanged();
    // The history was locked (again): what outlives a lock only at a risk, such as the
    // placeholders of masked pastes, should be forgotten now.
    void lockedNow();
    // The window should open (when it is not open already) so that the user can unlock.
    void windowWanted(bool nearCursor);
    void isAuthenticatingChanged();

private:
    void runCheck(const QString& reason, Password password, std::function<void(const Answer&)> then);
    void setAuthenticating(bool on);

    AppSettings& m_settings;
    Clock& m_clock;
    Authenticator* m_authenticator;
    bool m_isLocked = false;
    bool m_isAuthenticating = false;
    QDateTime m_lastActive; // invalid: the distant past
};

} // namespace larkspan
