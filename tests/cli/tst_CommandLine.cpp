/*
 * Checks what larkspan-cli prints, its exit status and the requests it sends. Most tests start the
 * real program through runCli. The plain CommandLineTest cases point it at an empty folder, so a
 * command that gets as far as connecting shows a different error, while the CommandTest cases talk
 * to a FakeConnector and compare the recorded request as well as the output. Terminal input and
 * number parsing are tested by calling the cli functions directly in this process.
 */
#include "CliRunner.h"
#include "cli/CommandLine.h"
#include "common/TestEnv.h"
#include "common/Utf8.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

const QString kUsageLine = q("Usage: larkspan-cli [--json] [--client NAME] <command>");

// A connector that already knows this tool, so every command is one request.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program reads its saved token from this folder. The file holds the same "known" that
        // the connector accepts below, so no registration request comes before the command, and
        // lastRequest() sees the command itself.
        QDir().mkpath(server.directory() + q("/clients"));
        QFile token(server.directory() + q("/clients/terminal.token"));
        ASSERT_TRUE(token.open(QIODevice::WriteOnly));
        token.write("known");
        token.close();
        server.acceptToken(q("known"));
    }

    CliRun cli(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return runCli(args, server.directory(), input);
    }

    // The one request the last command sent.
    APIRequest lastRequest()
    {
        const auto requests = server.requests();
        EXPECT_FALSE(requests.empty());
        // EXPECT_FALSE records the failure but lets the test go on, so the empty case needs its
        // own return: back() on an empty vector is undefined.
        return requests.empty() ? APIRequest() : requests.back();
    }

    // Declared before the server, so the private home is in place before the connector starts and
    // is restored only after the connector has stopped.
    ScopedHome home;
    FakeConnector server;
};

// The second entry has no "app" and its index doesn't follow the first, so the expected text shows
// that missing members are skipped and that numbers come from the answer, not from the position in
// the list.
const char* kEntries = R"({"entries":[
  {"index":1,"date":"2026-01-31T09:30:00Z","app":"Mail","kind":"text","pinned":true,"text":"Invoice 42"},
  {"index":4,"date":"2026-01-30T08:00:00Z","kind":"link","pinned":false,"collection":"Work","note":"docs","text":"https://example.com/x"}]})";
// The date is cut to its day, "pinned" appears only when true, the kind isn't printed, and a blank
// line separates entries. With no "app", the second heading goes straight from the date to the
// collection.
const char* kEntriesPlain = "#1 · 2026-01-31 · Mail · pinned\nInvoice 42\n\n#4 · 2026-01-30 · collection Work · note: "
                            "docs\nhttps://example.com/x\n";

} // namespace

TEST(CommandLineTest, UsageHelpAndUnknownInput)
{
    ScopedHome home;
    QTemporaryDir nowhere; // nothing listens here: any request attempt would show
    const QString usageOut = cli::usage + q("\n");
    // Without a command the program prints its usage and succeeds, even when options were given.
    // Help also wins over a command that follows it, so `--json --help latest` sends nothing.
    for (const QStringList& args :
         {QStringList{}, QStringList{q("--json")}, QStringList{q("--json"), q("--client"), q("X")},
          QStringList{q("--json"), q("--help"), q("latest")}, QStringList{q("help")},
          QStringList{q("--client"), q("--help")}}) {
        const CliRun run = runCli(args, nowhere.path());
        EXPECT_EQ(run.status, 0) << args.join(u' ').toStdString();
        EXPECT_EQ(run.out, usageOut) << args.join(u' ').toStdString();
        EXPECT_EQ(run.err, q(""));
    }
    EXPECT_TRUE(cli::usage.startsWith(kUsageLine));
    EXPECT_TRUE(cli::usage.endsWith(q("The first request asks you to approve this tool in Larkspan.")));

    // Errors go to standard error with the usage text after them. A word starting with "--" before
    // the command is reported as an option, and that includes a bare "--". Command names are
    // case-sensitive, so "Latest" is unknown.
    const std::pair<QStringList, QString> failures[] = {
        {{q("--client")}, q("Unknown option --client\n\n") + cli::usage + q("\n")},
        {{q("--verbose"), q("latest")}, q("Unknown option --verbose\n\n") + cli::usage + q("\n")},
        {{q("--")}, q("Unknown option --\n\n") + cli::usage + q("\n")},
        {{q("Latest")}, q("Unknown command “Latest”.\n\n") + cli::usage + q("\n")},
        {{q("--json"), q("frobnicate"), q("x")}, q("Unknown command “frobnicate”.\n\n") + cli::usage + q("\n")},
    };
    for (const auto& [args, message] : failures) {
        const CliRun run = runCli(args, nowhere.path());
        EXPECT_EQ(run.status, 1) << args.join(u' ').toStdString();
        EXPECT_EQ(run.out, q(""));
        EXPECT_EQ(run.err, message) << args.join(u' ').toStdString();
    }
}

TEST(CommandLineTest, ArgumentErrorsComeBeforeAnyConnection)
{
    ScopedHome home;
    QTemporaryDir nowhere;
    // Each message differs from the "isn't running" error that a connection attempt in this empty
    // folder would give, so a match shows the arguments were refused first. In `search -n 3` the
    // option takes the 3 and no words are left. The 20-digit number doesn't fit in 64 bits and
    // counts as no number. Input of only white space, or with the invalid UTF-8 byte 0xff, counts
    // as no text.
    const std::tuple<QStringList, QByteArray, QString> cases[] = {
        {{q("search")}, {}, q("Give some words to search for.")},
        {{q("search"), q("-n"), q("3")}, {}, q("Give some words to search for.")},
        {{q("get")}, {}, q("Give the entry number, for example: larkspan-cli get 3")},
        {{q("get"), q("2.5")}, {}, q("Give the entry number, for example: larkspan-cli get 3")},
        {{q("get"), q(" 2")}, {}, q("Give the entry number, for example: larkspan-cli get 3")},
        {{q("get"), q("99999999999999999999")}, {}, q("Give the entry number, for example: larkspan-cli get 3")},
        {{q("collection")}, {}, q("Give the collection name.")},
        {{q("proposal")}, {}, q("Give the suggestion id.")},
        {{q("propose"), q("--collection")}, {}, q("Give a value after --collection.")},
        {{q("propose-snippet"), q("--keyword")}, {}, q("Give a value after --keyword.")},
        {{q("propose")}, QByteArray(" \n\t\n\r\n"), q("Give the text to suggest, or pipe it in.")},
        {{q("propose"), q("--collection"), q("Work")}, {}, q("Give the text to suggest, or pipe it in.")},
        {{q("propose")}, QByteArray("bad \xff bytes"), q("Give the text to suggest, or pipe it in.")},
        {{q("propose-snippet")}, {}, q("Give the text to suggest, or pipe it in.")},
    };
    for (const auto& [args, input, message] : cases) {
        const CliRun run = runCli(args, nowhere.path(), input);
        EXPECT_EQ(run.status, 1) << args.join(u' ').toStdString();
        EXPECT_EQ(run.err, message + q("\n")) << args.join(u' ').toStdString();
        EXPECT_EQ(run.out, q(""));
    }
}

TEST(CommandLineTest, PipedTextIsBoundedBeforeDecoding)
{
    ScopedHome home;
    QTemporaryDir nowhere;
    const QString tooLong = q("That is longer than 20000 characters.\n");
    const QString notRunning = q("Larkspan isn't running, or its connection is turned off\n");
    const QByteArray euro("\xe2\x82\xac");
    // The bound is on bytes: exactly 1000000 pass, and the program then fails only because nothing
    // is listening. The euro sign takes three bytes, so 999999 letters plus one make 1000002, with
    // the limit after its first byte. In the last row 999998 spaces come first and the limit falls
    // after its second byte. Decoding a cut-off prefix would give invalid UTF-8, which is reported
    // as missing text, so the length has to be checked first.
    const std::pair<QByteArray, QString> cases[] = {
        {QByteArray(1000000, 'a'), notRunning}, // at the request limit: sent
        {QByteArray(1000001, 'a'), tooLong},
        {QByteArray(8 * 1000 * 1000, 'a'), tooLong},
        // The limit falls inside a character: still too long, never "no text".
        {QByteArray(999999, 'a') + euro, tooLong},
        {QByteArray(999998, ' ') + euro + QByteArray(10, ' '), tooLong},
    };
    for (const auto& [input, message] : cases) {
        const CliRun run = runCli({q("propose")}, nowhere.path(), input);
        EXPECT_EQ(run.status, 1) << input.size();
        EXPECT_EQ(run.err, message) << input.size();
        EXPECT_EQ(run.out, q(""));
    }
}

TEST(CommandLineTest, ProposeRefusesWithoutTextWhenInputIsATerminal)
{
    ScopedHome home;
    QByteArray out, err;
    bool readInput = false;
    // runCli gives the program a pipe as standard input, so the terminal case can only be reached
    // by calling cli::run with a console whose answers the test supplies.
    cli::Console console;
    console.writeOut = [&](const QByteArray& b) { out += b; };
    console.writeError = [&](const QByteArray& b) { err += b; };
    console.readLine = [] { return std::optional<cli::InputLine>(); };
    console.readUpTo = [&](qsizetype) {
        // At a real terminal this read would wait for the user to type, so the command must refuse
        // without calling it. Returning usable text makes a wrong call show up in the status too.
        readInput = true;
        return QByteArray("text");
    };
    console.inputIsTerminal = [] { return true; };
    EXPECT_EQ(cli::run({q("larkspan-cli"), q("propose")}, console), 1);
    EXPECT_EQ(err, QByteArray("Give the text to suggest, or pipe it in.\n"));
    EXPECT_FALSE(readInput);
    EXPECT_TRUE(out.isEmpty());
}

TEST(CommandLineTest, NumberArguments)
{
    // The whole string has to be an ASCII decimal number with at most one sign. White space,
    // exponents, fractions and the Arabic-Indic digit in "١" are refused. Both ends of the 64-bit
    // range are accepted, and one above the maximum gives nullopt instead of wrapping.
    const std::pair<const char*, std::optional<qint64>> table[] = {
        {"7", 7},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1e3", std::nullopt},
        {" 1", std::nullopt},
        {"١", std::nullopt},
        {"abc", std::nullopt},
        {"2.5", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& [text, value] : table)
        EXPECT_EQ(cli::parseInteger(q(text)), value) << text;
}

TEST_F(CommandTest, EntryCommandsPlainAndJson)
{
    const JSONValue entries = parsedJson(kEntries);
    // All five methods return the same entries, so one expected plain text and one expected JSON
    // text serve for every row below.
    for (const char* method : {"latest", "recent", "search", "get", "collection"})
        server.setResult(q(method), entries);

    // Parameters are compared as encoded text, so the key order in these strings matters: "limit"
    // stands before "query". Unreadable counts fall back to the default, as "abc" gives 5, but 0
    // and -3 are numbers and go to the application as they are. Only the first -n with a value
    // after it is an option: `a -n 2 b -n 4` gives limit 2 and the query "a b -n 4". A value such
    // as "x" is dropped and the limit stays 8, while a trailing -n is a search word.
    struct Case {
        QStringList args;
        const char* method;
        const char* params;
    } cases[] = {
        {{q("latest")}, "latest", "{}"},
        {{q("recent")}, "recent", R"({"count":5})"},
        {{q("recent"), q("3")}, "recent", R"({"count":3})"},
        {{q("recent"), q("abc")}, "recent", R"({"count":5})"},
        {{q("recent"), q("0")}, "recent", R"({"count":0})"},
        {{q("recent"), q("-3")}, "recent", R"({"count":-3})"},
        {{q("search"), q("invoice"), q("march")}, "search", R"({"limit":8,"query":"invoice march"})"},
        {{q("search"), q("invoice"), q("-n")}, "search", R"({"limit":8,"query":"invoice -n"})"},
        {{q("search"), q("-n"), q("x"), q("invoice")}, "search", R"({"limit":8,"query":"invoice"})"},
        {{q("search"), q("a"), q("-n"), q("2"), q("b"), q("-n"), q("4")},
         "search",
         R"({"limit":2,"query":"a b -n 4"})"},
        {{q("get"), q("3")}, "get", R"({"index":3})"},
        {{q("get"), q("-2")}, "get", R"({"index":-2})"},
        {{q("collection"), q("Work"), q("Stuff")}, "collection", R"({"name":"Work Stuff"})"},
        {{q("latest"), q("--json")}, "latest", "{}"},
    };
    for (const Case& c : cases) {
        // The flag counts only before the command. The `latest --json` row prints plain text in
        // the first pass and JSON only once the flag is also put in front.
        for (bool json : {false, true}) {
            QStringList args = c.args;
            if (json)
                args.prepend(q("--json"));
            const CliRun run = cli(args);
            const std::string label = args.join(u' ').toStdString();
            EXPECT_EQ(run.status, 0) << label;
            EXPECT_EQ(run.err, q("")) << label;
            // The JSON output is compared with the fixture parsed and encoded again, so its
            // spacing in this file doesn't matter. Both forms end in a single line break.
            EXPECT_EQ(run.out, json ? entries.encoded(true) + q("\n") : q(kEntriesPlain)) << label;
            const APIRequest request = lastRequest();
            EXPECT_EQ(request.method, q(c.method)) << label;
            // A request without parameters is treated like one with an empty object, so either
            // form matches "{}".
            EXPECT_EQ(JSONValue(request.params.value_or(JSONValue::Object{})).encoded(), q(c.params)) << label;
            EXPECT_EQ(request.token, q("known"));
            // This is the name used when no --client is given. It also depends on runCli removing
            // LARKSPAN_CLIENT, which could otherwise set another name.
            EXPECT_EQ(request.client, q("Terminal"));
        }
    }
}

TEST_F(CommandTest, OtherCommandsPlainAndJson)
{
    // Rows with odd values fix the plain wording: a collection without a name prints "?", a count
    // of 4.7 prints 4 and a count of "x" prints 0. One entry is singular, and a paused application
    // gets no extra sentence. Options for propose count only before the text, so `note
    // --collection Work` is sent whole as text. propose-snippet uses the "propose" method with
    // kind "snippet". An id is sent in the case it was typed, and only the status is printed.
    struct Case {
        QStringList args;
        const char* method;
        const char* params;
        const char* result;
        const char* plain;
    } cases[] = {
        {{q("collections")},
         "collections",
         "{}",
         R"({"collections":[{"name":"Work","count":3},{"count":4.7},{"name":"Ideas","count":"x"}]})",
         "Work (3)\n? (4)\nIdeas (0)"},
        {{q("collections")}, "collections", "{}", R"({"collections":[]})", "No collections."},
        {{q("status")},
         "status",
         "{}",
         R"({"entries":12,"locked":false,"paused":false})",
         "Larkspan is running with 12 readable entries."},
        {{q("status")},
         "status",
         "{}",
         R"({"entries":3,"locked":true,"paused":true})",
         "Larkspan is running with 3 readable entries. It is locked."},
        {{q("status")},
         "status",
         "{}",
         R"({"entries":1,"locked":true,"paused":false})",
         "Larkspan is running with 1 readable entry. It is locked."},
        {{q("propose"), q("Meeting"), q("at"), q("10")},
         "propose",
         R"({"text":"Meeting at 10"})",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","status":"pending"})",
         "Suggested. Choose Add in the Larkspan window to save it. Id: 3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
        {{q("propose"), q("--collection"), q("Work"), q("Agenda")},
         "propose",
         R"({"collection":"Work","text":"Agenda"})",
         R"({"id":"A","status":"pending"})",
         "Suggested. Choose Add in the Larkspan window to save it. Id: A"},
        {{q("propose"), q("note"), q("--collection"), q("Work")},
         "propose",
         R"({"text":"note --collection Work"})",
         R"({"id":"B","status":"pending"})",
         "Suggested. Choose Add in the Larkspan window to save it. Id: B"},
        {{q("propose-snippet"), q("--keyword"), q(";sig"), q("Best,"), q("Ann")},
         "propose",
         R"({"keyword":";sig","kind":"snippet","text":"Best, Ann"})",
         R"({"id":"C","status":"pending"})",
         "Suggested. Review it in Larkspan's Snippets tab to save it. Id: C"},
        {{q("proposal"), q("3f2504e0-4f89-41d3-9a0c-0305e82c3301")},
         "proposal",
         R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301"})",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","status":"added","kind":"entry"})",
         "added"},
    };
    for (const Case& c : cases) {
        // Set again for each row, because several rows use the same method with different answers.
        server.setResult(q(c.method), parsedJson(c.result));
        for (bool json : {false, true}) {
            QStringList args = c.args;
            if (json)
                args.prepend(q("--json"));
            const CliRun run = cli(args);
            const std::string label = args.join(u' ').toStdString();
            EXPECT_EQ(run.status, 0) << label << run.err.toStdString();
            EXPECT_EQ(run.out, (json ? parsedJson(c.result).encoded(true) : q(c.plain)) + q("\n")) << label;
            const APIRequest request = lastRequest();
            EXPECT_EQ(request.method, q(c.method)) << label;
            EXPECT_EQ(JSONValue(request.params.value_or(JSONValue::Object{})).encoded(), q(c.params)) << label;
        }
    }
}

TEST_F(CommandTest, AnswersWithoutTheExpectedMembersPrintFallbacks)
{
    // propose-snippet needs no entry of its own, since it is sent as "propose".
    for (const char* method : {"latest", "collections", "status", "propose", "proposal"})
        server.setResult(q(method), parsedJson(R"({"unexpected":true})"));
    // An answer that succeeds but lacks the expected members still gives status 0 and a readable
    // line: missing lists count as empty, a missing number as 0, a missing id as "?" and a missing
    // status as "unknown".
    const std::pair<QStringList, const char*> cases[] = {
        {{q("latest")}, "No matching entries."},
        {{q("collections")}, "No collections."},
        {{q("status")}, "Larkspan is running with 0 readable entries."},
        {{q("propose"), q("x")}, "Suggested. Choose Add in the Larkspan window to save it. Id: ?"},
        {{q("propose-snippet"), q("x")}, "Suggested. Review it in Larkspan's Snippets tab to save it. Id: ?"},
        {{q("proposal"), q("x")}, "unknown"},
    };
    for (const auto& [args, plain] : cases) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, q(plain) + q("\n")) << args.join(u' ').toStdString();
    }
}

TEST_F(CommandTest, PipedTextReachesTheApplicationUnchanged)
{
    server.setResult(q("propose"), parsedJson(R"({"id":"P","status":"pending"})"));
    // The blank lines, leading spaces, CRLF and trailing line breaks must all arrive. White space
    // alone is refused as no text, but that check must not trim text that is accepted.
    const QByteArray text("\n\n  Line one\r\nLine two ✓\n\n");
    CliRun run = cli({q("propose")}, text);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(lastRequest().params->at(q("text")), JSONValue(QString::fromUtf8(text)));
    // Options can be combined with piped text: with nothing left after `--keyword ;k`, the body is
    // read from standard input.
    run = cli({q("propose-snippet"), q("--keyword"), q(";k")}, QByteArray("snippet body"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(JSONValue(*lastRequest().params).encoded(),
              q(R"({"keyword":";k","kind":"snippet","text":"snippet body"})"));
}

TEST_F(CommandTest, RefusalsAndFailures)
{
    // The connector's own sentence is printed to standard error as it came, and standard output
    // stays empty so that a script reading it gets no partial answer.
    server.setFailure(q("latest"), q("locked"), q("Larkspan is locked. Open it and unlock it, then try again."));
    CliRun run = cli({q("latest")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, q(""));
    EXPECT_EQ(run.err, q("Larkspan is locked. Open it and unlock it, then try again.\n"));

    // From here a handler replaces the connector's tables and its token check. This reply is a
    // refusal without a sentence, so the program prints its own. The --json flag doesn't change
    // that: the error is still plain text.
    server.setHandler([](const APIRequest& r) { return APIResponse(r.id, false); });
    run = cli({q("--json"), q("status")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, q("Larkspan refused the request.\n"));

    // A reply marked as successful but carrying no result is treated as a refusal too. That
    // differs from a result with missing members, which prints a fallback and succeeds.
    server.setHandler([](const APIRequest& r) { return APIResponse(r.id, true); }); // ok without a result
    run = cli({q("status")});
    EXPECT_EQ(run.err, q("Larkspan refused the request.\n"));

    server.setHandler([](const APIRequest& r) {
        return APIResponse::failure(r.id, q("bad_request"), q("There is no entry with that number."));
    });
    // 1 is a valid number, so the request is sent and the refusal comes from the connector, not
    // from the argument check that reports "Give the entry number".
    run = cli({q("get"), q("1")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, q("There is no entry with that number.\n"));
}
