// Registration, grants and the calling program, end to end over the socket.
#include "ConnectorFixture.h"

using namespace larkspan;
using namespace larkspan::test;

// The prompter stands in for the user. An approval must leave a grant whose fields all follow from
// the answer given, while a denial or a late approval must leave none, which the list of names at
// the end confirms.
TEST_F(ConnectorTest, RegistrationApprovedDeniedAndLate)
{
    // The collection has to exist before the question is asked, because its name is expected as
    // the last of the scopes offered.
    store->assign(add("filed", 10), QStringLiteral("Work"));
    // The arguments are the answer to the question: button 2 gives 30 days, scope choice 1 is the
    // pinned entries, and true asks before each read.
    const QString token = registerTool("Editor", 2, 1, true);
    ASSERT_EQ(token.size(), 43);
    ASSERT_EQ(settings.apiGrants().size(), 1);
    const APIGrant grant = settings.apiGrants().first();
    EXPECT_EQ(grant.name, "Editor");
    // The settings hold the token's hash, while the tool gets the token itself.
    EXPECT_EQ(grant.tokenHash, APIGrant::hash(token));
    EXPECT_EQ(grant.scope, APIScope::pinned());
    EXPECT_TRUE(grant.askEachTime);
    EXPECT_EQ(grant.origin, kEditor);
    EXPECT_EQ(grant.createdAt, clock.now());
    EXPECT_EQ(grant.expiresAt, clock.now().addDays(30));
    EXPECT_TRUE(prompter.asked.last().informativeText.endsWith("Asked from: code (/usr/share/code/code)"));
    EXPECT_EQ(prompter.choicesAsked.last().items.last(), "Collection: Work");
    EXPECT_EQ(lastTool(), "Editor");
    EXPECT_EQ(lastOutcome(), "approved");

    prompter.autoAnswer = Prompter::Chosen{0, 0, false};
    APIResponse denied = call(registration("Other"));
    EXPECT_EQ(denied.code, "denied");
    EXPECT_EQ(denied.error, "You chose not to allow Other.");
    EXPECT_EQ(denied.id, 1);
    EXPECT_EQ(lastOutcome(), "denied");
    // Without an automatic answer the next questions stay open, so the clock can be moved before
    // they are answered.
    prompter.autoAnswer.reset();

    // The approval is measured against the clock after the question closed: 117 s is in time, 118 s is not.
    for (int seconds : {118, 117}) {
        const QString name = QString("Late %1").arg(seconds);
        auto pending = send(registration(name));
        // The clock may move only once the question is open. Moved earlier, the seconds could pass
        // before the request arrived and would not count as waiting.
        ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
        clock.advanceSeconds(seconds);
        prompter.answer({1, 0, false});
        const APIResponse r = wait(pending);
        if (seconds == 118) {
            EXPECT_EQ(r.code, "timeout");
            EXPECT_EQ(r.error, "The approval came after Late 118 had stopped waiting. Try again.");
            EXPECT_EQ(lastOutcome(), "approved too late: the tool had stopped waiting");
        } else {
            EXPECT_TRUE(r.ok);
        }
    }
    QStringList names;
    for (const APIGrant& g : settings.apiGrants())
        names << g.name;
    // Neither the denied "Other" nor the late "Late 118" left a grant behind.
    EXPECT_EQ(names, (QStringList{"Editor", "Late 117"}));
    EXPECT_FALSE(handler->isAsking());
}

// A program run from memory (memfd) or from a deleted file: the question names its process, as
// the server passes it, rather than a path that says nothing.
TEST_F(ConnectorTest, RegistrationFromAProgramWithoutAFileNamesItsProcess)
{
    {
        // The server's identification callback reads the caller on the serving thread, so the
        // change is made under the mutex. The inner block releases it before the registration,
        // which would otherwise wait for a callback that is itself waiting for the lock.
        QMutexLocker locked(&callerMutex);
        caller = LocalAPIServer::Caller{QStringLiteral("/usr/bin/larkspan-cli"),
                                        QStringLiteral("/memfd:sealed-3f2a (deleted)"), QStringLiteral("helper")};
    }
    ASSERT_FALSE(registerTool("Helper").isEmpty());
    const QString text = prompter.asked.last().informativeText;
    EXPECT_TRUE(text.endsWith("Asked from: the process “helper”, whose program is not a file on disk"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("memfd"));
    // Only the question hides the path. The grant keeps it unchanged as its origin.
    EXPECT_EQ(settings.apiGrants().last().origin, QStringLiteral("/memfd:sealed-3f2a (deleted)"));
}

// Only one registration question can be open at a time; after that, the table checks how the name
// shown and stored is chosen from the request.
TEST_F(ConnectorTest, RegistrationNamesAndBusy)
{
    // This is sent without waiting for the reply, as the question has to stay open while the
    // second registration comes in.
    auto first = send(registration("One"));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    const qsizetype logged = log.entries().size();
    const APIResponse busy = call(registration("Two"));
    EXPECT_EQ(busy.code, "busy");
    EXPECT_EQ(busy.error, "Larkspan is already waiting for an answer about another tool.");
    EXPECT_EQ(log.entries().size(), logged); // nothing logged for it
    EXPECT_EQ(prompter.asked.size(), 1);
    prompter.answer({0, 0, false});
    EXPECT_EQ(wait(first).code, "denied");

    prompter.autoAnswer = Prompter::Chosen{1, 0, false};
    struct Case {
        std::optional<JSONValue> name;
        std::optional<QString> client;
        QString expected; // empty: refused
    };
    const QString eighty(80, 'x');
    // A name that is a string wins and is trimmed and cut to 60 characters. The number 5 is no
    // string, so the client's name is used, and with neither it is "A tool". The blank name still
    // counts as given: it trims to nothing and is refused, although a client name is there.
    const QList<Case> cases{
        {str("  Editor  "), std::nullopt, "Editor"}, {JSONValue(5), QString("from-client"), "from-client"},
        {std::nullopt, std::nullopt, "A tool"},      {str(eighty), std::nullopt, QString(60, 'x')},
        {str("   "), QString("ignored"), ""},
    };
    for (const Case& c : cases) {
        Object params;
        if (c.name)
            params[QStringLiteral("name")] = *c.name;
        const APIResponse r = call(APIRequest(3, "register", params, std::nullopt, c.client));
        if (c.expected.isEmpty()) {
            EXPECT_EQ(r.code, "bad_request");
            EXPECT_EQ(r.error, "A name is needed.");
        } else {
            EXPECT_TRUE(r.ok) << c.expected.toStdString();
            EXPECT_EQ(settings.apiGrants().last().name, c.expected);
            EXPECT_EQ(prompter.asked.last().message, "Allow “" + c.expected + "” to read your clipboard history?");
        }
    }
}

TEST_F(ConnectorTest, NoRegistrationWithoutACallingProgramOrWithSharingOff)
{
    setOrigin(std::nullopt);
    // An approval is prepared on purpose: if a question were asked after all, it would be granted
    // and show up in the checks below.
    prompter.autoAnswer = Prompter::Chosen{2, 0, false};
    const APIResponse unknown = call(registration("Editor"));
    EXPECT_EQ(unknown.code, "denied");
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_TRUE(settings.apiGrants().isEmpty());

    // With a known program again, only the switch can be the reason for the refusal.
    setOrigin(kEditor);
    settings.setApiEnabled(false);
    const APIResponse off = call(registration("Editor"));
    EXPECT_EQ(off.code, "disabled");
    EXPECT_EQ(off.error, "Turn on \"Share history with other apps\" in Larkspan's Settings first.");
    EXPECT_TRUE(prompter.asked.isEmpty());

    // Sharing switched off while the question is open: no token is issued.
    settings.setApiEnabled(true);
    prompter.autoAnswer.reset();
    auto pending = send(registration("Editor"));
    ASSERT_TRUE(waitUntil([&] { return prompter.open() == 1; }));
    // The switch has to go off between the question and its answer. The approval then arrives with
    // sharing off, which shows that the setting is checked again after the answer.
    settings.setApiEnabled(false);
    prompter.answer({2, 0, false});
    EXPECT_EQ(wait(pending).code, "disabled");
    EXPECT_TRUE(settings.apiGrants().isEmpty());
}

// A token works only from the program its grant names, and a refused call must not change that
// program.
TEST_F(ConnectorTest, TokenHeldToItsProgram)
{
    add("hello", 5);
    const QString token = registerTool();
    EXPECT_TRUE(call("latest", {}, token).ok);
    // Use times are held back and written later, so they are flushed before the stored grant is
    // read.
    handler->flushGrantUse();
    EXPECT_EQ(settings.apiGrants().first().lastUsed, clock.now());
    EXPECT_EQ(lastOutcome(), "answered");

    setOrigin(kTerminal);
    APIResponse other = call("latest", {}, token);
    EXPECT_EQ(other.code, "needs_registration");
    EXPECT_EQ(other.error, "This approval was given to another app, so Larkspan has to ask you again.");
    // The log names the program by the last part of its path.
    EXPECT_EQ(lastOutcome(), "refused: key used from gnome-terminal-server");
    setOrigin(std::nullopt);
    EXPECT_EQ(call("latest", {}, token).code, "needs_registration");
    EXPECT_EQ(lastOutcome(), "refused: key used from an unknown program");
    EXPECT_EQ(settings.apiGrants().first().origin, kEditor);

    // A stored grant without a program binds itself to its first accepted caller.
    QList<APIGrant> grants = settings.apiGrants();
    grants[0].origin.reset();
    settings.setApiGrants(grants);
    EXPECT_EQ(call("latest", {}, token).code, "needs_registration"); // still no program: refused
    setOrigin(kTerminal);
    EXPECT_TRUE(call("latest", {}, token).ok);
    EXPECT_EQ(settings.apiGrants().first().origin, kTerminal);
    // The grant now belongs to the terminal, so even the program that first registered it is
    // refused.
    setOrigin(kEditor);
    EXPECT_EQ(call("latest", {}, token).code, "needs_registration");
}

TEST_F(ConnectorTest, RevokedExpiredAndReplacedGrants)
{
    add("hello", 5);
    const QString hourly = registerTool("Hourly", 1);
    const QString monthly = registerTool("Monthly", 2);
    ASSERT_FALSE(hourly.isEmpty());
    clock.advanceSeconds(3600); // expiresAt equals now: expired
    const APIResponse expired = call("status", {}, hourly, QString("Hourly"));
    EXPECT_EQ(expired.code, "needs_registration");
    EXPECT_EQ(expired.error, "This tool isn't approved yet, or its approval ran out.");
    EXPECT_EQ(lastOutcome(), "not approved");
    // The expired grant is gone from the settings as well as refused; only "Monthly" is left.
    ASSERT_EQ(settings.apiGrants().size(), 1);

    // Registering again under the same name replaces the grant and its token.
    const QString again = registerTool("Monthly", 2);
    EXPECT_EQ(settings.apiGrants().size(), 1);
    // The replaced grant took the old token's hash with it, so the first "Monthly" token no longer
    // matches anything.
    EXPECT_EQ(call("status", {}, monthly).code, "needs_registration");
    EXPECT_TRUE(call("status", {}, again).ok);

    // Revoked by the user.
    settings.setApiGrants({});
    EXPECT_EQ(call("status", {}, again).code, "needs_registration");

    // The tool is logged by its client name (cut to 60) or as unknown; methods cut to 40.
    call("status", {}, QString("nonsense"), QString(100, 'c'));
    EXPECT_EQ(lastTool(), QString(60, 'c'));
    call(QString(50, 'm'));
    EXPECT_EQ(lastTool(), "Unknown tool");
    // The newest log entry comes first, so this is the call with the 50-character method.
    EXPECT_EQ(log.entries().first().method, QString(40, 'm'));
}

TEST_F(ConnectorTest, StoredGrantWithUnknownScopeReadsNothing)
{
    add("private", 5);
    const QString token = registerTool();
    QList<APIGrant> grants = settings.apiGrants();
    // The scope is changed in the stored grant, leaving the token's hash alone. The token is
    // therefore still accepted, and it is the scope that hides the entry: status counts 0, recent
    // is empty and index 1 does not exist.
    grants[0].scope = APIScope::none("secrets");
    settings.setApiGrants(grants);
    EXPECT_EQ(number(call("status", {}, token), "entries"), 0);
    EXPECT_TRUE(texts(call("recent", {}, token)).isEmpty());
    EXPECT_EQ(call("get", {{"index", JSONValue(1)}}, token).code, "bad_request");
}

TEST(ProgramNameTest, LastComponentWithoutDesktopEnding)
{
    struct Case {
        QString origin;
        QString expected;
    };
    // Only the part after the last slash counts, so "Writer.app" in the middle of a path plays no
    // role. The ".desktop" ending is dropped unless nothing would remain, which is why a file
    // called just ".desktop" keeps its name.
    const QList<Case> cases{
        {"/usr/bin/editor", "editor"},
        {"/usr/share/applications/org.example.Editor.desktop", "org.example.Editor"},
        {"/opt/tools/notes.app", "notes.app"}, // a program's own name, kept whole
        {"/opt/Writer.app/bin/writer", "writer"},
        {"/usr/bin/.desktop", ".desktop"},
        {"editor", "editor"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalAPIHandler::programName(c.origin), c.expected) << c.origin.toStdString();
}
