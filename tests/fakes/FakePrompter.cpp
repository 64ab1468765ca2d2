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

void FakePrompter::askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    asked.append(alert);
    choicesAsked.append(choice);
    if (deferred) {
        pendingChoices.append(std::move(answer));
        return;
    }
    Chosen given{-1, choice.selected, false};
    if (!chosen.empty()) {
        given = chosen.front();
        chosen.pop_front();
    }
    answer(given);
}

void FakePrompter::answerPendingChoice(const Chosen& given)
{
    if (pendingChoices.isEmpty())
        return;
    ChoiceAnswer answer = pendingChoices.takeFirst();
    answer(given);
}

} // namespace larkspan::test
