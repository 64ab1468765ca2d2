/*
 * Checks how ReplyLimit::bounded fits a reply into a byte budget: small replies and failures pass
 * through equal, long texts are cut first, and entries are dropped from the end once the cuts
 * would go too deep. Replies are built with makeEntry and entriesReply and measured with sizeOf,
 * because the budget counts bytes of the encoded line and not characters of text.
 */
#include "api/ReplyLimit.h"

#include "api/UnixSocket.h"
#include "common/Utf8.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

JSONValue makeEntry(int index, const QString& text)
{
    return JSONValue(JSONValue::Object{{q("index"), JSONValue(index)},
                                       {q("text"), JSONValue(text)},
                                       {q("kind"), JSONValue(q("text"))},
                                       {q("date"), JSONValue(q("2026-01-31T09:30:00Z"))},
                                       {q("pinned"), JSONValue(false)}});
}

APIResponse entriesReply(const JSONValue::Array& entries)
{
    return APIResponse::success(4, JSONValue(JSONValue::Object{{q("entries"), JSONValue(entries)}}));
}

qsizetype sizeOf(const APIResponse& r)
{
    // The reply has to be encodable, since the optional is dereferenced unchecked.
    return r.encodedLine()->size();
}

} // namespace

TEST(ReplyLimitTest, SmallRepliesAreUntouched)
{
    const APIResponse reply = entriesReply({makeEntry(1, q("hello")), makeEntry(2, q("world"))});
    EXPECT_EQ(ReplyLimit::bounded(reply), reply);
    // A failure has no entries to shorten, so it must come back equal.
    const APIResponse failure = APIResponse::failure(1, q("locked"), q("x"));
    EXPECT_EQ(ReplyLimit::bounded(failure), failure);
}

TEST(ReplyLimitTest, LongTextsAreCutAndMarked)
{
    // 50 entries of 4000 characters that each take many bytes once encoded: a family emoji is one
    // character of 25 bytes, a control character 6 bytes in JSON.
    const QString family = q("👨‍👩‍👧‍👦");
    // Three pieces in turn cost about 25, 6 and 6 encoded bytes, so one text comes to some 49 KB
    // and the 49 long entries to about 2.4 MB.
    QString heavy;
    for (int i = 0; i < 4000; ++i)
        heavy += (i % 3 == 0) ? family : (i % 3 == 1) ? QString(QChar(0x01)) : q("/\"é");
    JSONValue::Array entries;
    for (int i = 1; i <= 50; ++i)
        entries.push_back(makeEntry(i, i == 7 ? q("short text") : heavy));
    const APIResponse reply = entriesReply(entries);
    // Without a reply over the limit the checks below would prove nothing.
    ASSERT_GT(sizeOf(reply), APIClient::maxReplyBytes);

    const APIResponse bounded = ReplyLimit::bounded(reply);
    EXPECT_LE(sizeOf(bounded), ReplyLimit::kReplyBudget);
    const JSONValue::Array& out = *bounded.result->find(q("entries"))->arrayPtr();
    ASSERT_EQ(out.size(), 50u); // every entry kept, texts shortened instead
    EXPECT_EQ(out[6][q("text")], JSONValue(q("short text")));
    // An uncut entry has no marker at all, not one set to false.
    EXPECT_EQ(out[6][q("truncated")], std::nullopt);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i == 6)
            continue;
        const QString text = *out[i][q("text")]->string();
        EXPECT_TRUE(heavy.startsWith(text));
        EXPECT_GT(text.size(), 100);
        // The finder runs over the full text, because the end of the cut text would count as a
        // boundary wherever it fell.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, heavy);
        finder.setPosition(text.size());
        EXPECT_TRUE(finder.isAtBoundary()); // cut between whole characters
        EXPECT_EQ(out[i][q("truncated")], JSONValue(true));
    }
    // The line decodes as a reply again.
    EXPECT_EQ(APIResponse::decode(*bounded.encodedLine()), bounded);
}

TEST(ReplyLimitTest, EntriesAreDroppedFromTheEndWhenTextsWouldBecomeTiny)
{
    // 30 texts of 3000 characters share 20000 bytes: under 667 bytes for each entry, its other
    // members included.
    JSONValue::Array entries;
    for (int i = 1; i <= 30; ++i)
        entries.push_back(makeEntry(i, QString(3000, QLatin1Char('x'))));
    const APIResponse reply = entriesReply(entries);
    const qsizetype budget = 20000;
    const APIResponse bounded = ReplyLimit::bounded(reply, budget);
    EXPECT_LE(sizeOf(bounded), budget);
    const JSONValue::Array& out = *bounded.result->find(q("entries"))->arrayPtr();
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), 30u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i][q("index")], JSONValue(int(i + 1))); // the first entries stay, in order
}
