#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace larkspan {

// Questions and notices shown to the user in a window of their own (the application raises itself
// first, since it usually is not in front).
class Prompter {
public:
    struct Alert {
        enum class Style { warning, informational };
        QString message;          // the bold first line
        QString informativeText;  // the explanation below it
        QStringList buttons;      // in order; the first is the default
        Style style = Style::warning;
        bool operator==(const Alert&) const = default;
    };

    // What the user chose: the index of the button, or -1 when the alert was closed otherwise.
    using Answer = std::function<void(int button)>;

    virtual ~Prompter() = default;

    // Shows the alert and calls `answer` once with the choice, on the main thread. The call may
    // come before ask() returns (a prompter that knows the answer at once) or later; the caller
    // must not rely on either.
    virtual void ask(const Alert& alert, Answer answer) = 0;
};

} // namespace larkspan
