#include "window/PasswordTyping.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include <cstring>

#include <sys/prctl.h>

namespace larkspan {

PasswordTyping::PasswordTyping(QObject* parent) : QObject(parent) { }

PasswordTyping::~PasswordTyping()
{
    if (m_field)
        m_field->removeEventFilter(this);
    explicit_bzero(m_typed.data(), sizeof(m_typed));
}

void PasswordTyping::takeTypingOf(QObject* field)
{
    if (m_field == field)
        return;
    if (m_field)
        m_field->removeEventFilter(this);
    erase();
    m_field = field;
    if (m_field) {
        m_field->installEventFilter(this);
        show();
    }
}

Password PasswordTyping::take()
{
    Password password(QStringView(m_typed.data(), qsizetype(m_length)));
    erase();
    return password;
}

void PasswordTyping::erase()
{
    explicit_bzero(m_typed.data(), sizeof(m_typed));
    if (m_length == 0)
        return;
    m_length = 0;
    show();
}

void PasswordTyping::type(QStringView text)
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    for (const QChar c : text) {
        if (m_length >= kLongestPassword)
            break;
        // Control characters (a tab, a line break in a paste) are no part of a password typed.
        if (c.category() == QChar::Other_Control)
            continue;
        m_typed[m_length++] = c.unicode();
    }
    show();
}

void PasswordTyping::show()
{
    // The field shows one placeholder for each character typed: that is all it ever holds.
    if (m_field)
        m_field->setProperty("text", QString(qsizetype(m_length), u'*'));
}

bool PasswordTyping::eventFilter(QObject* watched, QEvent* event)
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
        case Qt::Key_Enter: Q_EMIT submitRequested(); return true;
        case Qt::Key_Backspace:
            if (key->modifiers() & Qt::ControlModifier) {
                erase();
            } else if (m_length > 0) {
                m_typed[--m_length] = 0;
                show();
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
