#include "settings/SettingsFixture.h"

#include "tools/TextTransform.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {
constexpr int CtrlAlt = Shortcut::Control | Shortcut::Option;
}

TEST(ShortcutSettingsTest, DefaultsFollowTheHotKeyPreset)
{
    struct Case {
        HotKeyPreset preset;
        Shortcut open;
    };
    for (const Case& c : {Case{HotKeyPreset::ctrlOptV, {9, 0x1800}}, Case{HotKeyPreset::ctrlShiftV, {9, 0x1200}},
                          Case{HotKeyPreset::ctrlOptSpace, {49, 0x1800}}}) {
        SettingsFixture f;
        AppSettings& s = f.open();
        s.setHotKey(c.preset);
        EXPECT_EQ(s.shortcut(ShortcutAction::open), c.open);
        EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{17, CtrlAlt}));
        EXPECT_EQ(s.shortcut(ShortcutAction::pasteStack), (Shortcut{11, CtrlAlt}));
    }
}

TEST(ShortcutSettingsTest, ResetOfOpenAlwaysEndsWithCtrlAltV)
{
    SettingsFixture f;
    f.writeIni("hotKey=ctrlShiftV\n");
    AppSettings& s = f.open();
    EXPECT_EQ(s.shortcut(ShortcutAction::open), (Shortcut{9, 0x1200}));
    s.resetShortcut(ShortcutAction::open);
    EXPECT_EQ(s.shortcut(ShortcutAction::open), (Shortcut{9, CtrlAlt}));
    EXPECT_EQ(s.shortcuts().value("open"), (Shortcut{9, CtrlAlt}));
    AppSettings& again = f.reopenFromText();
    EXPECT_EQ(again.shortcut(ShortcutAction::open), (Shortcut{9, CtrlAlt}));

    // For the others the default already is the standard one: nothing stays stored.
    ASSERT_EQ(again.setShortcut(Shortcut{5, Shortcut::Command}, ShortcutAction::pasteStack), std::nullopt);
    again.resetShortcut(ShortcutAction::pasteStack);
    EXPECT_FALSE(again.shortcuts().contains("pasteStack"));
    EXPECT_EQ(again.shortcut(ShortcutAction::pasteStack), (Shortcut{11, CtrlAlt}));
}

TEST(ShortcutSettingsTest, SetShortcutRefusesWithASentence)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    QSignalSpy spy(&s, &AppSettings::shortcutsChanged);

    EXPECT_EQ(s.setShortcut(Shortcut{9, Shortcut::Shift}, ShortcutAction::open),
              QStringLiteral("Include Ctrl, Alt or Super so it doesn't get in the way of typing."));
    EXPECT_EQ(s.setShortcut(Shortcut{9, 0}, ShortcutAction::open).has_value(), true);
    EXPECT_EQ(s.setShortcut(Shortcut{17, CtrlAlt}, ShortcutAction::pasteStack),
              QStringLiteral("Ctrl+Alt+T is already used for Screenshot to text."));
    EXPECT_EQ(s.setShortcut(Shortcut{9, CtrlAlt}, ShortcutAction::screenshot),
              QStringLiteral("Ctrl+Alt+V is already used for Open Larkspan."));
    EXPECT_EQ(spy.size(), 0);
    EXPECT_FALSE(f.store->contains("shortcuts"));

    // The action's own shortcut is no clash; Super+Shift+V is free.
    EXPECT_EQ(s.setShortcut(Shortcut{9, CtrlAlt}, ShortcutAction::open), std::nullopt);
    EXPECT_EQ(
        s.setShortcut(Shortcut { 9, Shortcut::Command | Shortcut::Shift }, ShortcutAction::screenshot), std::nullopt);
    EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{9, 0x0300}));
    EXPECT_EQ(spy.size(), 2);

    // The first clash in action order is the one named.
    EXPECT_EQ(s.setShortcut(Shortcut{9, 0x0300}, ShortcutAction::open),
              QStringLiteral("Shift+Super+V is already used for Screenshot to text."));

    // Nothing removes the stored shortcut and the default applies again.
    EXPECT_EQ(s.setShortcut(std::nullopt, ShortcutAction::screenshot), std::nullopt);
    EXPECT_EQ(s.shortcut(ShortcutAction::screenshot), (Shortcut{17, CtrlAlt}));
    EXPECT_EQ(spy.size(), 3);
}

TEST(AIActionSettingsTest, ActionsForTextAndPictures)
{
    SettingsFixture f;
    AppSettings& s = f.open();

    QStringList titles;
    for (const AIActionItem& item : s.actions(false))
        titles << item.title;
    EXPECT_EQ(titles, (QStringList{"Summarize", "Clean up", "Translate to English", "Explain", "Polite email",
                                   "Explain simply", "Bullet points"}));

    const QList<AIActionItem> pictures = s.actions(true);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(pictures[0], (AIActionItem{"Extract text", "Extract text", "", true}));

    s.setAction(AIAction::extractText, false);
    EXPECT_TRUE(s.actions(true).isEmpty());
    EXPECT_FALSE(s.isEnabled(AIAction::extractText));
    s.setAction(AIAction::summarize, false);
    EXPECT_EQ(f.reopenFromText().disabledActions(), (QSet<QString>{"Extract text", "Summarize"}));
    AppSettings& again = *f.settings;
    again.setAction(AIAction::summarize, true);
    EXPECT_TRUE(again.isEnabled(AIAction::summarize));
    EXPECT_EQ(again.disabledActions(), QSet<QString>{"Extract text"});
}

TEST(AIActionSettingsTest, CustomActionItemsCarryTheirPrompt)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    const CustomAction shout{QUuid::fromString(QStringLiteral("{6f1c1f7c-0f4a-4c1e-9d53-3b2f4fb0a001}")),
                             QStringLiteral("Shout"), QStringLiteral("Make it loud.")};
    const CustomAction empty{QUuid::createUuid(), QStringLiteral("Empty"), QString()};
    s.setCustomActions({shout, empty});
    s.setAction(AIAction::summarize, false);

    const QList<AIActionItem> items = s.actions(false);
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].title, QStringLiteral("Clean up"));
    EXPECT_EQ(items[3], (AIActionItem{"6F1C1F7C-0F4A-4C1E-9D53-3B2F4FB0A001", "Shout",
                                      "Make it loud.\nOutput only the result, with no preamble.", false}));
    EXPECT_EQ(items[4].instructions, QStringLiteral("\nOutput only the result, with no preamble."));
    EXPECT_TRUE(items[2].instructions.startsWith("The user copied this text from their screen"));
    EXPECT_EQ(items[2].instructions.count('\n'), 4);
}

TEST(SafePasteSettingsTest, OnReplacesTheRuleAndClearsTheRefusal)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"com.example.chat", {"Chat", "UPPERCASE"}}});
    s.setSafePasteDeclined({"com.example.chat", "other", "com.example.chat"});
    EXPECT_FALSE(s.usesSafePaste(QStringLiteral("com.example.chat")));

    s.setSafePaste(true, "com.example.chat", "Chat App");
    EXPECT_TRUE(s.usesSafePaste(QStringLiteral("com.example.chat")));
    EXPECT_EQ(s.appRules().value("com.example.chat"), (AppPasteRule{"Chat App", "Mask private details"}));
    EXPECT_EQ(s.safePasteDeclined(), QStringList{"other"});
    EXPECT_FALSE(s.usesSafePaste(std::nullopt));

    s.setSafePaste(false, "com.example.chat", "Chat App");
    EXPECT_FALSE(s.appRules().contains("com.example.chat"));
    EXPECT_TRUE(f.reopenFromText().appRules().isEmpty());
}

TEST(SafePasteSettingsTest, OffLeavesAnotherRuleAndWritesNothing)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}}});
    QSignalSpy rules(&s, &AppSettings::appRulesChanged);
    QSignalSpy declined(&s, &AppSettings::safePasteDeclinedChanged);
    s.setSafePaste(false, "org.gnome.Terminal", "Terminal");
    s.setSafePaste(false, "not.there", "Nothing");
    EXPECT_EQ(rules.size(), 0);
    EXPECT_EQ(declined.size(), 0);
    EXPECT_EQ(s.appRules().value("org.gnome.Terminal").transform, QStringLiteral("UPPERCASE"));
}

TEST(PasteRuleSettingsTest, PasteTextAppliesTheDestinationsRule)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setAppRules({{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}},
                   {"com.example.chat", {"Chat", "Mask private details"}},
                   {"com.example.old", {"Old", "A transform that no longer exists"}}});

    ClipItem text;
    text.text = QStringLiteral("hello there");
    ClipItem secret = text;
    secret.sensitiveReason = QStringLiteral("Password");
    ClipItem picture = text;
    picture.imageHash = QStringLiteral("abc");
    ClipItem files = text;
    files.fileURLs = QStringList{QStringLiteral("/tmp/a")};

    const std::optional<QString> terminal = QStringLiteral("org.gnome.Terminal");
    EXPECT_EQ(s.pasteText(text, terminal), TextTransform(TextTransform::upper).apply(text.text));
    ASSERT_TRUE(s.pasteText(text, terminal).has_value());
    EXPECT_EQ(s.pasteText(secret, terminal), std::nullopt);
    EXPECT_EQ(s.pasteText(picture, terminal), std::nullopt);
    EXPECT_EQ(s.pasteText(files, terminal), std::nullopt);
    EXPECT_EQ(s.pasteText(text, std::nullopt), std::nullopt);
    EXPECT_EQ(s.pasteText(text, QStringLiteral("no.rule")), std::nullopt);
    EXPECT_EQ(s.pasteText(text, QStringLiteral("com.example.old")), std::nullopt);
    EXPECT_FALSE(s.usesSafePaste(QStringLiteral("com.example.old")));

    // A secret entry goes on to the masking rule: the result is the masking transform's own.
    ClipItem email = secret;
    email.text = QStringLiteral("write to ada@example.com");
    EXPECT_EQ(s.pasteText(email, QStringLiteral("com.example.chat")),
              TextTransform(TextTransform::maskPrivate).apply(email.text));
}
