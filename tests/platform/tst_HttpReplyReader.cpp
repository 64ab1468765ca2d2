/*
 * Checks the two layers under the AI provider without a network: HttpReplyReader, which turns raw
 * reply bytes into a state, a status and a body, and the OpenAIChat functions, which build
 * addresses and read JSON bodies. The reader tests feed scripted replies in different piece sizes,
 * because the result must not depend on how the bytes are split. The OpenAIChat tests are mostly
 * tables of input and expected value, including input that is not valid JSON.
 */
#include "platform/linux/HttpReplyReader.h"
#include "platform/linux/OpenAIChat.h"

#include <gtest/gtest.h>

using namespace larkspan;
using State = HttpReplyReader::State;

namespace {

struct Read {
    State state;
    int status;
    QByteArray body;
};

// Feeds the reply in pieces of `piece` bytes (0: at once), then ends the connection if still reading.
Read readAll(const QByteArray& reply, qsizetype piece, qsizetype maxBytes = 1000)
{
    HttpReplyReader reader(maxBytes);
    // A piece of 0 makes the whole reply one step. For an empty reply the loop below does not run,
    // and finish() alone decides the outcome.
    const qsizetype step = piece > 0 ? piece : qMax<qsizetype>(reply.size(), 1);
    // Feeding stops once the reader has decided, and the last piece is cut to what is left: 38
    // bytes in pieces of 7 end with 3 bytes at offset 35.
    for (qsizetype at = 0; at < reply.size() && reader.state() == State::reading; at += step)
        reader.feed(QByteArrayView(reply).sliced(at, qMin(step, reply.size() - at)));
    // This stands for the peer closing the connection. It completes a body that has no announced
    // length, as in "until close", but fails one that is shorter than announced, as in "cut
    // short".
    if (reader.state() == State::reading)
        reader.finish();
    return {reader.state(), reader.status(), reader.body()};
}

} // namespace

TEST(HttpReplyReaderTest, FramesAndMalformedReplies)
{
    // The reader's limit is 1000 here, so an announced 1001 is refused before a body byte arrives,
    // and "too much" fails with 1000 body bytes after a 19-byte head. Chunk sizes are hexadecimal:
    // A announces the ten digits that follow it.
    const struct {
        const char* name;
        QByteArray reply;
        State state;
        int status;
        QByteArray body;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello and more", State::done, 200, "hello"},
        {"bare line feeds", "HTTP/1.0 404 Not Found\nContent-Length: 2\n\nno", State::done, 404, "no"},
        {"no reason", "HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n", State::done, 200, ""},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\n"
         "Trailer: x\r\n\r\n",
         State::done, 200, "abc0123456789"},
        {"until close", "HTTP/1.1 500 Oops\r\nConnection: close\r\n\r\nbroken", State::done, 500, "broken"},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx",
         State::done, 201, "x"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", State::done, 204, ""},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", State::failed, 0, ""},
        {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", State::failed, 0, ""},
        {"header without colon", "HTTP/1.1 200 OK\r\nbroken header\r\n\r\n", State::failed, 200, ""},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", State::failed, 200, ""},
        {"signed length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", State::failed, 200, ""},
        {"announced too large", "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n", State::failed, 200, ""},
        {"chunk too large", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffff\r\n", State::failed,
         200, ""},
        {"chunk overruns", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", State::failed,
         200, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", State::failed, 200, ""},
        {"cut in headers", "HTTP/1.1 200 OK\r\nContent-", State::failed, 200, ""},
        {"too much", "HTTP/1.1 200 OK\r\n\r\n" + QByteArray(1000, 'x'), State::failed, 200, ""},
        {"empty", "", State::failed, 0, ""},
    };
    for (const auto& c : cases) {
        // Pieces of one byte split each line ending and chunk size; pieces of 7 put the breaks at
        // shifting places.
        for (qsizetype piece : {0, 1, 7}) {
            const Read read = readAll(c.reply, piece);
            EXPECT_EQ(read.state, c.state) << c.name << " in pieces of " << piece;
            if (c.state == State::done) {
                EXPECT_EQ(read.status, c.status) << c.name;
                EXPECT_EQ(read.body, c.body) << c.name;
            } else {
                // A failed reply must not hand out what had arrived: "cut short" received abc and
                // still reports an empty body.
                EXPECT_TRUE(read.body.isEmpty()) << c.name;
            }
        }
    }
}

TEST(HttpReplyReaderTest, EndlessHeaderLineIsRefused)
{
    HttpReplyReader reader(1000000);
    reader.feed("HTTP/1.1 200 OK\r\nX: ");
    // The header line never ends, and 20000 bytes are far below the limit of 1000000, so the
    // refusal has to come from a separate bound on the head.
    EXPECT_EQ(reader.feed(QByteArray(20000, 'a')), State::failed);
    EXPECT_FALSE(reader.problem().isEmpty());
}

TEST(OpenAIChatTest, AddressesBecomeTheApiRoot)
{
    // A null root marks an address that must be refused. For the others, blanks, a trailing slash
    // and the user name with its password are dropped, and /v1 is added unless the path already
    // ends with it: /llm becomes /llm/v1.
    const struct {
        const char* address;
        const char* root;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/v1"},
        {"http://localhost:11434/v1", "http://localhost:11434/v1"},
        {" http://localhost:1234/v1/ ", "http://localhost:1234/v1"},
        {"http://user:pw@127.0.0.1/llm", "http://127.0.0.1/llm/v1"},
        {"https://127.0.0.1", nullptr},
        {"http://127.0.0.1/?q=1", nullptr},
        {"http:///path", nullptr},
        {"file:///tmp/x", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QUrl> root = OpenAIChat::apiRoot(QString::fromUtf8(c.address));
        if (!c.root) {
            EXPECT_FALSE(root) << c.address;
            continue;
        }
        ASSERT_TRUE(root) << c.address;
        EXPECT_EQ(root->toString(), QString::fromUtf8(c.root));
    }
    EXPECT_EQ(OpenAIChat::endpoint(QUrl(QStringLiteral("http://h/v1")), QStringLiteral("chat/completions")).toString(),
              QStringLiteral("http://h/v1/chat/completions"));
}

TEST(OpenAIChatTest, ReadsRepliesListsAndErrors)
{
    EXPECT_EQ(OpenAIChat::replyText(R"({"choices":[{"message":{"role":"assistant","content":"Hi"}},{}]})"),
              QStringLiteral("Hi"));
    EXPECT_EQ(OpenAIChat::replyText(R"({"choices":[{"message":{"content":null}}]})"), std::nullopt);
    EXPECT_EQ(OpenAIChat::replyText(R"({"choices":"no"})"), std::nullopt);
    EXPECT_EQ(OpenAIChat::replyText("[1,2"), std::nullopt);

    // Empty, missing and repeated ids are left out, and the order of first appearance stays. The
    // order matters because the provider uses the first listed model when none is named.
    EXPECT_EQ(OpenAIChat::modelIds(R"({"data":[{"id":"a"},{"id":""},{"x":1},{"id":"b"},{"id":"a"}]})"),
              (QStringList{"a", "b"}));
    EXPECT_EQ(OpenAIChat::modelIds(R"({"models":[{"model":"gemma"}]})"), QStringList{"gemma"});
    EXPECT_TRUE(OpenAIChat::modelIds("null").isEmpty());

    // A server that lists 62,000 models (each twice): the first ones, each once, up to the bound.
    QByteArray many = R"({"data":[)";
    // Halving i gives m0, m0, m1, m1 and so on, 31,000 different ids. If repeats counted towards
    // the bound, the last id kept would be about half of the one expected below.
    for (int i = 0; i < 62'000; ++i)
        many += R"({"id":"m)" + QByteArray::number(i / 2) + R"("},)";
    many += R"({"id":"last"}]})";
    const QStringList ids = OpenAIChat::modelIds(many);
    ASSERT_EQ(ids.size(), OpenAIChat::kMaxModelIds);
    EXPECT_EQ(ids.first(), QStringLiteral("m0"));
    EXPECT_EQ(ids.last(), QStringLiteral("m%1").arg(OpenAIChat::kMaxModelIds - 1));

    // The same condition is recognised from the error's code, its type, its message, or an error
    // that is a plain string.
    const struct {
        const char* body;
        bool tooLong;
    } errors[] = {
        {R"({"error":{"code":"context_length_exceeded","message":"x"}})", true},
        {R"({"error":{"type":"exceed_context_size_error"}})", true},
        {R"({"error":"input length exceeds the context length"})", true},
        {R"({"error":{"message":"This model's maximum context length is 4096 tokens."}})", true},
        {R"({"error":{"message":"model not found"}})", false},
        {R"({"choices":[]})", false},
        {"garbage", false},
    };
    for (const auto& e : errors)
        EXPECT_EQ(OpenAIChat::isContextLengthError(e.body), e.tooLong) << e.body;
}
