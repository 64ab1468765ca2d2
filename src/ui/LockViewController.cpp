#include "ui/LockViewController.h"

#include "privacy/LockManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>

#include <cstring>

#include <sys/prctl.h>

namespace larkspan {

LockViewController::LockViewController(LockManager& lock, QObject* parent) : QObject(parent), m_lock(lock)
{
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

LockViewController::~LockViewController()
{
    eraseTyped();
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
    if (password.isEmpty())
        return;
    check(Password(password));
}

void LockViewController::submitTyped()
{
    if (m_typedLength == 0 || m_lock.isAuthenticating())
        return;
    Password password(QStringView(m_typed.data(), qsizetype(m_typedLength)));
    eraseTyped();
    check(std::move(password));
}

void LockViewController::check(Password password)
{
    if (password.isEmpty() || m_lock.isAuthenticating())
        return;
    promptShown();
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
        self->eraseTyped();
        Q_EMIT self->clearPassword();
    });
}

void LockViewController::takeTypingOf(QObject* field)
{
    if (m_field == field)
        return;
    if (m_field)
        m_field->removeEventFilter(this);
    eraseTyped();
    m_field = field;
    if (m_field)
        m_field->installEventFilter(this);
}

void LockViewController::type(QStringView text)
{
    promptShown();
    for (const QChar c : text) {
        if (m_typedLength >= kLongestPassword)
            break;
        // Control characters (a tab, a line break in a paste) are no part of a password typed.
        if (c.category() == QChar::Other_Control)
            continue;
        m_typed[m_typedLength++] = c.unicode();
    }
    showTyped();
}

void LockViewController::eraseTyped()
{
    explicit_bzero(m_typed.data(), sizeof(m_typed));
    if (m_typedLength == 0)
        return;
    m_typedLength = 0;
    showTyped();
}

void LockViewController::showTyped()
{
    // The field shows one placeholder for each character typed: that is all it ever holds.
    if (m_field)
        m_field->setProperty("text", QString(qsizetype(m_typedLength), u'*'));
}

bool LockViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            if (const QClipboard* clipboard = QGuiApplication::clipboard())
                type(clipboard->text());
            return true;
        }
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: submitTyped(); return true;
        case Qt::Key_Backspace:
            if (key->modifiers() & Qt::ControlModifier) {
                eraseTyped();
            } else if (m_typedLength > 0) {
                m_typed[--m_typedLength] = 0;
                showTyped();
            }
            return true;
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End: return true; // there is no caret to move inside what nobody sees
        default: break;
        }
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return true; // select-all, undo, cut and the like have nothing to work on
        if (!key->text().isEmpty() && !key->text().front().isNull() && key->text().front() >= u' ') {
            type(key->text());
            return true;
        }
        return false; // Tab, Escape: the window's
    }
    case QEvent::InputMethod: {
        auto* input = static_cast<QInputMethodEvent*>(event);
        type(input->commitString());
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The middle button would paste the primary selection into the field itself.
        return static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return QObject::eventFilter(watched, event);
    }
}

} // namespace larkspan
