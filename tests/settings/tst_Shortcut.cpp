/*
 * Checks how a key code and a set of modifier bits become display text and JSON and come back
 * again, and pins the names, ids and default combinations of the actions built on them. The tests
 * make their values directly and share no state, so they can run in any order. Several are tables
 * in which a row pairs an input with its expected result. The last test joins several properties
 * of an enum value into one string, so a changed order, name or number shows up in a single
 * comparison.
 */
#include "settings/Shortcut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

#include "common/PrintString.h"

using namespace larkspan;

TEST(ShortcutTest, PartsShowModifiersInAFixedOrderThenTheKey)
{
    struct Case {
        Shortcut shortcut;
        QString display;
    };
    // The bits add up: 0x1000 is Ctrl, 0x0800 Alt, 0x0200 Shift and 0x0100 Super, so 0x1B00 holds
    // all four. A code without a name falls back to "Key" and its number.
    const QList<Case> cases{
        {{9, 0x1800}, "Ctrl+Alt+V"},      {{9, 0}, "V"},
        {{49, 0x1800}, "Ctrl+Alt+Space"}, {{17, 0x1B00}, "Ctrl+Alt+Shift+Super+T"},
        {{11, 0x0300}, "Shift+Super+B"},  {{122, 0x0100}, "Super+F1"},
        {{105, 0x1000}, "Ctrl+Key 105"},  {{36, 0x1000}, QStringLiteral("Ctrl+\u21A9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.toStdString());
        EXPECT_EQ(c.shortcut.displayText(), c.display);
        EXPECT_EQ(c.shortcut.parts().join('+'), c.display);
    }
    // Key code 0 is a real key, A, so a zeroed shortcut still has one part and must not be taken
    // for "no shortcut".
    EXPECT_EQ(Shortcut({0, 0}).parts(), QStringList{"A"});
}

TEST(ShortcutTest, KeyNameTable)
{
    struct Case {
        int code;
        QString name;
    };
    const QList<Case> cases{
        {0, "A"},
        {11, "B"},
        {9, "V"},
        {6, "Z"},
        {29, "0"},
        {18, "1"},
        {25, "9"},
        {23, "5"},
        {22, "6"},
        {49, "Space"},
        {48, QStringLiteral("\u21E5")},
        {51, QStringLiteral("\u232B")},
        {53, QStringLiteral("\u238B")},
        {123, QStringLiteral("\u2190")},
        {126, QStringLiteral("\u2191")},
        {42, "\\"},
        {50, "`"},
        {39, "'"},
        {122, "F1"},
        {120, "F2"},
        {99, "F3"},
        {111, "F12"},
        {105, "Key 105"},
        {-1, "Key -1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Shortcut::keyName(c.code), c.name) << c.code;

    // 56 fixed keys and 12 function keys, all distinct.
    QSet<QString> named;
    // Counts the codes that have a name, while the set keeps the distinct names. Both must reach
    // 68, so two codes sharing a name would leave the set smaller than the count.
    int known = 0;
    for (int code = 0; code < 200; ++code) {
        const QString name = Shortcut::keyName(code);
        if (!name.startsWith("Key ")) {
            ++known;
            named << name;
        }
    }
    EXPECT_EQ(known, 68);
    EXPECT_EQ(named.size(), 68);

    QStringList digits;
    // The order of the codes matters, as the position gives the digit. The codes themselves don't
    // run in order: 5 is 23 and 6 is 22.
    for (int code : quickPasteDigitKeyCodes())
        digits << Shortcut::keyName(code);
    EXPECT_EQ(digits, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

TEST(ShortcutTest, JsonCoding)
{
    const Shortcut s{17, 0x1100};
    // 0x1100 is 4096 + 256 = 4352. QJsonObject keeps its keys sorted, so the compact text is
    // stable enough to compare byte by byte.
    EXPECT_EQ(QJsonDocument(s.toJson()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"keyCode":17,"modifiers":4352})"));
    EXPECT_EQ(Shortcut::fromJson(s.toJson()), s);

    // A missing field, a string, a fraction, a null and an array must all be refused as a whole,
    // with no default filled in.
    const QList<QByteArray> bad{
        R"({"keyCode":9})",
        R"({"modifiers":256})",
        R"({"keyCode":"9","modifiers":256})",
        R"({"keyCode":9.5,"modifiers":256})",
        R"({"keyCode":9,"modifiers":null})",
        R"([9,256])",
    };
    for (const QByteArray& json : bad) {
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        // An array has to be wrapped as an array: object() on such a document gives an empty
        // object, and the last row would then test something else.
        const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
        EXPECT_EQ(Shortcut::fromJson(value), std::nullopt) << json.constData();
    }
}

TEST(ShortcutTest, ModifierBitsFromKeyboardFlags)
{
    EXPECT_EQ(Shortcut::carbonModifiers(Qt::MetaModifier | Qt::KeypadModifier), 0x0100);
    // Shift 0x0200, Control 0x1000 and Alt 0x0800 add up to 0x1A00. Flags without a bit of their
    // own, such as the keypad's, add nothing.
    EXPECT_EQ(Shortcut::carbonModifiers(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 0x1A00);
    EXPECT_EQ(Shortcut::carbonModifiers(Qt::GroupSwitchModifier), 0);
}

TEST(ShortcutTest, ActionsModifiersAndLocations)
{
    QStringList raw;
    for (ShortcutAction a : allShortcutActions())
        raw << toString(a) + "=" + title(a) + "=" + QString::number(hotKeyId(a)) + "="
                   + standardShortcut(a).displayText();
    EXPECT_EQ(raw, (QStringList{"open=Open Larkspan=1=Ctrl+Alt+V", "screenshot=Screenshot to text=2=Ctrl+Alt+Shift+T",
                                "pasteStack=Paste stack=3=Ctrl+Alt+B"}));
    EXPECT_EQ(shortcutActionFromString("pasteStack"), ShortcutAction::pasteStack);
    EXPECT_EQ(shortcutActionFromString("Open"), std::nullopt);

    QStringList quick;
    for (QuickPasteModifier m : allQuickPasteModifiers()) {
        // The bits are written in base 16, so 1800 here is the 0x1800 of Ctrl+Alt.
        quick << toString(m) + "=" + QString::number(carbonBits(m), 16) + "=" + label(m);
        EXPECT_EQ(quickPasteModifierFromString(toString(m)), m);
    }
    EXPECT_EQ(quick, (QStringList{"controlOption=1800=Ctrl+Alt + number", "controlCommand=1100=Ctrl+Super + number",
                                  "optionCommand=900=Alt+Super + number", "controlShift=1200=Ctrl+Shift + number"}));
    EXPECT_EQ(quickPasteModifierFromString("ControlOption"), std::nullopt);
    EXPECT_EQ(quickPasteModifierFromString(""), std::nullopt);

    EXPECT_EQ(openLocationFromString("menuBar"), OpenLocation::menuBar);
    EXPECT_EQ(openLocationFromString("menubar"), std::nullopt);
    EXPECT_EQ(title(OpenLocation::cursor), QStringLiteral("Text cursor"));
}
