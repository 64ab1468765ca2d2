/*
 * Fixes the wire format and the file locations that both sides of the connection rely on. Requests
 * and responses are encoded as one line of JSON with a set field order and decoded leniently about
 * unknown members but strictly about types. The remaining tests cover how a client's name becomes
 * a token file name and how the environment chooses the folder for the socket and the tokens.
 */
#include "api/Wire.h"

#include "common/TestEnv.h"
#include "common/Utf8.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

QByteArray line(const APIRequest& r)
{
    // The placeholder makes a message that cannot be encoded show up as a failed comparison
    // instead of an access to an empty optional.
    return r.encodedLine().value_or("<unwritable>");
}

QByteArray line(const APIResponse& r)
{
    return r.encodedLine().value_or("<unwritable>");
}

// Restores an environment variable after the test.
struct EnvGuard {
    QByteArray name, old;
    // qgetenv gives an empty array both for an unset variable and for an empty one, so this flag
    // is needed to restore the right one of the two.
    bool had;
    explicit EnvGuard(const char* n) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) { }
    ~EnvGuard()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

} // namespace

TEST(WireTest, RequestsAreWrittenInFieldOrderWithoutAbsentMembers)
{
    EXPECT_EQ(line(APIRequest(1, q("status"))), QByteArray(R"({"id":1,"method":"status"})"));
    // The parameters go in as query, limit and come out as limit, query: object keys are written
    // in sorted order, whatever order they were given in.
    const APIRequest full(42, q("search"),
                          JSONValue::Object{{q("query"), JSONValue(q("a/b"))}, {q("limit"), JSONValue(8)}}, q("tok"),
                          q("Claude (MCP)"));
    EXPECT_EQ(
        line(full),
        QByteArray(
            R"x({"id":42,"method":"search","params":{"limit":8,"query":"a\/b"},"token":"tok","client":"Claude (MCP)"})x"));
    EXPECT_EQ(APIRequest::decode(line(full)), full);
    // A line feed ends a message on the socket, so one inside a text has to be escaped.
    EXPECT_FALSE(line(full).contains('\n'));
    EXPECT_FALSE(
        line(APIRequest(1, q("propose"), JSONValue::Object{{q("text"), JSONValue(q("a\nb"))}})).contains('\n'));
}

TEST(WireTest, RequestReadingTable)
{
    // Unknown members, any member order and null for optional members are accepted. The id must be
    // a whole number that fits 64 bits: 1.0 passes, while 1.5 and 1e19 do not, the largest such
    // value being about 9.22e18. One member of the wrong type rejects the whole request.
    struct Case {
        const char* line;
        bool readable;
    } cases[] = {
        {R"({"id":1,"method":"status"})", true},
        {R"({"method":"status","id":7,"extra":{"x":1}})", true},
        {R"({"id":1,"method":"status","params":null,"token":null,"client":null})", true},
        {R"({"id":1.0,"method":"status"})", true},
        {R"({"id":-9007199254740992,"method":"x"})", true},
        {R"({"id":"1","method":"status"})", false},
        {R"({"id":1.5,"method":"status"})", false},
        {R"({"id":1e19,"method":"status"})", false},
        {R"({"id":1})", false},
        {R"({"method":"status"})", false},
        {R"({"id":1,"method":2})", false},
        {R"({"id":1,"method":"x","params":[]})", false},
        {R"({"id":1,"method":"x","params":"a"})", false},
        {R"({"id":1,"method":"x","token":5})", false},
        {R"({"id":1,"method":"x","client":true})", false},
        {R"([{"id":1,"method":"x"}])", false},
        {R"({"id":1,"method":"x"} trailing)", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(APIRequest::decode(QByteArray(c.line)).has_value(), c.readable) << c.line;

    const auto r = APIRequest::decode(QByteArray(R"({"id":3,"method":"m","params":null,"client":"C"})"));
    ASSERT_TRUE(r);
    // An explicit null reads the same as a missing member.
    EXPECT_EQ(r->params, std::nullopt);
    EXPECT_EQ(r->token, std::nullopt);
    EXPECT_EQ(r->client, q("C"));
}

TEST(WireTest, ResponsesRoundTripAndDropNullResults)
{
    EXPECT_EQ(line(APIResponse::failure(0, q("bad_request"), q("That wasn't a valid request."))),
              QByteArray(R"({"id":0,"ok":false,"error":"That wasn't a valid request.","code":"bad_request"})"));
    const APIResponse ok =
        APIResponse::success(5, JSONValue(JSONValue::Object{{q("entries"), JSONValue(JSONValue::Array{})}}));
    EXPECT_EQ(line(ok), QByteArray(R"({"id":5,"ok":true,"result":{"entries":[]}})"));
    EXPECT_EQ(APIResponse::decode(line(ok)), ok);

    const auto nullResult = APIResponse::decode(QByteArray(R"({"id":1,"ok":true,"result":null})"));
    ASSERT_TRUE(nullResult);
    EXPECT_EQ(nullResult->result, std::nullopt);
    // "ok" is required and must be a real boolean, so neither leaving it out nor writing 1 will
    // do.
    EXPECT_FALSE(APIResponse::decode(QByteArray(R"({"id":1,"result":{}})")));
    EXPECT_FALSE(APIResponse::decode(QByteArray(R"({"id":1,"ok":1})")));
    EXPECT_FALSE(APIResponse::decode(QByteArray(R"({"id":1,"ok":false,"error":3})")));
    EXPECT_TRUE(APIResponse::decode(QByteArray(R"({"code":"x","ok":false,"id":2,"more":[1]})")));

    // In memory an absent result and a JSON null are different, although decoding turns null into
    // absent.
    EXPECT_NE(APIResponse(1, true), APIResponse(1, true, JSONValue()));
    // Numbers compare by value, so 1 equals 1.0.
    EXPECT_EQ(APIResponse(1, true, JSONValue(1)), APIResponse(1, true, JSONValue(1.0)));
}

TEST(WireTest, TokenFileNamesAreCleanedClientNames)
{
    // Names are lowercased; letters, digits and hyphens stay, and every other character turns into
    // one hyphen without merging neighbours: " (" in "AI app (MCP)" gives two. No slash or dot of
    // a name survives, so the file stays in its folder. Different names can share a file, as
    // "Claude Desktop" and "claude-desktop" do.
    const std::pair<const char*, const char*> table[] = {
        {"Terminal", "terminal.token"},
        {"Claude Desktop", "claude-desktop.token"},
        {"claude-desktop", "claude-desktop.token"},
        {"AI app (MCP)", "ai-app--mcp-.token"},
        {"Café Ünïcode", "café-ünïcode.token"},
        {"Редактор 2", "редактор-2.token"},
        {"", ".token"},
        {"../../etc/passwd", "------etc-passwd.token"},
        {"a/b", "a-b.token"},
        {"..", "--.token"},
        {"x\ny\tz\x01", "x-y-z-.token"},
    };
    for (const auto& [name, file] : table)
        EXPECT_EQ(APIPaths::tokenFileName(q(name)), q(file)) << name;
    // A letter with a combining mark is one character and stays whole.
    EXPECT_EQ(APIPaths::tokenFileName(q("e\u0301!")), q("e\u0301-.token"));
    // A character outside the first plane stays whole where Qt's segmentation would split it.
    EXPECT_EQ(APIPaths::tokenFileName(q("\u1045\U0001F100")), q("\u1045\U0001F100.token"));
}

TEST(WireTest, PathsFollowTheEnvironment)
{
    test::ScopedHome home;
    EnvGuard guard("LARKSPAN_API_DIR");
    qputenv("LARKSPAN_API_DIR", QByteArray("/tmp/lark-test-dir"));
    EXPECT_EQ(APIPaths::directory(), q("/tmp/lark-test-dir"));
    EXPECT_EQ(APIPaths::socketPath(), q("/tmp/lark-test-dir/api.sock"));
    EXPECT_EQ(APIPaths::tokenPath(q("Claude Desktop")), q("/tmp/lark-test-dir/clients/claude-desktop.token"));
    // A variable that is set but empty counts as unset, so the folder falls back to the data home.
    qputenv("LARKSPAN_API_DIR", QByteArray());
    EXPECT_EQ(APIPaths::directory(), home.dataHome() + q("/Larkspan"));
    qunsetenv("LARKSPAN_API_DIR");
    EXPECT_EQ(APIPaths::socketPath(), home.dataHome() + q("/Larkspan/api.sock"));
}
