#pragma once

#include <QObject>
#include <QString>

namespace larkspan {

// The three Safe Paste events between the window, the floating notice and the application core.
// They stay inside the process: the window emits them on the application's one instance and the
// paste pipeline listens.
class SafePasteEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // A paste went out masked; carries the text before masking.
    void masked(const QString& original);
    // A paste of exactly this text within 600 s goes out unmasked, once.
    void skipNext(const QString& text);
    // The next picture chosen in the window is masked even without Safe Paste for its destination.
    void forceNext();
};

} // namespace larkspan
