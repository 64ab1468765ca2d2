#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

// Puts a question in front of the user and answers later: a title, an explanation, buttons and, when
// asked for, a list to pick one item from and a check box. ask() returns at once; the answer comes
// on the thread of `context` (unless `context` is gone by then). Never blocks and never runs a nested
// event loop.
class Prompter {
public:
    enum class Style { informational, warning };

    struct Question {
        Style style = Style::informational;
        QString message;       // the question itself
        QString informative;   // the explanation under it
        QStringList buttons;   // in the order they are offered
        int defaultButton = 0; // index into `buttons`
        // Optional pick list: its label and items; `selectedChoice` is chosen at the start.
        QString choiceLabel;
        QStringList choices;
        int selectedChoice = 0;
        // Optional check box (off at the start).
        std::optional<QString> checkBox;
        // Bring the application in front of other windows first.
        bool activate = true;
    };

    struct Answer {
        int button = -1;       // index of the button that closed the question; -1 when dismissed
        int choice = 0;        // index of the picked item of `choices`
        bool checked = false;  // state of the check box
    };

    virtual ~Prompter() = default;

    virtual void ask(const Question& question, QObject* context, std::function<void(Answer)> done) = 0;
};

} // namespace larkspan
