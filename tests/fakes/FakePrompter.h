#pragma once

#include "platform/Prompter.h"

#include <QList>
#include <QPointer>

#include <optional>

namespace larkspan::test {

// Questions wait until the test answers them, or are answered with `autoAnswer` on the next turn of
// the event loop. Answers always arrive asynchronously, as with a real dialog.
class FakePrompter : public Prompter {
public:
    struct Pending {
        Question question;
        QPointer<QObject> context;
        std::function<void(Answer)> done;
    };

    void ask(const Question& question, QObject* context, std::function<void(Answer)> done) override;

    // Answers the oldest open question; false when none is open.
    bool answer(const Answer& answer);

    std::optional<Answer> autoAnswer;
    QList<Question> asked;
    QList<Pending> pending;
};

} // namespace larkspan::test
