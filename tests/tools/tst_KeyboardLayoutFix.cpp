/*
 * Tests the repair of text typed with the wrong keyboard layout. direction() judges from the
 * letters which way a text should be converted, and fix() rewrites it for a given layout if that
 * layout's language is in the set passed in. KeyboardLanguages supplies such a set and keeps it
 * for a few seconds. The fixture's only state is the set of enabled languages, which a test may
 * replace before it calls fix().
 */
#include "tools/KeyboardLayoutFix.h"

#include "fakes/FakeKeyboardLayouts.h"
#include "base/Clock.h"
#include "common/Utf8.h"

#include <gtest/gtest.h>

using namespace larkspan;
using Direction = KeyboardLayoutFix::Direction;

namespace {
class KeyboardLayoutFixTest : public ::testing::Test {
protected:
    // The three layouts used below start out enabled, so a missing fix comes from the text itself
    // unless a test calls enable() again, which replaces the whole set.
    void SetUp() override { enable({"el", "ru", "he", "en"}); }
    void enable(QSet<QString> languages) { enabled = std::move(languages); }
    QSet<QString> enabled;
};
} // namespace

TEST_F(KeyboardLayoutFixTest, Direction)
{
    const KeyboardLayout& ru = KeyboardLayout::russian();
    EXPECT_EQ(KeyboardLayoutFix::direction(q("ab"), ru), std::nullopt);
    EXPECT_EQ(KeyboardLayoutFix::direction(q("аб"), ru), std::nullopt);
    // Three letters are enough for a verdict; the two-letter texts above give none in either
    // script.
    EXPECT_EQ(KeyboardLayoutFix::direction(q("abc"), ru), Direction::latinToNative);
    EXPECT_EQ(KeyboardLayoutFix::direction(q("абв"), ru), Direction::nativeToLatin);
    EXPECT_EQ(KeyboardLayoutFix::direction(q("abcж"), ru), std::nullopt);              // 75 % Latin
    EXPECT_EQ(KeyboardLayoutFix::direction(q("abcdж"), ru), Direction::latinToNative); // 80 %
    // Four of the five letters are Cyrillic, which is just 80 %. The blank must stay out of the
    // count, or the share would be 4 of 6, about 67 %, and no direction would be found.
    EXPECT_EQ(KeyboardLayoutFix::direction(q("жзий a"), ru), Direction::nativeToLatin);
    EXPECT_EQ(KeyboardLayoutFix::direction(q("12 34, !"), ru), std::nullopt);
    EXPECT_EQ(KeyboardLayoutFix::direction(q("αβγ"), ru), std::nullopt); // Greek is not Russian's own
}

TEST_F(KeyboardLayoutFixTest, FixesBothWays)
{
    struct Case {
        const KeyboardLayout* layout;
        const char* text;
        const char* expected; // nullptr: no fix
    };
    const KeyboardLayout* ru = &KeyboardLayout::russian();
    const KeyboardLayout* el = &KeyboardLayout::greek();
    const KeyboardLayout* he = &KeyboardLayout::hebrew();
    // In k.lb the dot stands between two letters and becomes ю, while in tot; the last character
    // has no letter after it and stays. Going back from Greek, a semicolon at the start of a word
    // counts as well: in ";αβγ; αβ:Γ" the first one becomes q, and the one before the blank stays.
    const Case cases[] = {
        {ru, "ghbdtn", "привет"},
        {ru, "Ghbdtn vbh", "Привет мир"},
        {ru, "привет", "ghbdtn"},
        {ru, "Руддщ", "Hello"},
        // Punctuation keys become letters only between two letters.
        {ru, "k.lb", "люди"},
        {ru, "ns ,scnhsq?", "ты ,ыстрый?"}, // next to a blank a comma stays
        {ru, "'ndjq", "'твой"},
        {ru, "tot;", "еще;"},
        {ru, "e`f]d", "уёаъв"},
        {ru, "1234", nullptr},
        {ru, "ab", nullptr},
        // Greek: q is the semicolon key; accents fold going back.
        {el, "kalhmera", "καλημερα"},
        {el, "qQq", ";:;"},
        {el, "Kalhmera", "Καλημερα"},
        {el, "καλημέρα", "kalhmera"},
        {el, "ΐδιο άλλο", "idio allo"},
        {el, "ςΣσ", "wSs"},
        {el, ";αβγ; αβ:Γ", "qabg; abQG"},
        // Hebrew has no case.
        {he, "shalom", "דישךםצ"},
        {he, "SHALOM", "דישךםצ"},
        {he, "שלום", "akuo"},
        {he, "qwqw", nullptr},
        {he, "a,bc", "שתנב"},
    };
    for (const Case& c : cases) {
        const auto got = KeyboardLayoutFix::fix(q(c.text), *c.layout, enabled);
        // The assertion guards the dereference of got, but it also ends the whole test, so rows
        // after a missing fix are not run.
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(got->toStdString(), c.expected) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text << " -> " << got.value_or(QString()).toStdString();
        }
    }
}

TEST_F(KeyboardLayoutFixTest, OnlyForEnabledLayouts)
{
    enable({"en", "el"});
    EXPECT_EQ(KeyboardLayoutFix::fix(q("ghbdtn"), KeyboardLayout::russian(), enabled), std::nullopt);
    EXPECT_TRUE(KeyboardLayoutFix::fix(q("kalhmera"), KeyboardLayout::greek(), enabled).has_value());
    enable({"iw"}); // the older code for Hebrew counts too
    EXPECT_TRUE(KeyboardLayoutFix::fix(q("shalom"), KeyboardLayout::hebrew(), enabled).has_value());
    enable({});
    EXPECT_EQ(KeyboardLayoutFix::fix(q("shalom"), KeyboardLayout::hebrew(), enabled), std::nullopt);
}

TEST(KeyboardLanguagesTest, AskedAtMostEveryFiveSeconds)
{
    ManualClock clock;
    auto layouts = std::make_shared<FakeKeyboardLayouts>(QSet<QString>{QStringLiteral("ru"), QStringLiteral("en")});
    const KeyboardLanguages languages(layouts, clock);
    EXPECT_EQ(layouts->queries.load(), 0); // nothing is asked before the first answer is wanted
    EXPECT_TRUE(languages.languages().contains(QStringLiteral("ru")));
    EXPECT_EQ(layouts->queries.load(), 1);
    layouts->languages = {QStringLiteral("en")};
    // The source has changed, yet 4.9 s after the first query the old answer is still given. The
    // next 0.1 s makes it 5.0, and at exactly five seconds the source is asked again.
    clock.advanceSeconds(4.9);
    EXPECT_TRUE(languages.languages().contains(QStringLiteral("ru")));
    EXPECT_EQ(layouts->queries.load(), 1);
    clock.advanceSeconds(0.1);
    EXPECT_FALSE(languages.languages().contains(QStringLiteral("ru")));
    EXPECT_EQ(layouts->queries.load(), 2);
    // A clock set back asks again rather than trusting an answer from the future.
    clock.setNow(clock.now().addSecs(-60));
    EXPECT_EQ(languages.languages(), QSet<QString>{QStringLiteral("en")});
    EXPECT_EQ(layouts->queries.load(), 3);

    EXPECT_TRUE(KeyboardLanguages(nullptr, clock).languages().isEmpty());
}

TEST(KeyboardLayoutTest, DerivedTables)
{
    const KeyboardLayout& el = KeyboardLayout::greek();
    // Greek has one letter key fewer than the 26 Latin letters, because q types a semicolon there.
    // Hebrew has two fewer, q and w, which is why "qwqw" gets no fix above.
    EXPECT_EQ(el.letterKeys.size(), 25u);
    EXPECT_EQ(KeyboardLayout::russian().letterKeys.size(), 26u);
    EXPECT_EQ(KeyboardLayout::hebrew().letterKeys.size(), 24u);
    const auto toLatin = el.toLatin();
    EXPECT_EQ(toLatin.value(q("Σ")), q("S"));
    EXPECT_EQ(toLatin.value(q("ς")), q("w"));
    EXPECT_EQ(toLatin.value(q("Α")), q("A"));
    // The table leaves the semicolon out although fix() can turn it into q: what it becomes
    // depends on its neighbours, which a plain lookup can't tell.
    EXPECT_FALSE(toLatin.contains(q(";")));
    const auto toNative = el.toNative();
    EXPECT_EQ(toNative.value(q("Q")), q(":"));
    // Final sigma has no capital of its own, so W gives the ordinary Σ. That one goes back to S,
    // so W does not survive a round trip.
    EXPECT_EQ(toNative.value(q("W")), q("Σ"));
    EXPECT_FALSE(KeyboardLayout::russian().toNative().contains(q(",")));
    EXPECT_EQ(KeyboardLayout::russian().toLatin().value(q("Б")), q(","));
    EXPECT_EQ(KeyboardLayout::hebrew().toNative().value(q("A")), q("ש"));
    EXPECT_TRUE(KeyboardLayout::greek() == KeyboardLayout::greek());
    EXPECT_FALSE(KeyboardLayout::greek() == KeyboardLayout::russian());
}
