/*
 * Checks a constexpr table that pairs enum values with names and is searched in both directions.
 * The first two tests share one well-formed table, while the last builds faulty ones to show that
 * isOneToOne() rejects them at compile time.
 */
#include "base/EnumNames.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

enum class Colour { red, green, blue, unnamed };

// Listed in another order than the enum declares, so values() can be seen to follow the table. One
// enumerator is left out to test a lookup that finds nothing.
constexpr auto kColours = enumNames<Colour>({
    {Colour::green, u"Green"},
    {Colour::red, u"Red tone"},
    {Colour::blue, u"Bl\u00e4u"},
});

} // namespace

TEST(EnumNamesTest, LooksUpBothWaysInTableOrder)
{
    static_assert(kColours.isOneToOne());
    static_assert(kColours.size() == 3);
    EXPECT_EQ(kColours.values(), (QList<Colour>{Colour::green, Colour::red, Colour::blue}));

    struct Case {
        Colour value;
        QString name;
    };
    for (const Case& c : {Case{Colour::green, QStringLiteral("Green")}, Case{Colour::red, QStringLiteral("Red tone")},
                          Case{Colour::blue, QStringLiteral("Bl\u00e4u")}}) {
        EXPECT_EQ(kColours.name(c.value), c.name);
        EXPECT_EQ(kColours.value(c.name), c.value) << c.name.toStdString();
    }
    // A value outside the table has no name.
    EXPECT_TRUE(kColours.name(Colour::unnamed).isEmpty());
}

TEST(EnumNamesTest, OnlyExactNamesRead)
{
    // Near misses: other case, outer spaces, a mere prefix, an extra character, a missing umlaut.
    for (const char* text : {"", "green", "GREEN", " Green", "Green ", "Red", "Red tone!", "Blau"})
        EXPECT_EQ(kColours.value(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(EnumNamesTest, OneToOneCatchesRepeatsAndEmptyNames)
{
    constexpr auto repeatedName = enumNames<Colour>({{Colour::red, u"Red"}, {Colour::green, u"Red"}});
    constexpr auto repeatedValue = enumNames<Colour>({{Colour::red, u"Red"}, {Colour::red, u"Rouge"}});
    // An empty name would look the same as the empty result name() gives for a value outside the
    // table.
    constexpr auto emptyName = enumNames<Colour>({{Colour::red, u""}});
    static_assert(!repeatedName.isOneToOne());
    static_assert(!repeatedValue.isOneToOne());
    static_assert(!emptyName.isOneToOne());
    // The first entry wins a lookup; a table like these is refused by its static_assert in use.
    EXPECT_EQ(repeatedName.value(QStringLiteral("Red")), Colour::red);
}
