#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QTimer>

namespace larkspan {

// Runs `then` on the next turn of the event loop after `sender` emits `signal`, once for every
// emission before it (a change and whatever it brings along is through by then). For signals only
// the meta-object knows: those of properties declared in QML and of Qt Quick's private classes.
// The relay lives as long as `context`; false when `signal` is no signal.
template <typename Then> bool relayLater(QObject* sender, const QMetaMethod& signal, QObject* context, Then then)
{
    if (!sender || !context || signal.methodType() != QMetaMethod::Signal)
        return false;
    auto* relay = new QTimer(context);
    relay->setSingleShot(true);
    relay->setInterval(0);
    QObject::connect(relay, &QTimer::timeout, context, then);
    const QMetaMethod start = relay->metaObject()->method(relay->metaObject()->indexOfSlot("start()"));
    return bool(QObject::connect(sender, signal, relay, start));
}

// The signal of `sender` of that normalised signature ("currentItemChanged()"), or an invalid one.
inline QMetaMethod signalOf(const QObject* sender, const char* signature)
{
    const int index = sender->metaObject()->indexOfSignal(signature);
    return index >= 0 ? sender->metaObject()->method(index) : QMetaMethod();
}

} // namespace larkspan
