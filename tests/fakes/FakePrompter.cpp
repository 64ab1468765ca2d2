#include "fakes/FakePrompter.h"

namespace larkspan::test {

void FakePrompter::ask(const Alert& alert, Answer answer)
{
    asked.append(alert);
    if (deferred) {
        pending.append(std::move(answer));
        return;
    }
    int button = -1;
    if (!answers.empty()) {
        button = answers.front();
        answers.pop_front();
    }
    answer(button);
}

void FakePrompter::answerPending(int button)
{
    if (pending.isEmpty())
        return;
    Answer answer = pending.takeFirst();
    answer(button);
}

} // namespace larkspan::test
