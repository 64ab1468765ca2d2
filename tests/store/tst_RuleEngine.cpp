#include "store/RuleEngine.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>

using namespace larkspan;

namespace {

const QDateTime kNow(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);

ClipItem entry(const QString& text, std::optional<QString> bundle = std::nullopt)
{
    ClipItem item;
    item.text = text;
    item.date = kNow;
    item.setSourceBundleID(bundle);
    return item;
}

ClipRule rule(RuleAction action, const QString& value = {}, const QString& pattern = {}, bool isRegex = false)
{
    ClipRule r;
    r.action = action;
    r.value = value;
    r.pattern = pattern;
    r.isRegex = isRegex;
    return r;
}

} // namespace

TEST(RuleEngineTest, NoRulesChangeNothing)
{
    ClipItem item = entry("hello");
    const ClipItem before = item;
    EXPECT_TRUE(RuleEngine::apply({}, item, true, kNow));
    EXPECT_EQ(item, before);
    EXPECT_TRUE(RuleEngine::shortcuts({}, item).isEmpty());
}

TEST(RuleEngineTest, SkipDropsNewMergedAndSecretCopies)
{
    const QList<ClipRule> rules{rule(RuleAction::collection, "Work"), rule(RuleAction::skip)};
    ClipItem secret = entry("pw");
    secret.setSensitiveReason("Password");
    for (bool isNew : {true, false}) {
        ClipItem item = entry("x");
        EXPECT_FALSE(RuleEngine::apply(rules, item, isNew, kNow));
        ClipItem s = secret;
        EXPECT_FALSE(RuleEngine::apply(rules, s, isNew, kNow));
    }
    ClipRule codeSkip = rule(RuleAction::skip);
    codeSkip.kind = RuleKind::text;
    ClipItem s = secret;
    EXPECT_TRUE(RuleEngine::apply({codeSkip}, s, true, kNow)); // only "any" reaches a secret
}

TEST(RuleEngineTest, LaterRulesOverrideEarlierOnes)
{
    ClipItem a = entry("x");
    ASSERT_TRUE(RuleEngine::apply({rule(RuleAction::collection, " Work\t"), rule(RuleAction::deleteAfter, "2")}, a,
                                  true, kNow));
    EXPECT_EQ(a.collection(), "Work");
    EXPECT_FALSE(a.pinned);
    EXPECT_EQ(a.expiresAt(), kNow.addSecs(7200));

    ClipItem b = entry("x");
    ASSERT_TRUE(
        RuleEngine::apply({rule(RuleAction::deleteAfter, "2"), rule(RuleAction::collection, "Work")}, b, true, kNow));
    EXPECT_EQ(b.collection(), "Work");
    EXPECT_TRUE(b.pinned);
    EXPECT_FALSE(b.expiresAt());
}

TEST(RuleEngineTest, DeleteAfterValues)
{
    struct Case {
        const char* value;
        std::optional<qint64> hours;
    } cases[] = {{"0", {}},
                 {"-3", {}},
                 {"1.5", {}},
                 {"four", {}},
                 {"", {}},
                 {" 4 ", 4},
                 {"+4", 4},
                 {"\t4", 4},
                 {"4\n", {}},
                 {"99999999999999999999", {}},
                 {"9223372036854775807", 87840000}};
    for (const Case& c : cases) {
        ClipItem item = entry("x");
        item.pinned = true;
        RuleEngine::apply({rule(RuleAction::deleteAfter, QString::fromUtf8(c.value))}, item, true, kNow);
        if (c.hours) {
            EXPECT_EQ(item.expiresAt(), kNow.addSecs(*c.hours * 3600)) << c.value;
            EXPECT_FALSE(item.pinned) << c.value;
        } else {
            EXPECT_FALSE(item.expiresAt()) << c.value;
            EXPECT_TRUE(item.pinned) << c.value;
        }
    }
}

TEST(RuleEngineTest, NotesAndMergedAndSecretEntries)
{
    ClipItem item = entry("x");
    RuleEngine::apply({rule(RuleAction::note, QString(250, u'n'))}, item, true, kNow);
    EXPECT_EQ(item.note(), QString(200, u'n'));
    ClipItem empty = entry("x");
    RuleEngine::apply({rule(RuleAction::note, "  ")}, empty, true, kNow);
    EXPECT_EQ(empty.note(), QString());

    const QList<ClipRule> all{rule(RuleAction::pin), rule(RuleAction::collection, "C"), rule(RuleAction::note, "n"),
                              rule(RuleAction::deleteAfter, "1"), rule(RuleAction::runShortcut, "Auto")};
    ClipItem merged = entry("x");
    const ClipItem mergedBefore = merged;
    EXPECT_TRUE(RuleEngine::apply(all, merged, false, kNow));
    EXPECT_EQ(merged, mergedBefore);

    ClipItem secret = entry("x");
    secret.setSensitiveReason("Key");
    const ClipItem secretBefore = secret;
    EXPECT_TRUE(RuleEngine::apply(all, secret, true, kNow));
    EXPECT_EQ(secret, secretBefore);
    EXPECT_TRUE(RuleEngine::shortcuts(all, secret).isEmpty());
}

TEST(RuleEngineTest, MatchConditions)
{
    ClipRule bySource = rule(RuleAction::pin);
    bySource.sourceBundleID = "org.example.mail";
    EXPECT_FALSE(RuleEngine::matches(bySource, entry("x")));
    EXPECT_FALSE(RuleEngine::matches(bySource, entry("x", "org.example.Mail")));
    EXPECT_TRUE(RuleEngine::matches(bySource, entry("x", "org.example.mail")));

    ClipRule disabled = rule(RuleAction::pin);
    disabled.enabled = false;
    EXPECT_FALSE(RuleEngine::matches(disabled, entry("x")));

    ClipRule links = rule(RuleAction::pin);
    links.kind = RuleKind::link;
    EXPECT_TRUE(RuleEngine::matches(links, entry("https://example.com")));
    EXPECT_FALSE(RuleEngine::matches(links, entry("plain words")));

    EXPECT_TRUE(RuleEngine::matches(rule(RuleAction::pin, {}, "HeLLo"), entry("say hello there")));
    EXPECT_TRUE(RuleEngine::matches(rule(RuleAction::pin, {}, QStringLiteral("cafe\u0301")),
                                    entry(QStringLiteral("Le CAF\u00C9"))));
    EXPECT_FALSE(RuleEngine::matches(rule(RuleAction::pin, {}, "bye"), entry("hello")));
    EXPECT_TRUE(RuleEngine::matches(rule(RuleAction::pin, {}, "^H.L", true), entry("hello")));
    EXPECT_FALSE(RuleEngine::matches(rule(RuleAction::pin, {}, "[unclosed", true), entry("[unclosed")));
    EXPECT_TRUE(RuleEngine::matches(rule(RuleAction::pin, {}, "", true), entry("anything")));
}

TEST(RuleEngineTest, PlainTextFoldsCaseFully)
{
    struct Case {
        QString pattern;
        QString text;
        bool matches;
    };
    const QList<Case> cases{
        {QStringLiteral("STRASSE"), QStringLiteral("Hauptstra\u00DFe 5"), true},
        {QStringLiteral("stra\u00DFe"), QStringLiteral("HAUPTSTRASSE"), true},
        {QStringLiteral("FILE"), QStringLiteral("my \uFB01le"), true}, // the "fi" ligature
        {QStringLiteral("\u03C3\u03BF\u03C6\u03CC\u03C2"), QStringLiteral("\u03A3\u039F\u03A6\u038C\u03A3"), true},
        {QStringLiteral("cafe\u0301"), QStringLiteral("CAF\u00C9"), true},
        {QStringLiteral("strasse"), QStringLiteral("stra\u00DF"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RuleEngine::matches(rule(RuleAction::pin, {}, c.pattern), entry(c.text)), c.matches)
            << c.pattern.toStdString() << " in " << c.text.toStdString();
}

TEST(RuleEngineTest, RunawayPatternIsStoppedAndDoesNotMatch)
{
    const ClipRule evil = rule(RuleAction::pin, {}, "(a+)+$", true);
    const ClipItem item = entry(QString(40, u'a') + u'!');
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(RuleEngine::matches(evil, item));
    EXPECT_LT(timer.elapsed(), 30000); // bounded; the real bound is the engine's step limit
}

TEST(RuleEngineTest, ShortcutsInOrderTrimmedWithoutEmpties)
{
    const QList<ClipRule> rules{rule(RuleAction::runShortcut, " First "), rule(RuleAction::pin),
                                rule(RuleAction::runShortcut, "  "), rule(RuleAction::runShortcut, "Second"),
                                rule(RuleAction::runShortcut, "Never", "zzz")};
    EXPECT_EQ(RuleEngine::shortcuts(rules, entry("text")), (QStringList{"First", "Second"}));
    ClipItem files = entry("a");
    files.setFileURLs(QStringList{"/a"});
    EXPECT_TRUE(RuleEngine::shortcuts(rules, files).isEmpty());
}

TEST(ClipRuleTest, SummaryAndCompleteness)
{
    ClipRule mail = rule(RuleAction::pin);
    mail.sourceAppName = "Mail";
    EXPECT_EQ(mail.summary(), QStringLiteral("From Mail \u2192 pin it"));
    EXPECT_EQ(rule(RuleAction::skip).summary(), QStringLiteral("Any copy \u2192 don't record it"));
    ClipRule full = rule(RuleAction::collection, " Work ", "a.b", true);
    full.kind = RuleKind::link;
    EXPECT_EQ(full.summary(), QStringLiteral("Any copy, a link, matching /a.b/ \u2192 put it in \u201C Work \u201D"));
    ClipRule plain = rule(RuleAction::deleteAfter, "3", "x");
    plain.kind = RuleKind::text;
    EXPECT_EQ(plain.summary(),
              QStringLiteral("Any copy, plain text, containing \u201Cx\u201D \u2192 delete it after 3 h"));

    EXPECT_TRUE(RuleEngine::isComplete(rule(RuleAction::pin)));
    EXPECT_TRUE(RuleEngine::isComplete(rule(RuleAction::skip)));
    EXPECT_FALSE(RuleEngine::isComplete(rule(RuleAction::collection, "  ")));
    EXPECT_FALSE(RuleEngine::isComplete(rule(RuleAction::deleteAfter, "0")));
    EXPECT_TRUE(RuleEngine::isComplete(rule(RuleAction::deleteAfter, " 2 ")));
    EXPECT_FALSE(RuleEngine::isComplete(rule(RuleAction::pin, {}, "[", true)));
    EXPECT_TRUE(RuleEngine::isComplete(rule(RuleAction::pin, {}, "[", false)));
}

TEST(ClipRuleTest, JsonRoundTripAndStrictDecoding)
{
    ClipRule r = rule(RuleAction::note, "v", "p", true);
    r.name = "Name";
    r.sourceBundleID = "b";
    r.kind = RuleKind::email;
    const QJsonObject json = r.toJson();
    EXPECT_EQ(json.value("id").toString(), r.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(json.contains("sourceAppName"));
    EXPECT_EQ(ClipRule::fromJson(json), r);

    const char* required[] = {"id", "name", "enabled", "kind", "pattern", "isRegex", "action", "value"};
    for (const char* key : required) {
        QJsonObject broken = json;
        broken.remove(key);
        EXPECT_THROW(ClipRule::fromJson(broken), ClipRule::DecodingError) << key;
    }
    QJsonObject badKind = json;
    badKind.insert("kind", "video");
    EXPECT_THROW(ClipRule::fromJson(badKind), ClipRule::DecodingError);
    QJsonObject badAction = json;
    badAction.insert("action", "Pin");
    EXPECT_THROW(ClipRule::fromJson(badAction), ClipRule::DecodingError);
    QJsonObject nullSource = json;
    nullSource.insert("sourceBundleID", QJsonValue::Null);
    nullSource.insert("extra", 1);
    EXPECT_FALSE(ClipRule::fromJson(nullSource).sourceBundleID);
}
