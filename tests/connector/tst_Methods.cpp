// The connector's methods, scopes, the per-read question and proposals, over the socket.
#include "ConnectorFixture.h"
#include "fakes/FakeWordEmbedding.h"

using namespace larkspan;
using namespace larkspan::test;

namespace {

class MethodsTest : public ConnectorTest {
protected:
    // A picture, a secret, files and three readable texts, one of them filed in "Work".
    void SetUp() override
    {
        ConnectorTest::SetUp();
        ClipItem picture;
        picture.text = "picture";
        picture.setImageHash("abc");
        picture.date = clock.now().addSecs(-400);
        store->insert(picture);
        add("alpha note", 300);
        add("beta", 200, true);
        store->assign(add("gamma work", 100), "Work");
        ClipItem secret;
        secret.text = "secret";
        secret.setSensitiveReason("Password");
        secret.date = clock.now().addSecs(-50);
        store->insert(secret);
        ClipItem files;
        files.text = "files";
        files.setFileURLs(QStringList{"/tmp/a"});
        files.date = clock.now().addSecs(-40);
        store->insert(files);
    }
};

} // namespace

TEST_F(MethodsTest, EachMethodWithinEachScope)
{
    struct Case {
        int choice; // 0 everything, 1 pinned, 2 the collection Work
        std::set<QString> readable;
    };
    const QList<Case> cases{
        {0, {"alpha note", "beta", "gamma work"}},
        {1, {"beta", "gamma work"}},
        {2, {"gamma work"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        const QString token = registerTool("Editor", 2, c.choice);
        ASSERT_FALSE(token.isEmpty());
        const APIResponse status = call("status", {}, token);
        EXPECT_EQ(number(status, "entries"), qint64(c.readable.size()));
        EXPECT_EQ(member(status, "locked"), "false");
        EXPECT_EQ(member(status, "paused"), "false");

        EXPECT_EQ(textSet(call("recent", {{"count", JSONValue(50)}}, token)), c.readable);
        EXPECT_EQ(textSet(call("search", {{"query", str("a")}}, token)), c.readable);
        EXPECT_EQ(texts(call("latest", {}, token)), QStringList{"gamma work"}); // the newest readable in every scope
        EXPECT_EQ(textSet(call("collection", {{"name", str("WORK")}}, token)), std::set<QString>{"gamma work"});
        const APIResponse collections = call("collections", {}, token);
        EXPECT_EQ(resultText(collections), R"({"collections":[{"count":1,"name":"Work"}]})");

        for (const QString& text : {QString("alpha note"), QString("beta"), QString("gamma work")}) {
            const APIResponse got = call("get", {{"index", JSONValue(position(text))}}, token);
            if (c.readable.count(text)) {
                EXPECT_EQ(texts(got), QStringList{text});
            } else {
                EXPECT_EQ(got.error, "There is no entry with that number.");
            }
        }
        for (const QString& hidden : {QString("picture"), QString("secret"), QString("files")})
            EXPECT_EQ(call("get", {{"index", JSONValue(position(hidden))}}, token).code, "bad_request");
    }
}

TEST_F(MethodsTest, LatestAndRecentAreNewestFirst)
{
    const QString token = registerTool();
    // The pinned entries come first in the history; tools get the newest by date.
    EXPECT_EQ(texts(call("latest", {}, token)), QStringList{"gamma work"});
    EXPECT_EQ(texts(call("recent", {}, token)), (QStringList{"gamma work", "beta", "alpha note"}));
    struct Case {
        JSONValue count;
        int expected;
    };
    for (int i = 0; i < 60; ++i)
        add(QString("more %1").arg(i), 1000 + i);
    for (const Case& c : {Case{JSONValue(0), 1}, Case{JSONValue(500), 50}, Case{str("7"), 5}, Case{JSONValue(2.9), 2}})
        EXPECT_EQ(texts(call("recent", {{"count", c.count}}, token)).size(), c.expected)
            << c.count.encoded().toStdString();
    EXPECT_EQ(call("Status", {}, token).error, "Unknown request Status.");
}

TEST_F(MethodsTest, EntryForm)
{
    const QString token = registerTool();
    add(QString(5000, 'L'), 1);
    ClipItem exact;
    exact.text = QString(4000, 'E');
    exact.date = QDateTime(QDate(2026, 1, 31), QTime(9, 30, 0, 250), Qt::UTC);
    exact.setSourceApp("Editor");
    store->insert(exact);
    store->setNote(exact, "a note");
    const JSONValue::Array list = entryList(call("recent", {{"count", JSONValue(2)}}, token));
    ASSERT_EQ(list.size(), 2u);
    const JSONValue& longOne = list[0];
    EXPECT_EQ(textOf(longOne, "text").value_or(QString()).size(), 4000);
    EXPECT_EQ(longOne["truncated"]->boolean(), true);
    EXPECT_FALSE(longOne["app"] || longOne["collection"] || longOne["note"]);
    EXPECT_EQ(textOf(longOne, "kind"), "text");
    EXPECT_EQ(longOne["pinned"]->boolean(), false);
    EXPECT_EQ(longOne["index"]->toInt(), position(QString(5000, 'L')));

    const JSONValue::Array filed = entryList(call("collection", {{"name", str("work")}}, token));
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(textOf(filed[0], "collection"), "Work");
    EXPECT_EQ(filed[0]["pinned"]->boolean(), true);

    const JSONValue::Array exactList = entryList(call("get", {{"index", JSONValue(position(exact.text))}}, token));
    ASSERT_EQ(exactList.size(), 1u);
    EXPECT_FALSE(exactList[0]["truncated"]);
    EXPECT_EQ(textOf(exactList[0], "date"), "2026-01-31T09:30:00Z");
    EXPECT_EQ(textOf(exactList[0], "app"), "Editor");
    EXPECT_EQ(textOf(exactList[0], "note"), "a note");
}

TEST_F(MethodsTest, SearchLiteralFirstThenRankedAndLimits)
{
    const QString token = registerTool();
    EXPECT_EQ(call("search", {{"query", str(" \t ")}}, token).error, "Give a query to search for.");
    EXPECT_EQ(call("search", {}, token).error, "Give a query to search for.");
    EXPECT_TRUE(call("search", {{"query", str("\n")}}, token).ok);

    add("Apple pie recipe", 20);
    add("I like apples", 30);
    const QStringList found = texts(call("search", {{"query", str("apples")}}, token));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found.first(), "I like apples"); // the literal match comes first

    // Source application, collection and note count as literal matches.
    EXPECT_EQ(texts(call("search", {{"query", str("work")}}, token)).first(), "gamma work");
    for (int i = 0; i < 40; ++i)
        add(QString("match %1").arg(i), 2000 + i);
    EXPECT_EQ(texts(call("search", {{"query", str("match")}, {"limit", JSONValue(100)}}, token)).size(), 30);
    EXPECT_EQ(texts(call("search", {{"query", str("match")}}, token)).size(), 8);
}

// A word embedding widens a search with related words; without one a search finds only the query's.
TEST_F(MethodsTest, SearchWidensWithTheWordEmbedding)
{
    const QString token = registerTool();
    add("Pay the bill by Friday", 20);
    add("Lunch at noon", 30);
    EXPECT_FALSE(texts(call("search", {{"query", str("invoice")}}, token)).contains("Pay the bill by Friday"));
    test::FakeWordEmbedding words;
    words.table["invoice"] = {{"bill", 0.3}, {"noon", 1.5}};
    handler->setWordEmbedding(&words);
    const QStringList found = texts(call("search", {{"query", str("invoice")}}, token));
    EXPECT_TRUE(found.contains("Pay the bill by Friday"));
    EXPECT_FALSE(found.contains("Lunch at noon")); // too far to count as related
    EXPECT_EQ(words.asked, QStringList{"invoice"});
    handler->setWordEmbedding(nullptr);
}

TEST_F(MethodsTest, LockedHistory)
{
    const QString token = registerTool();
    settings.setRequireUnlock(true);
    settings.setLockAfterMinutes(5);
    const APIResponse status = call("status", {}, token);
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(member(status, "locked"), "true");
    const APIResponse latest = call("latest", {}, token);
    EXPECT_EQ(latest.code, "locked");
    EXPECT_EQ(latest.error, "Larkspan is locked. Open it and unlock it, then try again.");
    settings.setLockAfterMinutes(0);
    EXPECT_TRUE(
        call("search", {{"query", str("a")}}, token).error->startsWith("Larkspan asks for your password every time"));
    EXPECT_EQ(lastOutcome(), "locked");
}

TEST_F(MethodsTest, AskEachTime)
{
    const QString token = registerTool("Editor", 2, 0, true);

    auto pending = send(APIRequest(9, "recent", Object{}, token));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    EXPECT_EQ(prompter.asked.last().message, "Let “Editor” read 3 entries?");
    // Another read and a registration meanwhile: busy at once; requests without a question go on.
    EXPECT_EQ(call("latest", {}, token).error, "Larkspan is already waiting for an answer.");
    EXPECT_EQ(call(registration("Second")).code, "busy");
    EXPECT_TRUE(call("status", {}, token).ok);
    prompter.answer({1, 0, false});
    const APIResponse allowed = wait(pending);
    EXPECT_EQ(allowed.id, 9);
    EXPECT_EQ(texts(allowed), (QStringList{"gamma work", "beta", "alpha note"}));

    prompter.autoAnswer = Prompter::Chosen{0, 0, false};
    const APIResponse denied = call("latest", {}, token);
    EXPECT_EQ(denied.code, "denied");
    EXPECT_EQ(denied.error, "You chose not to let Editor read that.");
    EXPECT_EQ(lastOutcome(), "denied");
    prompter.autoAnswer.reset();
}

TEST_F(MethodsTest, EverythingIsLookedAtAgainAfterTheQuestion)
{
    const QString token = registerTool("Editor", 2, 0, true);
    auto ask = [&](const QString& method, const Object& params = {}) {
        auto f = send(APIRequest(2, method, params, token));
        EXPECT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
        return f;
    };

    // Entries removed or added while the question is open are not released.
    auto reading = ask("recent");
    store->deleteItem(store->items()[position("beta") - 1]);
    add("arrived later", 0);
    prompter.answer({1, 0, false});
    EXPECT_EQ(texts(wait(reading)), (QStringList{"gamma work", "alpha note"}));

    auto lockedMeanwhile = ask("collection", {{"name", str("Work")}});
    settings.setRequireUnlock(true);
    prompter.answer({1, 0, false});
    EXPECT_EQ(wait(lockedMeanwhile).code, "locked");
    settings.setRequireUnlock(false);

    auto offMeanwhile = ask("latest");
    settings.setApiEnabled(false);
    prompter.answer({1, 0, false});
    EXPECT_EQ(wait(offMeanwhile).code, "disabled");
    settings.setApiEnabled(true);

    auto revokedMeanwhile = ask("search", {{"query", str("a")}});
    const QList<APIGrant> kept = settings.apiGrants();
    settings.setApiGrants({});
    prompter.answer({1, 0, false});
    EXPECT_EQ(wait(revokedMeanwhile).code, "needs_registration");
    settings.setApiGrants(kept);

    auto namesMeanwhile = ask("collections");
    EXPECT_EQ(prompter.asked.last().message, "Let “Editor” read the names of your collections?");
    prompter.answer({1, 0, false});
    EXPECT_TRUE(wait(namesMeanwhile).ok);
}

TEST_F(MethodsTest, LogNamesTheGrantTheRequestWasAcceptedWith)
{
    registerTool("First");
    const QString second = registerTool("Second", 2, 0, true);
    auto pending = send(APIRequest(4, "recent", Object{}, second));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    // The first grant goes away while the question is open: the list is shorter now.
    QList<APIGrant> grants = settings.apiGrants();
    grants.removeFirst();
    settings.setApiGrants(grants);
    prompter.answer({1, 0, false});
    EXPECT_TRUE(wait(pending).ok);
    EXPECT_EQ(lastTool(), "Second");
    EXPECT_EQ(lastOutcome(), "answered");
}

TEST_F(MethodsTest, EmptyReadsAskNothing)
{
    const QString token = registerTool("Editor", 2, 0, true);
    store->deleteCollection("Work");
    EXPECT_EQ(resultText(call("collections", {}, token)), R"({"collections":[]})");
    while (!store->items().isEmpty())
        store->deleteItem(store->items().first());
    EXPECT_EQ(resultText(call("latest", {}, token)), R"({"entries":[]})");
    EXPECT_EQ(prompter.asked.size(), 1); // only the registration
}

TEST_F(MethodsTest, ProposalsAcceptedAndDeclined)
{
    const QString token = registerTool();
    const APIResponse proposed = call(
        "propose", {{"text", str("Meeting at 10")}, {"note", str("for later")}, {"collection", str("work")}}, token);
    ASSERT_TRUE(proposed.ok);
    const QString id = textOf(proposed.result.value_or(JSONValue()), "id").value_or(QString());
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(member(proposed, "status"), "\"pending\"");
    EXPECT_EQ(lastOutcome(), "suggested, waiting for you");
    ASSERT_EQ(queue.pending().size(), 1);
    EXPECT_EQ(queue.pending().first().tool, "Editor");
    EXPECT_EQ(queue.pending().first().collection, "work");

    const APIResponse asked = call("proposal", {{"id", str(id.toLower())}}, token);
    EXPECT_EQ(resultText(asked), R"({"id":")" + id + R"(","kind":"entry","status":"pending"})");
    queue.accept(QUuid::fromString(id), false, clock.now());
    EXPECT_EQ(member(call("proposal", {{"id", str(id)}}, token), "status"), "\"added\"");

    const APIResponse snippet =
        call("propose", {{"text", str("Kind regards")}, {"kind", str("snippet")}, {"keyword", str(";kr")}}, token);
    const QString snippetId = textOf(snippet.result.value_or(JSONValue()), "id").value_or(QString());
    queue.reject(QUuid::fromString(snippetId));
    const APIResponse declined = call("proposal", {{"id", str(snippetId)}}, token);
    EXPECT_EQ(member(declined, "status"), "\"rejected\"");
    EXPECT_EQ(member(declined, "kind"), "\"snippet\"");

    struct Refused {
        Object params;
        QString code;
        QString error;
    };
    const QList<Refused> refusals{
        {{{"text", str("x")}, {"kind", str("Snippet")}}, "bad_request", "kind must be entry or snippet."},
        {{{"note", str("x")}}, "bad_request", "Give the text to suggest."},
        {{{"text", str("   ")}}, "bad_request", "Give the text to suggest."},
        {{{"text", str(QString(20001, 'x'))}}, "too_long", "That is longer than 20000 characters."},
        {{{"text", str("AKIAIOSFODNN7EXAMPLE")}},
         "looks_secret",
         "That looks like a secret (aws access key), so it can't be suggested."},
    };
    for (const Refused& r : refusals) {
        const APIResponse reply = call("propose", r.params, token);
        EXPECT_EQ(reply.code, r.code);
        EXPECT_EQ(reply.error, r.error);
        EXPECT_EQ(lastOutcome(), r.code);
    }
    for (const QString& bad : {QString("not-a-uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)})
        EXPECT_EQ(call("proposal", {{"id", str(bad)}}, token).error, "There is no suggestion with that id.");
    EXPECT_EQ(queue.pending().size(), 0);
}

// The counts "status" gives come from what the store keeps as the history changes; after every
// kind of change they match a count of the history as it stands.
TEST_F(MethodsTest, StatusCountsFollowEveryChange)
{
    const QString everything = registerTool("All", 2, 0);
    const QString pinned = registerTool("Pinned", 2, 1);
    const QString work = registerTool("Work", 2, 2);
    auto counted = [&](const std::function<bool(const ClipItem&)>& keep) {
        qint64 n = 0;
        for (const ClipItem& item : store->items())
            n += (!item.sensitiveReason() && !item.imageHash() && !item.fileURLs() && !item.text.isEmpty()
                  && keep(item));
        return n;
    };
    auto find = [&](const QString& text) {
        for (const ClipItem& item : store->items())
            if (item.text == text)
                return item;
        return ClipItem();
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    const QList<Change> changes{
        {"a new text", [&] { add("delta", 5); }},
        {"pinned", [&] { store->togglePin(find("alpha note")); }},
        {"filed in a collection of another case", [&] { store->assign(find("delta"), QString("WORK")); }},
        {"edited to nothing", [&] { store->updateText(find("delta"), QString()); }},
        {"unpinned", [&] { store->togglePin(find("beta")); }},
        {"deleted", [&] { store->deleteItem(find("gamma work")); }},
        {"the collection renamed", [&] { store->renameCollection("WORK", "Work"); }},
        {"cleared", [&] { store->clear(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        EXPECT_EQ(number(call("status", {}, everything), "entries"), counted([](const ClipItem&) { return true; }));
        EXPECT_EQ(number(call("status", {}, pinned), "entries"), counted([](const ClipItem& i) { return i.pinned; }));
        EXPECT_EQ(number(call("status", {}, work), "entries"), counted([](const ClipItem& i) {
                      return i.collection() && i.collection()->compare(QString("work"), Qt::CaseInsensitive) == 0;
                  }));
        EXPECT_EQ(textSet(call("recent", {{"count", JSONValue(50)}}, everything)).size(),
                  size_t(counted([](const ClipItem&) { return true; })));
    }
}
