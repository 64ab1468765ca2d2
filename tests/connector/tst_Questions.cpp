// The per-read and registration questions end with their askers: a caller that hangs up and a wait
// that runs out answer "no", the program quitting says so; and answered requests cost no settings
// writes.
#include "ConnectorFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

class QuestionsTest : public ConnectorTest {
protected:
    void SetUp() override
    {
        ConnectorTest::SetUp();
        add("first", 20);
        add("second", 10);
    }

    // Sends a request on a connection of its own and leaves the connection open.
    int sendRaw(const APIRequest& request)
    {
        const int fd = UnixSocket::connect(socketPath);
        EXPECT_TRUE(UnixSocket::writeLine(fd, *request.encodedLine()));
        return fd;
    }
};

} // namespace

TEST_F(QuestionsTest, EveryEndingButAllowIsNo)
{
    const QString token = registerTool("Editor", 2, 0, true);
    struct Case {
        const char* how;
        std::function<void()> end;
    };
    const QList<Case> cases{
        // Escape and the window's close button give -1.
        {"closed by the user",
         [&] {
             prompter.answer({-1, 0, false});
         }},
        {"the wait runs out", [&] { clock.advanceSeconds(LocalAPIHandler::kQuestionSeconds); }},
    };
    for (const Case& c : cases) {
        auto pending = send(APIRequest(4, "latest", Object{}, token));
        ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; })) << c.how;
        c.end();
        const APIResponse r = wait(pending);
        EXPECT_EQ(r.code, "denied") << c.how;
        EXPECT_EQ(r.error, "You chose not to let Editor read that.") << c.how;
        EXPECT_EQ(lastOutcome(), "denied") << c.how;
        EXPECT_EQ(prompter.open(), 0) << c.how;
        EXPECT_FALSE(handler->isAsking()) << c.how;
    }
}

// SIGTERM (or any other quit) while a question is open: the question goes, nobody chose anything,
// and the waiting tool is told that Larkspan quit.
TEST_F(QuestionsTest, QuittingWhileAskingSaysSo)
{
    const QString token = registerTool("Editor", 2, 0, true);
    auto reading = send(APIRequest(4, "latest", Object{}, token));
    // The read's question is open before the registration is sent: the two connections are not
    // served in the order they were opened.
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    auto registering = send(registration("Terminal"));
    const APIResponse busy = wait(registering);
    EXPECT_EQ(busy.code, "busy");
    handler->closeQuestions();
    const APIResponse read = wait(reading);
    EXPECT_EQ(read.code, "timeout");
    EXPECT_EQ(read.error, "Larkspan quit before you answered. Open it and try again.");
    EXPECT_EQ(prompter.open(), 0);
    EXPECT_FALSE(handler->isAsking());
}

TEST_F(QuestionsTest, QuittingWhileAskingAboutARegistrationSaysSo)
{
    registerTool("Editor", 2, 0, true);
    auto registering = send(registration("Terminal"));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    handler->closeQuestions();
    const APIResponse r = wait(registering);
    EXPECT_EQ(r.code, "timeout");
    EXPECT_EQ(r.error, "Larkspan quit before you answered. Open it and try again.");
    EXPECT_EQ(lastOutcome(), "not answered: Larkspan quit");
    EXPECT_EQ(settings.apiGrants().size(), 1);
}

TEST_F(QuestionsTest, QuestionGoesWithTheConnectionThatAsked)
{
    const QString token = registerTool("Editor", 2, 0, true);
    const int closedBefore = prompter.closed;
    const int fd = sendRaw(APIRequest(4, "recent", Object{}, token));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    // The tool stops waiting: its question leaves the screen, and a late "Allow" is given to nobody.
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return prompter.closed == closedBefore + 1; }));
    EXPECT_EQ(prompter.open(), 0);
    EXPECT_FALSE(handler->isAsking());
    EXPECT_EQ(lastOutcome(), "denied");

    // The next tool is asked its own question, not told that Larkspan is still waiting.
    auto next = send(APIRequest(5, "latest", Object{}, token));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    EXPECT_EQ(prompter.asked.last().message, "Let “Editor” read 1 entry?");
    prompter.answer({1, 0, false});
    EXPECT_EQ(texts(wait(next)), QStringList{"second"});

    // A connection that only stops sending (half-closed) still waits for its answer.
    const int half = sendRaw(APIRequest(6, "latest", Object{}, token));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    ::shutdown(half, SHUT_WR);
    QThread::msleep(200);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompter.open(), 1);
    prompter.answer({1, 0, false});
    const std::optional<QString> line = UnixSocket::readLine(half, 10, 100000);
    ::close(half);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->contains("second")) << line->toStdString();
}

TEST_F(QuestionsTest, RequestsWriteNoSettingsAndUseTimesAreKeptForLater)
{
    const QString token = registerTool();
    QSignalSpy changes(&settings, &AppSettings::changed);
    for (int i = 0; i < 5; ++i) {
        clock.advanceSeconds(1);
        EXPECT_TRUE(call("status", {}, token).ok);
        EXPECT_TRUE(call("latest", {}, token).ok);
    }
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(settings.apiGrants().first().lastUsed);

    // Written once, with the last use, when the delay has passed (or the program quits).
    const QDateTime lastUse = clock.now();
    clock.advanceSeconds(LocalAPIHandler::kGrantUseDelayMs / 1000.0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.first().first().toString(), "apiGrants");
    EXPECT_EQ(settings.apiGrants().first().lastUsed, lastUse);

    // A grant revoked meanwhile is not brought back by the pending use time.
    EXPECT_TRUE(call("status", {}, token).ok);
    settings.setApiGrants({});
    handler->closeQuestions();
    EXPECT_TRUE(settings.apiGrants().isEmpty());
}
