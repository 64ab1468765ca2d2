#pragma once

#include "base/Once.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

namespace larkspan {

// Questions and notices shown to the user in a window of their own (the application raises itself
// first, since it usually is not in front).
class Prompter {
public:
    struct Alert {
        enum class Style { warning, informational };
        QString message;         // the bold first line
        QString informativeText; // the explanation below it
        QStringList buttons;     // in order; the first is the default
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

    // A pick list (with a label above it) and a check box shown under the alert's text.
    struct Choice {
        QString label;
        QStringList items;
        int selected = 0; // picked at the start
        QString checkBox; // empty: no check box (otherwise off at the start)
        bool operator==(const Choice&) const = default;
    };
    struct Chosen {
        int button = -1; // as for ask()
        int item = 0;    // the picked item when the alert closed
        bool checked = false;
        bool operator==(const Chosen&) const = default;
    };
    using ChoiceAnswer = std::function<void(const Chosen& chosen)>;

    // The same as ask(), with the pick list and the check box; answered once, on the main thread.
    virtual void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) = 0;

    // Closes a question whose asker stopped waiting: it is answered -1 at once, as when the user
    // closes it, and a later answer is not delivered. Calling it after the answer does nothing.
    using Close = std::function<void()>;

    // ask() and askWithChoice() that can be closed from outside. A prompter that shows windows
    // takes the window away too; this default only answers.
    virtual Close askClosable(const Alert& alert, Answer answer)
    {
        const Answer answerOnce = once(std::move(answer));
        ask(alert, answerOnce);
        return [answerOnce] { answerOnce(-1); };
    }
    virtual Close askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
    {
        const ChoiceAnswer answerOnce = once(std::move(answer));
        askWithChoice(alert, choice, answerOnce);
        return [answerOnce] { answerOnce(Chosen{}); };
    }
};

} // namespace larkspan
