#pragma once

#include "platform/Authenticator.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace larkspan::test {

// An authenticator the test answers: by default each check waits until answer() is called; with
// `autoAnswer` set it answers at once. Records the reasons and the passwords it was given.
class FakeAuthenticator : public Authenticator {
public:
    void check(const QString& reason, Password password, QObject* context, std::function<void(Answer)> done) override
    {
        reasons << reason;
        passwords.push_back(std::string(password.data() ? password.data() : "", password.size()));
        Pending pending{QPointer<QObject>(context), std::move(done)};
        if (autoAnswer) {
            deliver(pending, *autoAnswer);
            return;
        }
        m_pending.append(std::move(pending));
    }

    // Answers the oldest waiting check; false when none waits.
    bool answer(const Answer& answer)
    {
        if (m_pending.isEmpty())
            return false;
        deliver(m_pending.takeFirst(), answer);
        return true;
    }
    bool answer(Outcome outcome) { return answer(Answer{outcome, {}, {}}); }
    qsizetype waiting() const { return m_pending.size(); }

    std::optional<Answer> autoAnswer;
    QStringList reasons;
    QList<std::string> passwords;

private:
    struct Pending {
        QPointer<QObject> context;
        std::function<void(Answer)> done;
    };
    static void deliver(const Pending& pending, const Answer& answer)
    {
        if (pending.context)
            pending.done(answer);
    }
    QList<Pending> m_pending;
};

} // namespace larkspan::test
