// Password checks through the real PAM library, with services of our own in a private
// configuration folder (pam_start_confdir): pam_permit and pam_deny for both answers, pam_exec
// reading the password the conversation gave, pam_echo for PAM's own messages, and a test module
// that asks a second question.
#include "platform/linux/PamAuthenticator.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace larkspan::test {
namespace {

using Outcome = Authenticator::Outcome;

class PamAuthenticatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Reads the password from standard input (pam_exec ends it with a NUL) and passes only
        // the right one.
        write(QStringLiteral("check-password"), "#!/bin/sh\npw=$(tr -d '\\000')\n[ \"$pw\" = 'correct horse' ]\n");
        QFile::setPermissions(path(QStringLiteral("check-password")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    void write(const QString& name, const QByteArray& body)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(body);
    }

    // A service "test" whose auth stack is `stack`, checked with `password`.
    Authenticator::Answer run(const QByteArray& stack, const char* password)
    {
        QByteArray body = stack;
        body.replace("CHECK", path(QStringLiteral("check-password")).toUtf8());
        body.replace("TWOPROMPTS", QByteArray(PAM_TEST_MODULE));
        write(QStringLiteral("test"), body);
        return PamAuthenticator::run({QStringLiteral("test"), folder.path(), 120000},
                                     Password(QString::fromUtf8(password)));
    }

    QTemporaryDir folder;
};

#define CHECKED                                                                                                        \
    "auth [success=1 default=ignore] pam_exec.so quiet expose_authtok CHECK\nauth requisite pam_deny.so\nauth "        \
    "required pam_permit.so\n"

TEST_F(PamAuthenticatorTest, ServicesThroughTheRealLibrary)
{
    struct Row {
        const char* stack;
        const char* password;
        Outcome outcome;
        const char* message; // a message the answer carries, if any
    };
    const Row rows[] = {
        {"auth required pam_permit.so\n", "anything", Outcome::passed, nullptr},
        {"auth required pam_deny.so\n", "anything", Outcome::failed, nullptr},
        // The conversation answers the hidden prompt with the password itself.
        // (pam_exec reports a failed command as a system error: the stack turns that into a plain
        // failure the way Debian's common-auth does.)
        {CHECKED, "correct horse", Outcome::passed, nullptr},
        {CHECKED, "wrong horse", Outcome::failed, nullptr},
        {CHECKED, "", Outcome::failed, nullptr},
        // PAM's own messages come back for the lock view.
        {"auth optional pam_echo.so Keep your password secret\nauth required pam_deny.so\n", "x", Outcome::failed,
         "Keep your password secret"},
        // A second question, hidden or visible, fails the check.
        {"auth required TWOPROMPTS\n", "correct horse", Outcome::failed, "more than your password"},
        {"auth required TWOPROMPTS visible\n", "correct horse", Outcome::failed, "more than your password"},
    };
    for (const Row& row : rows) {
        const Authenticator::Answer answer = run(row.stack, row.password);
        EXPECT_EQ(answer.outcome, row.outcome) << row.stack << row.password;
        if (row.message) {
            EXPECT_TRUE(answer.messages.join(QLatin1Char('\n')).contains(QLatin1String(row.message)))
                << answer.messages.join(QLatin1Char('|')).toStdString();
        }
    }
}

// Fail closed: a service that cannot run answers "unavailable" with the reason, never "passed".
TEST_F(PamAuthenticatorTest, BrokenServicesAreUnavailable)
{
    const Authenticator::Answer missingModule = run("auth required /nonexistent/pam_nothing.so\n", "x");
    EXPECT_NE(missingModule.outcome, Outcome::passed);
    const Authenticator::Answer unknown = PamAuthenticator::run(
        {QStringLiteral("no-such-service"), folder.path(), 120000}, Password(QStringLiteral("x")));
    EXPECT_NE(unknown.outcome, Outcome::passed);
    const Authenticator::Answer noFolder = PamAuthenticator::run(
        {QStringLiteral("test"), folder.path() + QStringLiteral("/missing")}, Password(QStringLiteral("x")));
    EXPECT_NE(noFolder.outcome, Outcome::passed);
    for (const auto& answer : {missingModule, unknown, noFolder}) {
        if (answer.outcome == Outcome::unavailable) {
            EXPECT_FALSE(answer.problem.isEmpty());
        }
    }
}

// A password longer than PAM takes in one reply fails without asking PAM.
TEST_F(PamAuthenticatorTest, OverlongPasswordFails)
{
    const QByteArray longest(PamAuthenticator::maxPasswordBytes, 'a');
    write(QStringLiteral("test"), "auth required pam_permit.so\n");
    const PamAuthenticator::Config config{QStringLiteral("test"), folder.path(), 120000};
    EXPECT_EQ(PamAuthenticator::run(config, Password(QString::fromLatin1(longest))).outcome, Outcome::passed);
    EXPECT_EQ(PamAuthenticator::run(config, Password(QString::fromLatin1(longest + 'a'))).outcome, Outcome::failed);
}

TEST_F(PamAuthenticatorTest, ServiceIsLarkspanOnlyWhenInstalled)
{
    EXPECT_EQ(PamAuthenticator::serviceFor(folder.path()), QStringLiteral("login"));
    write(QStringLiteral("larkspan"), "auth include common-auth\n");
    EXPECT_EQ(PamAuthenticator::serviceFor(folder.path()), QStringLiteral("larkspan"));
    QDir().mkpath(path(QStringLiteral("dir/larkspan")));
    EXPECT_EQ(PamAuthenticator::serviceFor(path(QStringLiteral("dir"))), QStringLiteral("login"));
}

// The check runs on a worker and answers on the context's thread; a context that is gone gets
// no answer.
TEST_F(PamAuthenticatorTest, AnswersOnTheContextsThreadOrNotAtAll)
{
    QByteArray stack = CHECKED;
    stack.replace("CHECK\n", path(QStringLiteral("check-password")).toUtf8() + "\n");
    write(QStringLiteral("test"), stack);
    PamAuthenticator authenticator({QStringLiteral("test"), folder.path(), 120000});
    QObject context;
    std::optional<Authenticator::Answer> answer;
    authenticator.check(QStringLiteral("Unlock your Larkspan history"), Password(QStringLiteral("correct horse")),
                        &context, [&](const Authenticator::Answer& a) {
                            EXPECT_EQ(QThread::currentThread(), context.thread());
                            answer = a;
                        });
    EXPECT_FALSE(answer); // never on the caller's stack
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
    EXPECT_EQ(answer->outcome, Outcome::passed);

    auto gone = std::make_unique<QObject>();
    bool called = false;
    authenticator.check(QStringLiteral("Unlock your Larkspan history"), Password(QStringLiteral("correct horse")),
                        gone.get(), [&](const Authenticator::Answer&) { called = true; });
    gone.reset();
    QThreadPool::globalInstance()->waitForDone(30000);
    waitUntil([] { return false; }, 200);
    EXPECT_FALSE(called);
}

// A check that takes longer than its time bound answers "unavailable"; the late answer is dropped.
TEST_F(PamAuthenticatorTest, ACheckThatNeverAnswersIsUnavailableInTime)
{
    write(QStringLiteral("test"), "auth required pam_exec.so quiet /bin/sleep 3\n");
    PamAuthenticator authenticator({QStringLiteral("test"), folder.path(), 200});
    QObject context;
    int answers = 0;
    std::optional<Authenticator::Answer> answer;
    authenticator.check(QStringLiteral("Unlock your Larkspan history"), Password(QStringLiteral("x")), &context,
                        [&](const Authenticator::Answer& a) {
                            ++answers;
                            answer = a;
                        });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 2500)); // well before PAM is done
    EXPECT_EQ(answer->outcome, Outcome::unavailable);
    EXPECT_EQ(answer->problem, QStringLiteral("The password check did not answer in time."));
    QThreadPool::globalInstance()->waitForDone(30000);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(answers, 1);
}

} // namespace
} // namespace larkspan::test
