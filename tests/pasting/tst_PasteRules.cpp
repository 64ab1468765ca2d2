/*
 * Checks how a per-application paste rule is switched and applied. Turning Safe Paste on writes an
 * application's masking rule into the settings, and usesSafePaste and pasteText then read those
 * settings by application identity. pasteText gives back changed text only for a text entry with a
 * usable rule; nullopt in the other cases means that no rule changed the entry. The context passed
 * along carries the placeholder map and the keyboard layouts that some transforms need.
 */
#include "pasting/PasteRules.h"
#include "common/SettingsFixture.h"
#include "fakes/FakeKeyboardLayouts.h"
#include "privacy/PlaceholderMap.h"
#include "store/ClipItem.h"
#include "tools/KeyboardLayoutFix.h"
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
    // The identity is listed twice, so the check for "other" alone shows that each copy is
    // removed, not just the first.
    s.setSafePasteDeclined({"com.example.chat", "other", "com.example.chat"});
    EXPECT_FALSE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.chat")));

    PasteRules::setSafePaste(s, true, "com.example.chat", "Chat App");
    EXPECT_TRUE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.chat")));
    EXPECT_EQ(s.appRules().value("com.example.chat"), (AppPasteRule{"Chat App", "Mask private details"}));
    EXPECT_EQ(s.safePasteDeclined(), QStringList{"other"});
    EXPECT_FALSE(PasteRules::usesSafePaste(s, std::nullopt));

    PasteRules::setSafePaste(s, false, "com.example.chat", "Chat App");
    // Turning it off removes the whole rule; the UPPERCASE rule it replaced does not come back.
    EXPECT_FALSE(s.appRules().contains("com.example.chat"));
    EXPECT_TRUE(f.reopenFromText().appRules().isEmpty());
}

TEST(SafePasteRuleTest, OffLeavesAnotherRuleAndWritesNothing)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}}});
    // The spies start after the rule is set, so they count only what the two calls below would
    // cause.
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
                   {"com.example.old", {"Old", "A transform that no longer exists"}},
                   {"org.example.russian", {"Russian", "Fix keyboard language (Russian)"}}});
    PlaceholderMap placeholders;
    const TextTransformContext context{
        std::make_shared<KeyboardLanguages>(std::make_shared<FakeKeyboardLayouts>(QSet<QString>{"ru"})), &placeholders,
        nullptr};

    // The other entries are copies of this one with a single property changed, so that property
    // alone decides the result.
    ClipItem text;
    text.text = QStringLiteral("hello there");
    ClipItem secret = text;
    secret.setSensitiveReason(QStringLiteral("Password"));
    ClipItem picture = text;
    picture.setImageHash(QStringLiteral("abc"));
    ClipItem files = text;
    files.setFileURLs(QStringList{QStringLiteral("/tmp/a")});

    const std::optional<QString> terminal = QStringLiteral("org.gnome.Terminal");
    EXPECT_EQ(PasteRules::pasteText(s, text, terminal, context), TextTransform(TextTransform::upper).apply(text.text));
    // A value must be there, which makes the nullopt results below depend on the entry or the
    // application alone.
    ASSERT_TRUE(PasteRules::pasteText(s, text, terminal, context).has_value());
    EXPECT_EQ(PasteRules::pasteText(s, secret, terminal, context), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, picture, terminal, context), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, files, terminal, context), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, text, std::nullopt, context), std::nullopt);
    EXPECT_EQ(PasteRules::pasteText(s, text, QStringLiteral("no.rule"), context), std::nullopt);
    // A rule that names an unknown transform acts like no rule at all.
    EXPECT_EQ(PasteRules::pasteText(s, text, QStringLiteral("com.example.old"), context), std::nullopt);
    EXPECT_FALSE(PasteRules::usesSafePaste(s, QStringLiteral("com.example.old")));

    // A secret entry goes on to the masking rule, whose placeholders the context's map keeps.
    ClipItem email = secret;
    email.text = QStringLiteral("write to ada@example.com");
    const std::optional<QString> masked = PasteRules::pasteText(s, email, QStringLiteral("com.example.chat"), context);
    EXPECT_EQ(masked, QStringLiteral("write to [EMAIL_1]"));
    EXPECT_EQ(placeholders.restore(*masked).text, email.text);

    // The rule's transform reads the context: the enabled layouts for a keyboard fix.
    ClipItem typed = text;
    // Typed with a Latin layout, the keys g h b d t n are the ones that give п р и в е т on a
    // Russian layout.
    typed.text = QStringLiteral("ghbdtn");
    EXPECT_EQ(PasteRules::pasteText(s, typed, QStringLiteral("org.example.russian"), context),
              QStringLiteral("привет"));
    // An empty context offers no Russian layout, so the same text and rule give nothing.
    EXPECT_EQ(PasteRules::pasteText(s, typed, QStringLiteral("org.example.russian"), {}), std::nullopt);
}
