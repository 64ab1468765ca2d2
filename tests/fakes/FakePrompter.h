#pragma once

#include "platform/Prompter.h"

#include <QList>

#include <deque>

namespace larkspan::test {

// Answers alerts from a queue of button indexes (or -1 when the queue is empty: the alert was
// closed). With `deferred` set the answers are kept for the test to give with answerPending().
class FakePrompter : public Prompter {
public:
    void ask(const Alert& alert, Answer answer) override;
    void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;
    // Closing a deferred question takes it off the pending lists and answers it -1.
    Close askClosable(const Alert& alert, Answer answer) override;
    Close askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;
    // Questions closed by their askers.
    int closed = 0;
    // Gives the oldest pending alert this answer.
    void answerPending(int button);
    // Gives the oldest pending alert with a pick list this answer.
    void answerPendingChoice(const Chosen& chosen);

    QList<Alert> asked;
    std::deque<int> answers;
    bool deferred = false;
    QList<Answer> pending;
    // For askWithChoice(): the choices shown (the alerts go to `asked` too), the answers to give
    // (closed when empty) and, with `deferred`, the alerts waiting for answerPendingChoice().
    QList<Choice> choicesAsked;
    std::deque<Chosen> chosen;
    QList<ChoiceAnswer> pendingChoices;
};

} // namespace larkspan::test
