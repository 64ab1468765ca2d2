#include "pasting/PasteRules.h"
#include "common/SettingsFixture.h"
#include "store/ClipItem.h"
#include "tools/TextTransform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

TEST(SafePasteRuleTest, OnReplacesTheRuleAndClearsTheRefusal)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"com.example.chat", {"Chat", "UPPERCASE"}}});
    s.setSafePasteDeclined({"com.example.chat", "other", "com.example.chat"});
    EXPECT_FALSE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.chat")));

    PasteRules::setSafePaste(s, true, "com.example.chat", "Chat App");
    EXPECT_TRUE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.chat")));
    EXPECT_EQ(s.appRules().value("com.example.chat"), (AppPasteRule{"Chat App", "Mask private details"}));
    EXPECT_EQ(s.safePasteDeclined(), QStringList{"other"});
    EXPECT_FALSE(PasteRules::usesSafePaste(s, std::nullopt));

    PasteRules::setSafePaste(s, false, "com.example.chat", "Chat App");
    EXPECT_FALSE(s.appRules().contains("com.example.chat"));
    EXPECT_TRUE(f.reopenFromText().appRules().isEmpty());
}

TEST(SafePasteRuleTest, OffLeavesAnotherRuleAndWritesNothing)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}}});
    QSignalSpy rules(&s, &AppSettings::appRulesChanged);
    QSignalSpy declined(&s, &AppSettings::safePasteDeclinedChanged);
    PasteRules::setSafePaste(s, false, "org.gnome.Terminal", "Terminal");
    PasteRules::setSafePaste(s, false, "not.there", "Nothing");
    EXPECT_EQ(rules.size(), 0);
    EXPECT_EQ(declined.size(), 0);
    EXPECT_EQ(s.appRules().value("org.gnome.Terminal").transform, QStringLiteral("UPPERCASE"));
}

TEST(PasteRulesTest, PasteTextAppliesTheDestinationsRule)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}},
                   {"com.example.chat", {"Chat", "Mask private details"}},
                   {"com.example.old", {"Old", "A transform that no longer exists"}}});

    ClipItem text;
    text.text = QStringLiteral("hello there");
    ClipItem secret = text;
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem picture = text;
    picture.setImageHash(QStringLiteral("abc"));
    ClipItem files = text;
    files.setFileURLs(QStringList{QStringLiteral("/tmp/a")});

    const std::optional<QString> terminal = QStringLiteral("org.gnome.Terminal");
    EXPECT_EQ(PasteRules::pasteText(s, text, terminal), TextTransform(TextTransform::upper).apply(text.text));
    ASSERT_TRUE(PasteRules::pasteText(s, text, terminal).has_value());
    EXPECT_EQ(PasteRules::pasteText(s, secret, terminal), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, picture, terminal), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, files, terminal), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, text, std::nullopt), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, text, QStringLiteral("no.rule")), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, text, QStringLiteral("com.example.old")), std::nullopt);
    EXPECT_FALSE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.old")));

    // A secret entry goes on to the masking rule: the result is the masking transform's own.
    ClipItem email = secret;
    email.text = QStringLiteral("write to ada@example.com");
    EXPECT_EQ(PasteRules::pasteText(s, email, QStringLiteral("com.example.chat")),
              TextTransform(TextTransform::maskPrivate).apply(email.text));
}
