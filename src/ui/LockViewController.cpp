#include "ui/LockViewController.h"

#include "privacy/LockManager.h"

#include <QPointer>

namespace larkspan {

LockViewController::LockViewController(LockManager& lock, QObject* parent) : QObject(parent), m_lock(lock)
{
    connect(&m_lock, &LockManager::isLockedChanged, this, &LockViewController::isLockedChanged);
    connect(&m_lock, &LockManager::isAuthenticatingChanged, this, &LockViewController::isAuthenticatingChanged);
    // A new lock starts with a clean screen: what the last check said is stale.
    connect(&m_lock, &LockManager::lockedNow, this, [this] { setMessage({}, false); });
}

bool LockViewController::isLocked() const
{
    return m_lock.isLocked();
}

bool LockViewController::isAuthenticating() const
{
    return m_lock.isAuthenticating();
}

void LockViewController::setMessage(const QString& message, bool problem)
{
    if (m_message == message && m_messageIsProblem == problem)
        return;
    m_message = message;
    m_messageIsProblem = problem;
    Q_EMIT messageChanged();
}

void LockViewController::unlock(const QString& password)
{
    if (password.isEmpty() || m_lock.isAuthenticating())
        return;
    QPointer<LockViewController> self(this);
    m_lock.authenticate(Password(password), [self](const LockManager::Answer& answer) {
        if (!self)
            return;
        const QString said = answer.messages.join(QLatin1Char('\n'));
        switch (answer.outcome) {
        case Authenticator::Outcome::passed: self->setMessage({}, false); break;
        case Authenticator::Outcome::failed:
            self->setMessage(said.isEmpty() ? wrongPasswordText() : said, false);
            break;
        case Authenticator::Outcome::unavailable: {
            QString text = QStringLiteral("Larkspan can't check your password, so the history stays locked.");
            if (!answer.problem.isEmpty())
                text += QLatin1Char(' ') + answer.problem;
            if (!said.isEmpty())
                text += QLatin1Char('\n') + said;
            self->setMessage(text, true);
            break;
        }
        }
        Q_EMIT self->clearPassword();
    });
}

} // namespace larkspan
