/*
 * Records each alert, then answers it at once from a queue or, when deferred, parks the answer
 * until the test gives it. The closable forms pass a wrapped answer to the plain ones and share
 * its callback with the returned closer, so whichever runs first empties it and the other does
 * nothing.
 */
#include "fakes/FakePrompter.h"

#include <memory>
#include <utility>

namespace larkspan::test {

namespace {

// An answer that is given at most once, recognisable among the pending ones.
template <typename Fn> struct OnceAnswer {
    std::shared_ptr<Fn> inner;
    template <typename Arg> void operator()(const Arg& arg) const
    {
        // Emptied before the call, so a callback that closes its own question is not run a second
        // time.
        if (Fn fn = std::exchange(*inner, nullptr))
            fn(arg);
    }
};

template <typename Fn> void removePending(QList<Fn>& pending, const std::shared_ptr<Fn>& inner)
{
    for (qsizetype i = 0; i < pending.size(); ++i) {
        // Answers parked by a plain ask() hold another callable, so target() gives null and they
        // are skipped.
        const auto* once = pending[i].template target<OnceAnswer<Fn>>();
        if (once && once->inner == inner) {
            pending.removeAt(i);
            return;
        }
    }
}

} // namespace

Prompter::Close FakePrompter::askClosable(const Alert& alert, Answer answer)
{
    auto inner = std::make_shared<Answer>(std::move(answer));
    ask(alert, OnceAnswer<Answer>{inner});
    // The closer uses this prompter's list and count, so it must not run after the prompter is
    // gone.
    return [this, inner] {
        removePending(pending, inner);
        if (Answer a = std::exchange(*inner, nullptr)) {
            ++closed;
            a(-1);
        }
    };
}

Prompter::Close FakePrompter::askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer)
{
    auto inner = std::make_shared<ChoiceAnswer>(std::move(answer));
    askWithChoice(alert, choice, OnceAnswer<ChoiceAnswer>{inner});
    return [this, inner] {
        removePending(pendingChoices, inner);
        if (ChoiceAnswer a = std::exchange(*inner, nullptr)) {
            ++closed;
            a(Chosen{});
        }
    };
}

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
    // Off the list before the call, so a callback that asks again appends behind the remaining
    // ones.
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
    // With nothing queued the button is -1, but the initial selection is kept.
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
