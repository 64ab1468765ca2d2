/*
 * Checks how a program's identity is formed from its desktop entry id or window class, and how a
 * set of identities is searched. The id wins, loses its .desktop ending and keeps its case; the
 * class, in lower case, is used when the id is blank.
 */
#include "privacy/AppIdentity.h"

#include "PrivacyTestData.h"

#include <gtest/gtest.h>

using namespace larkspan;

TEST(AppIdentity, DesktopEntryIdFirstElseLowerCaseWindowClass)
{
    EXPECT_EQ(AppIdentity::of(u"org.gnome.Terminal.desktop", u"Gnome-terminal"), "org.gnome.Terminal");
    EXPECT_EQ(AppIdentity::of(u"org.kde.konsole", u"konsole"), "org.kde.konsole");
    EXPECT_EQ(AppIdentity::of(u"", u"XTerm"), "xterm");
    EXPECT_EQ(AppIdentity::of(u"  ", u" Alacritty "), "alacritty");
    EXPECT_EQ(AppIdentity::of(u"", u""), "");
}

TEST(AppIdentitySet, WholeCaseSensitiveMatches)
{
    // The ending is dropped on both sides: x.desktop is stored here, and x finds it.
    const AppIdentitySet set{u"org.gnome.Evolution", u"thunderbird", u"x.desktop"};
    EXPECT_TRUE(set.contains(QStringView(u"org.gnome.Evolution")));
    EXPECT_TRUE(set.contains(QStringView(u"org.gnome.Evolution.desktop")));
    EXPECT_TRUE(set.contains(QStringView(u"x")));
    EXPECT_TRUE(set.contains(std::optional<QString>("thunderbird")));
    EXPECT_FALSE(set.contains(QStringView(u"org.gnome.evolution")));
    EXPECT_FALSE(set.contains(QStringView(u"Thunderbird")));
    EXPECT_FALSE(set.contains(QStringView(u"thunder")));
    EXPECT_FALSE(set.contains(QStringView(u"")));
    EXPECT_FALSE(set.contains(std::optional<QString>()));
    EXPECT_FALSE(set.contains(QStringView(u".desktop")));
    const AppIdentitySet both = set.united(AppIdentitySet{u"kate"});
    EXPECT_TRUE(both.contains(QStringView(u"kate")));
    EXPECT_TRUE(both.contains(QStringView(u"thunderbird")));
    // Three entries and one new one.
    EXPECT_EQ(both.size(), 4);
}
