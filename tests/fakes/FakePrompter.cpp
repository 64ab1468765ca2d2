#include "fakes/FakePrompter.h"

#include <QTimer>

namespace larkspan::test {

void FakePrompter::ask(const Question& question, QObject* context, std::function<void(Answer)> done)
{
    asked.append(question);
    if (autoAnswer) {
        const Answer a = *autoAnswer;
        QTimer::singleShot(0, context, [done = std::move(done), a] { done(a); });
        return;
    }
    pending.append(Pending{question, context, std::move(done)});
}

bool FakePrompter::answer(const Answer& answer)
{
    if (pending.isEmpty())
        return false;
    Pending p = pending.takeFirst();
    if (p.context)
        p.done(answer);
    return true;
}

} // namespace larkspan::test
