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
    // Gives the oldest pending alert this answer.
    void answerPending(int button);

    QList<Alert> asked;
    std::deque<int> answers;
    bool deferred = false;
    QList<Answer> pending;
};

} // namespace larkspan::test
