/*
 * Exercises the notice shown after a paste, apart from the pipeline that normally raises it.
 * Callbacks append what they receive to lists, and time moves only when a test advances the clock.
 * A test shows a MaskedPasteInfo for a number of seconds, taps or lets time pass, then reads the
 * lists and the visibility.
 */
#include "pasting/PasteHUD.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

class PasteHUDTest : public ::testing::Test {
protected:
    PasteHUDTest()
        : hud([this](const QString& t) { copied.append(t); },
              [this](const QString& t, const std::optional<QString>& target) {
                  // Writes a missing target as "-", so it can't be mistaken for an empty one.
                  replaced.append(t + QStringLiteral("@") + target.value_or(QStringLiteral("-")));
              },
              [this](const QByteArray& png) { images.append(png); }, clock)
    { }
    // The clock and the lists stand before hud because members are built in this order and
    // destroyed in reverse: hud holds callbacks into the lists and must not outlive them.
    ManualClock clock;
    QStringList copied, replaced;
    QList<QByteArray> images;
    PasteHUD hud;
};

TEST_F(PasteHUDTest, ButtonsFollowTheContents)
{
    hud.show(MaskedPasteInfo::plain(QStringLiteral("Restored 2 private details")), 4);
    EXPECT_TRUE(hud.isVisible());
    EXPECT_FALSE(hud.showsCopy());
    EXPECT_FALSE(hud.showsReplace());
    EXPECT_TRUE(hud.actionTitle().isEmpty());

    MaskedPasteInfo masked = MaskedPasteInfo::masked(QStringLiteral("1 email"), QStringLiteral("a@b.example"));
    EXPECT_EQ(masked.headline, QStringLiteral("Masked 1 email"));
    hud.show(masked, 8);
    EXPECT_TRUE(hud.showsCopy());
    EXPECT_FALSE(hud.showsReplace()); // no destination
    hud.copyTapped();
    EXPECT_EQ(copied, QStringList{QStringLiteral("a@b.example")});
    EXPECT_FALSE(hud.isVisible());

    masked.targetBundleID = QStringLiteral("claude");
    hud.show(masked, 8);
    EXPECT_TRUE(hud.showsReplace());
    hud.replaceTapped();
    EXPECT_EQ(replaced, QStringList{QStringLiteral("a@b.example@claude")});

    // Only image bytes are set here, no original text, so Copy has to go through the image
    // callback and leave the text list alone.
    MaskedPasteInfo picture;
    picture.headline = QStringLiteral("Masked 2 items in the picture");
    picture.originalImage = QByteArray("png");
    hud.show(picture, 8);
    EXPECT_TRUE(hud.showsCopy());
    hud.copyTapped();
    EXPECT_EQ(images, QList<QByteArray>{QByteArray("png")});
}

TEST_F(PasteHUDTest, ActionsRunAndHide)
{
    int runs = 0;
    MaskedPasteInfo info = MaskedPasteInfo::plain(QStringLiteral("Copied 1 hidden private detail"));
    info.action = MaskedPasteInfo::Action{QStringLiteral("Restore"), [&] { ++runs; }};
    // Adding 10 instead of 1 tells the actions apart: 1 means only the first ran, 11 would mean
    // both did.
    info.secondAction = MaskedPasteInfo::Action{QStringLiteral("Explain"), [&] { runs += 10; }};
    hud.show(info, 8);
    EXPECT_EQ(hud.actionTitle(), QStringLiteral("Restore"));
    EXPECT_EQ(hud.secondActionTitle(), QStringLiteral("Explain"));
    hud.actionTapped();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(hud.isVisible());
    hud.secondTapped(); // nothing shown any more: nothing runs
    EXPECT_EQ(runs, 1);
}

TEST_F(PasteHUDTest, ANewerNoticeKeepsItsOwnTime)
{
    hud.show(MaskedPasteInfo::plain(QStringLiteral("first")), 8);
    clock.advanceSeconds(2);
    hud.show(MaskedPasteInfo::plain(QStringLiteral("second")), 8);
    clock.advanceSeconds(7); // the first notice's time is over
    EXPECT_TRUE(hud.isVisible());
    EXPECT_EQ(hud.headline(), QStringLiteral("second"));
    // The second notice appeared at 2 s for 8 s, so it ends at 10 s. It was still up at 9 s and is
    // gone at 10.5 s.
    clock.advanceSeconds(1.5);
    EXPECT_FALSE(hud.isVisible());
    EXPECT_FALSE(PasteHUD::canHideFromScreenShare());
}

} // namespace
} // namespace larkspan
