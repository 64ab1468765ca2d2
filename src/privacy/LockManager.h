#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

namespace larkspan {

class AppSettings;
class Clock;

// The history lock: whether the user must prove who they are before the history is shown or read.
// Main thread only. Every time the lock closes, the Safe Paste placeholder map is emptied.
class LockManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLocked READ isLocked WRITE setIsLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    // Asks the user with a reason text; answers (on the main thread) whether they passed.
    using Authenticator = std::function<void(const QString& reason, std::function<void(bool)> done)>;

    LockManager(AppSettings& settings, Clock& clock, Authenticator authenticator, QObject* parent = nullptr);

    AppSettings& settings() const { return m_settings; }
    bool isLocked() const { return m_isLocked; }
    void setIsLocked(bool locked);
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
    void lockNow();
    void windowOpening();
    // Answers whether the history may be shown, asking the authenticator when needed.
    void authenticate(std::function<void(bool)> done);

Q_SIGNALS:
    void isLockedChanged();
    // The history was locked (again): what outlives a lock only at a risk, such as the
    // placeholders of masked pastes, should be forgotten now.
    void lockedNow();
    // The window should open (when it is not open already) so that the user can unlock.
    void windowWanted(bool nearCursor);
    void isAuthenticatingChanged();

private:
    AppSettings& m_settings;
    Clock& m_clock;
    Authenticator m_authenticator;
    bool m_isLocked = false;
    bool m_isAuthenticating = false;
    QDateTime m_lastActive; // invalid: the distant past
};

} // namespace larkspan
