/*
 * Checks the JSON form of a snippet list: it is written in a fixed field order, reads back equal,
 * and is refused with DecodingError when the list or an entry has the wrong shape.
 */
#include "snippets/Snippet.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace larkspan;

TEST(Snippet, EncodesInFieldOrderAndReadsBack)
{
    Snippet a{QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")), ";sig", "Best,\n/Me", {}};
    Snippet b{QUuid::createUuid(), ";addr", "1 Main St", QStringLiteral("Personal")};
    const QByteArray data = Snippet::encodeList({a, b});
    // The id of b is random, so the text is compared up to it and after it. Upper-case ids, the
    // escaped slash and the absent folder key of a snippet without a folder are part of the
    // format.
    EXPECT_TRUE(data.startsWith(
        R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","keyword":";sig","text":"Best,\n\/Me"},{"id":")"));
    EXPECT_TRUE(data.endsWith(R"(","keyword":";addr","text":"1 Main St","folder":"Personal"}])"));
    EXPECT_EQ(Snippet::decodeList(data), QList<Snippet>({a, b}));
    EXPECT_EQ(QJsonDocument::fromJson(data).array().at(0).toObject(), a.toJson());
}

TEST(Snippet, DecodingRules)
{
    const Snippet s = Snippet::fromJson(
        QJsonDocument::fromJson(
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","keyword":"k","text":"t","folder":null,"x":1})")
            .object());
    // A lower-case id, a null folder and an unknown key are accepted.
    EXPECT_EQ(s.id, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_FALSE(s.folder);
    for (const char* bad : {R"([{"keyword":"k","text":"t"}])",
                            R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","keyword":1,"text":"t"}])",
                            R"([{"id":"nope","keyword":"k","text":"t"}])",
                            R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","keyword":"k","text":"t","folder":3}])",
                            R"({"not":"a list"})", "[1]", "garbage"})
        EXPECT_THROW(Snippet::decodeList(bad), Snippet::DecodingError) << bad;
    EXPECT_TRUE(Snippet::decodeList("[]").isEmpty());
}
