#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <functional>
#include <utility>

namespace larkspan {

// Calls a function once from the event loop, after the events posted at the normal priority
// before the loop gets to it (a connector request that came in while the program started, say).
// Made with `new`: it goes by itself once it has called, or with `context` before that.
class LowPriorityCall final : public QObject {
public:
    LowPriorityCall(QObject* context, std::function<void()> call) : QObject(context), m_call(std::move(call))
    {
        QCoreApplication::postEvent(this, new QEvent(type()), Qt::LowEventPriority);
    }

    bool event(QEvent* event) override
    {
        if (event->type() != type())
            return QObject::event(event);
        const std::function<void()> call = std::move(m_call);
        deleteLater();
        call();
        return true;
    }

private:
    static QEvent::Type type()
    {
        static const QEvent::Type registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }

    std::function<void()> m_call;
};

} // namespace larkspan
