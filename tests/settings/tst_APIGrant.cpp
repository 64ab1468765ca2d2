/*
 * Covers API grants and their scopes: JSON in both directions, token creation, hashing, expiry and
 * lookup by token. Decoding treats absent optional keys as defaults but refuses the whole grant
 * when a present value has the wrong type. A missing or unknown scope gives no access, so damaged
 * or newer data cannot widen what a grant may read.
 */
#include "settings/APIGrant.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

// The time passed in becomes createdAt when the JSON has none. Text that does not parse reaches
// fromJson as an empty object, which is refused for lack of a name.
std::optional<APIGrant> decode(const QByteArray& json, const QDateTime& now = QDateTime::currentDateTimeUtc())
{
    return APIGrant::fromJson(QJsonDocument::fromJson(json).object(), now);
}

// Fixed and in UTC, so the stored number can be checked exactly: 9478 days and 6 hours after 1
// January 2001 are 818920800 seconds.
const QDateTime kNow(QDate(2026, 12, 14), QTime(6, 0), Qt::UTC);

} // namespace

TEST(APIScopeTest, Coding)
{
    // QJsonObject keeps its keys sorted, which makes comparing the compact text reliable.
    EXPECT_EQ(QJsonDocument(APIScope::everything().toJson()).toJson(QJsonDocument::Compact),
              R"({"kind":"everything"})");
    EXPECT_EQ(QJsonDocument(APIScope::collection("Work").toJson()).toJson(QJsonDocument::Compact),
              R"({"kind":"collection","name":"Work"})");
    struct Case {
        QByteArray json;
        // Empty means that decoding failed. That differs from APIScope::none, which decodes but
        // covers nothing.
        std::optional<APIScope> scope;
    };
    // A missing kind, or a collection without a text name, fails outright, while an unrecognised
    // kind is kept as none with its original name. Matching is case-sensitive, so "Pinned" counts
    // as unrecognised.
    const QList<Case> cases{
        {R"({"kind":"pinned"})", APIScope::pinned()},
        {R"({"kind":"collection","name":"Work"})", APIScope::collection("Work")},
        {R"({"kind":"everything"})", APIScope::everything()},
        // Kinds this version does not know fail closed: such a grant reads nothing.
        {R"({"kind":"secrets"})", APIScope::none("secrets")},
        {R"({"kind":"Pinned"})", APIScope::none("Pinned")},
        {R"({"kind":"collection"})", std::nullopt},
        {R"({"kind":"collection","name":3})", std::nullopt},
        {R"({"name":"Work"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(APIScope::fromJson(QJsonDocument::fromJson(c.json).object()), c.scope) << c.json.constData();
    EXPECT_NE(APIScope::collection("Work"), APIScope::collection("work"));
    // Equal scopes must hash alike or they could not be found again in a QSet or QHash.
    EXPECT_EQ(qHash(APIScope::collection("Work")), qHash(APIScope::collection("Work")));
    // An unknown kind is written back as it was read.
    EXPECT_EQ(QJsonDocument(APIScope::none("secrets").toJson()).toJson(QJsonDocument::Compact),
              R"({"kind":"secrets"})");
}

TEST(APISetupTest, McpConfig)
{
    const QString text = APISetup::mcpConfig("/usr/bin/larkspan-cli");
    EXPECT_TRUE(text.contains("\"/usr/bin/larkspan-cli\"")) << text.toStdString(); // slashes unescaped
    EXPECT_TRUE(text.contains('\n'));                                              // pretty-printed
    EXPECT_LT(text.indexOf("\"args\""), text.indexOf("\"command\""));              // keys sorted
    // Parses the text again to check the nesting: the command and its arguments sit under
    // mcpServers and then larkspan.
    const QJsonObject server =
        QJsonDocument::fromJson(text.toUtf8()).object().value("mcpServers").toObject().value("larkspan").toObject();
    EXPECT_EQ(server.value("command").toString(), "/usr/bin/larkspan-cli");
    EXPECT_EQ(server.value("args").toArray(), QJsonArray{"mcp"});
}

TEST(APIGrantTest, RoundTripAndOptionalKeysLeftOut)
{
    APIGrant g;
    g.name = "claude";
    g.tokenHash = APIGrant::hash("t");
    g.createdAt = kNow;
    g.scope = APIScope::pinned();
    const QJsonObject o = g.toJson();
    // Unset optional values leave no key behind, rather than a null.
    EXPECT_FALSE(o.contains("lastUsed"));
    EXPECT_FALSE(o.contains("expiresAt"));
    EXPECT_FALSE(o.contains("origin"));
    EXPECT_EQ(o.value("createdAt").toDouble(), 818920800.0); // seconds since 1 January 2001
    // QUuid itself prints lower case with braces; the stored form has upper case and no braces.
    EXPECT_EQ(o.value("id").toString(), g.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(APIGrant::fromJson(o), g);

    // Fills in the remaining optional fields so that a key written but not read, or read but not
    // written, breaks the equality below.
    g.lastUsed = kNow.addSecs(60);
    g.expiresAt = kNow.addDays(30);
    g.origin = "/usr/bin/larkspan-cli";
    g.askEachTime = true;
    EXPECT_EQ(APIGrant::fromJson(g.toJson()), g);
}

TEST(APIGrantTest, LenientDecoding)
{
    // The name and the token hash are the two required keys; everything else is filled in.
    const auto minimal = decode(R"({"name":"tool","tokenHash":"ab"})", kNow);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->createdAt, kNow);
    EXPECT_EQ(minimal->scope, APIScope::none()); // a missing scope never means everything
    EXPECT_FALSE(minimal->askEachTime);
    EXPECT_FALSE(minimal->lastUsed || minimal->expiresAt || minimal->origin);
    EXPECT_FALSE(minimal->id.isNull());
    EXPECT_NE(decode(R"({"name":"tool","tokenHash":"ab"})")->id, minimal->id); // a new id every time

    // An explicit null counts as a missing key, not as a value of the wrong type.
    const auto nulls =
        decode(R"({"name":"tool","tokenHash":"ab","id":null,"scope":null,"askEachTime":null,"expiresAt":null})", kNow);
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls->scope, APIScope::none());

    // The first two lack a required key. The others have both but carry one malformed value, and
    // that is enough to refuse the whole grant instead of falling back to a default.
    const QList<QByteArray> failing{
        R"({"tokenHash":"ab"})",
        R"({"name":"tool"})",
        R"({"name":5,"tokenHash":"ab"})",
        R"({"name":"tool","tokenHash":"ab","createdAt":"yesterday"})",
        R"({"name":"tool","tokenHash":"ab","askEachTime":"yes"})",
        R"({"name":"tool","tokenHash":"ab","id":"not-a-uuid"})",
        R"({"name":"tool","tokenHash":"ab","origin":7})",
        R"({"name":"tool","tokenHash":"ab","scope":{"kind":"collection"}})",
    };
    for (const QByteArray& json : failing)
        EXPECT_EQ(decode(json), std::nullopt) << json.constData();
}

TEST(APIGrantTest, TokensAndHashes)
{
    // 43 characters are what 32 bytes take in URL-safe Base64 without padding.
    const QRegularExpression urlSafe("^[A-Za-z0-9_-]{43}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const auto token = APIGrant::makeToken();
        ASSERT_TRUE(token);
        EXPECT_TRUE(urlSafe.match(*token).hasMatch()) << token->toStdString();
        seen << *token;
    }
    // A set drops repeats, so a size of 50 means that no token came up twice.
    EXPECT_EQ(seen.size(), 50);

    // The digest is lower-case hex and has no salt. Lookup depends on this, since the same token
    // must give the same hash each time.
    EXPECT_EQ(APIGrant::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(APIGrant::hash("Abc"), APIGrant::hash("abc"));
}

TEST(APIGrantTest, ExpiryAndLookup)
{
    APIGrant a;
    a.name = "a";
    a.tokenHash = APIGrant::hash("one");
    // Copies the token hash as well, so that two grants in the list match the token "one".
    APIGrant b = a;
    b.name = "b";
    APIGrant c;
    c.name = "c";
    c.tokenHash = APIGrant::hash("two");

    // Without an expiry date a grant does not expire.
    EXPECT_FALSE(a.isExpired(kNow));
    a.expiresAt = kNow;
    // The expiry moment itself already counts as expired; one millisecond earlier does not.
    EXPECT_TRUE(a.isExpired(kNow));
    EXPECT_FALSE(a.isExpired(kNow.addMSecs(-1)));

    const QList<APIGrant> grants{a, b, c};
    // Takes the plain token and compares its hash. Grants 0 and 1 both match, and the first wins.
    EXPECT_EQ(APIGrant::indexFor(grants, "one"), 0);
    EXPECT_EQ(APIGrant::indexFor(grants, "two"), 2);
    EXPECT_EQ(APIGrant::indexFor(grants, "One"), std::nullopt);
}
