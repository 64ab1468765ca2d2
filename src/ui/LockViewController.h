#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace larkspan {

class LockManager;

// The state of the lock screen (LockView.qml) over the history lock: whether a password check
// runs, and the line under the password field (what PAM said, why the check failed or could not
// run). The window host makes one over the lock and hands it to the view as its `controller`.
// Main thread only.
class LockViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The lock screen's controller is made over the lock by the window host.")
    Q_PROPERTY(bool isLocked READ isLocked NOTIFY isLockedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The message says that no check could run (rather than what PAM said, or a wrong password).
    Q_PROPERTY(bool messageIsProblem READ messageIsProblem NOTIFY messageChanged)

public:
    // `lock` must outlive the controller.
    explicit LockViewController(LockManager& lock, QObject* parent = nullptr);

    bool isLocked() const;
    bool isAuthenticating() const;
    QString message() const { return m_message; }
    bool messageIsProblem() const { return m_messageIsProblem; }

    // Checks the typed password (Return in the field, or the Unlock button). An empty field and a
    // second press while a check runs do nothing. The view's field is cleared after every answer
    // (see clearPassword); on success the lock opens and the window routes away from the view.
    Q_INVOKABLE void unlock(const QString& password);

    static QString wrongPasswordText() { return QStringLiteral("That password didn't work. Try again."); }

Q_SIGNALS:
    void isLockedChanged();
    void isAuthenticatingChanged();
    void messageChanged();
    // The view should empty its password field now.
    void clearPassword();

private:
    void setMessage(const QString& message, bool problem);

    LockManager& m_lock;
    QString m_message;
    bool m_messageIsProblem = false;
};

} // namespace larkspan
