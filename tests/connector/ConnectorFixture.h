/*
 * Exercises the local API from client to store within one process, over a real Unix socket. A
 * request goes from call() through send() to a pool thread, which talks to the server and its
 * handler while wait() turns the test thread's event loop; the future brings the response back. To
 * answer a question by hand, a test uses send(), waits for the prompter's open(), calls answer()
 * and then wait(). The caller's identity is shared between threads and guarded by a mutex, and
 * entry dates count from a clock the test controls.
 */
#pragma once

#include "api/UnixSocket.h"
#include "api/Wire.h"
#include "connector/LocalAPIHandler.h"
#include "search/Retriever.h"
#include "connector/LocalAPILog.h"
#include "connector/LocalAPIServer.h"
#include "support/EventLog.h"
#include "connector/ProposalQueue.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include "common/TestEnv.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrompter.h"

#include <QDir>
#include <QFuture>
#include <QMutex>
#include <QTemporaryDir>
#include <QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "common/PrintString.h"

namespace larkspan::test {

using Object = JSONValue::Object;

// Answers every question at once with `autoAnswer` when it is set; otherwise keeps the questions
// open until answer() is called.
class TestPrompter : public FakePrompter {
public:
    // Stays in force for later questions until it is reset.
    std::optional<Prompter::Chosen> autoAnswer;

    void ask(const Alert& alert, Answer answer) override
    {
        deferred = !autoAnswer;
        // Queued before the base class handles the question. A plain question has no choice, so
        // only the button is passed on.
        if (autoAnswer)
            answers.push_back(autoAnswer->button);
        FakePrompter::ask(alert, std::move(answer));
    }
    void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override
    {
        deferred = !autoAnswer;
        if (autoAnswer)
            chosen.push_back(*autoAnswer);
        FakePrompter::askWithChoice(alert, choice, std::move(answer));
    }
    qsizetype open() const { return pending.size() + pendingChoices.size(); }
    // Answers the open question.
    bool answer(const Prompter::Chosen& given)
    {
        // When both kinds are open, the one with a choice is answered first, whichever was asked
        // earlier. One call answers one question; false means that none was open.
        if (!pendingChoices.isEmpty()) {
            answerPendingChoice(given);
            return true;
        }
        if (!pending.isEmpty()) {
            answerPending(given.button);
            return true;
        }
        return false;
    }
};

inline JSONValue str(const QString& s)
{
    return JSONValue(s);
}

// The whole connector over a real socket in a temporary folder: a store with the manual clock, its
// own settings, the lock, the log and the queue, and a prompter the test answers. Callers are
// identified by a fake that reports `caller`.
class ConnectorTest : public ::testing::Test {
protected:
    static inline const QString kEditor = QStringLiteral("/usr/share/code/code");
    static inline const QString kTerminal = QStringLiteral("/usr/libexec/gnome-terminal-server");

    // Members are built in this order and destroyed in reverse. `home` comes first because
    // `defaults` takes its path from it, and what the store and the handler refer to stands before
    // them.
    ScopedHome home;
    // The name is short because a Unix socket's path is limited to about 108 bytes on Linux; under
    // /tmp the whole socket path takes 28.
    QTemporaryDir temp{QDir::tempPath() + QStringLiteral("/lks-XXXXXX")};
    QString apiDir = temp.path() + QStringLiteral("/api");
    QString socketPath = apiDir + QStringLiteral("/api.sock");
    DefaultsStore defaults{home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")};
    AppSettings settings{defaults, {}};
    FakePasteboard pasteboard;
    ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)};
    LocalAPILog log{QString(), nullptr};
    ProposalQueue queue;
    TestPrompter prompter;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<LockManager> lock;
    std::unique_ptr<LocalAPIHandler> handler;
    EventLog events{std::nullopt};
    std::unique_ptr<LocalAPIServer> server;
    // Guards `caller`, which the server's identify callback reads while a test may be changing it.
    QMutex callerMutex;
    LocalAPIServer::Caller caller{QStringLiteral("/usr/bin/larkspan-cli"), kEditor, std::nullopt};

    void SetUp() override
    {
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), pasteboard, nullptr,
                                                 clock, &settings);
        lock = std::make_unique<LockManager>(settings, clock, nullptr);
        handler = std::make_unique<LocalAPIHandler>(*store, settings, *lock, log, queue, std::make_shared<Retriever>(),
                                                    clock, LocalAPIHandler::approvalDialog(prompter),
                                                    LocalAPIHandler::readDialog(prompter));
        handler->setSnapshotSource([] { return std::optional<MeaningSnapshot>(); });
        server = std::make_unique<LocalAPIServer>(*handler, &events);
        // The argument is ignored, so every connection gets the same caller. The copy is made
        // while the lock is held.
        server->setIdentify([this](int) {
            QMutexLocker locked(&callerMutex);
            return caller;
        });
        settings.setApiEnabled(true);
        server->start(socketPath);
        // A fatal failure here makes GoogleTest skip the test's body, but TearDown() still runs.
        ASSERT_TRUE(server->running());
    }

    void TearDown() override
    {
        // The server refers to the handler, so it goes first. Both end here, before the members of
        // a derived fixture are destroyed.
        server.reset();
        handler.reset();
    }

    // Change the origin through this rather than in `caller` directly, so that the mutex is held.
    void setOrigin(const std::optional<QString>& origin)
    {
        QMutexLocker locked(&callerMutex);
        caller.origin = origin;
    }

    QFuture<APIResponse> send(const APIRequest& request)
    {
        // Captures copies and not `this`, so a call that outlives a timed-out wait() does not
        // touch a destroyed fixture.
        return QtConcurrent::run([path = socketPath, request] {
            try {
                return APIClient(path, 20).call(request);
            } catch (const SocketError& e) {
                // A socket error becomes an ordinary failed response, so tests check it like a
                // refusal.
                return APIResponse::failure(-1, QStringLiteral("socket"), e.description());
            }
        });
    }

    APIResponse wait(QFuture<APIResponse> future)
    {
        // Turning the loop lets objects on this thread go on working while the client waits. After
        // a timeout the test is marked failed and a default response returned, since result()
        // would block.
        EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }, 25000));
        return future.isFinished() ? future.result() : APIResponse();
    }

    // A question raised by the request must be answered by autoAnswer, as the test gets no turn
    // before the wait ends.
    APIResponse call(const APIRequest& request) { return wait(send(request)); }

    APIResponse call(const QString& method, const Object& params = {},
                     const std::optional<QString>& token = std::nullopt,
                     const std::optional<QString>& client = std::nullopt)
    {
        return call(APIRequest(7, method, params, token, client));
    }

    // The name goes both into the parameters and into the client field; there is no token yet.
    static APIRequest registration(const QString& name)
    {
        return APIRequest(1, QStringLiteral("register"), Object{{QStringLiteral("name"), str(name)}}, std::nullopt,
                          name);
    }

    // Registers with the prompter answering at once; the token, or empty when refused.
    QString registerTool(const QString& name = QStringLiteral("Editor"), int button = 2, int choice = 0,
                         bool askEach = false)
    {
        prompter.autoAnswer = Prompter::Chosen{button, choice, askEach};
        const APIResponse r = call(registration(name));
        // Reset at once, so that questions after the registration stay open for the test.
        prompter.autoAnswer.reset();
        const JSONValue* token = r.ok && r.result ? r.result->find(QStringLiteral("token")) : nullptr;
        return token && token->stringPtr() ? *token->stringPtr() : QString();
    }

    ClipItem add(const QString& text, int secondsAgo, bool pinned = false)
    {
        ClipItem item;
        item.text = text;
        // Counts back from the manual clock: 60 dates the entry one minute before clock.now().
        item.date = clock.now().addSecs(-secondsAgo);
        store->insert(item);
        if (pinned)
            store->togglePin(item);
        return item;
    }

    // Counts from 1, so the third item gives 3. With equal texts the first match wins, and -1
    // means absent.
    int position(const QString& text) const
    {
        const auto& items = store->items();
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items[i].text == text)
                return int(i + 1);
        return -1;
    }

    // A missing result, a missing `entries` and a value that is not an array all give an empty
    // list, so check `ok` as well when expecting no entries.
    static JSONValue::Array entryList(const APIResponse& r)
    {
        const JSONValue* entries = r.result ? r.result->find(QStringLiteral("entries")) : nullptr;
        return entries && entries->arrayPtr() ? *entries->arrayPtr() : JSONValue::Array{};
    }

    static QStringList texts(const APIResponse& r)
    {
        QStringList out;
        // Each entry must have a `text` member; one that is not a string is listed as an empty
        // text.
        for (const JSONValue& e : entryList(r))
            out << e[QStringLiteral("text")]->string().value_or(QString());
        return out;
    }

    // Drops order and repeats: a, b, a becomes {a, b}. Use texts() where either matters.
    static std::set<QString> textSet(const APIResponse& r)
    {
        const QStringList list = texts(r);
        return std::set<QString>(list.cbegin(), list.cend());
    }

    // Gives -1 when the result or the key is missing or the value is no integer; a real -1 looks
    // the same.
    static qint64 number(const APIResponse& r, const QString& key)
    {
        auto v = r.result ? (*r.result)[key] : std::nullopt;
        return v ? v->toInt().value_or(-1) : -1;
    }

    // Unlike number(), keeps a missing or non-text value apart as nullopt.
    static std::optional<QString> textOf(const JSONValue& object, const QString& key)
    {
        auto v = object[key];
        return v ? v->string() : std::nullopt;
    }
    static QString resultText(const APIResponse& r)
    {
        return r.result ? r.result->encoded() : QStringLiteral("<none>");
    }
    static QString member(const APIResponse& r, const QString& key)
    {
        auto v = r.result ? (*r.result)[key] : std::nullopt;
        return v ? v->encoded() : QStringLiteral("<none>");
    }

    // Takes the log's first entry as the latest; empty when nothing was logged.
    QString lastOutcome() const { return log.entries().isEmpty() ? QString() : log.entries().first().outcome; }
    QString lastTool() const { return log.entries().isEmpty() ? QString() : log.entries().first().tool; }
};

} // namespace larkspan::test
