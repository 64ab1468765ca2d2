/*
 * Takes a typed password to the lock's check and turns the answer into the line the view shows.
 * Text handed over by the view and characters gathered by the typing buffer meet in one private
 * step, which refuses an empty password or a second check. The answer comes back through a
 * callback that sets the message, then erases the buffer and asks the view to clear its field.
 */
#include "ui/LockViewController.h"

#include "privacy/LockManager.h"

#include <QPointer>

#include <sys/prctl.h>

namespace larkspan {

LockViewController::LockViewController(LockManager& lock, QObject* parent) : QObject(parent), m_lock(lock)
{
    connect(&m_typing, &PasswordTyping::submitRequested, this, &LockViewController::submitTyped);
    connect(&m_lock, &LockManager::isLockedChanged, this, &LockViewController::isLockedChanged);
    connect(&m_lock, &LockManager::isAuthenticatingChanged, this, &LockViewController::isAuthenticatingChanged);
    // A new lock starts with a clean screen: what the last check said is stale.
    connect(&m_lock, &LockManager::lockedNow, this, [this] { setMessage({}, false); });
}

void LockViewController::promptShown()
{
    // Passwords are typed into this process from now on: no core file, and no other program of
    // the user's, may read its memory (for the rest of the run).
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

LockViewController::~LockViewController() = default;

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
    // One signal serves both properties, so the same text with another problem flag still has to
    // reach the view.
    if (m_message == message && m_messageIsProblem == problem)
        return;
    m_message = message;
    m_messageIsProblem = problem;
    Q_EMIT messageChanged();
}

void LockViewController::unlock(const QString& password)
{
    if (password.isEmpty())
        return;
    check(Password(password));
}

void LockViewController::submitTyped()
{
    // Tested before take(), so that Return pressed while a check runs leaves the typed characters
    // in the buffer.
    if (m_typing.isEmpty() || m_lock.isAuthenticating())
        return;
    check(m_typing.take());
}

void LockViewController::check(Password password)
{
    if (password.isEmpty() || m_lock.isAuthenticating())
        return;
    promptShown();
    // The answer may come after the controller is gone; the guarded pointer is null then and the
    // callback does nothing.
    QPointer<LockViewController> self(this);
    m_lock.authenticate(std::move(password), [self](const LockManager::Answer& answer) {
        if (!self)
            return;
        const QString said = answer.messages.join(QLatin1Char('\n'));
        switch (answer.outcome) {
        case Authenticator::Outcome::passed: self->setMessage({}, false); break;
        case Authenticator::Outcome::failed:
            self->setMessage(said.isEmpty() ? wrongPasswordText() : said, false);
            break;
        // The fixed sentence comes first, then the problem after a space, then what was said on a
        // new line.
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
        self->m_typing.erase();
        Q_EMIT self->clearPassword();
    });
}

void LockViewController::takeTypingOf(QObject* field)
{
    m_typing.takeTypingOf(field);
}

} // namespace larkspan
