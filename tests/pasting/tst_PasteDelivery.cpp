// How a paste reaches the window in front: the key each kind of program takes, and the PRIMARY
// selection lent to terminals that have no key for the clipboard, given back afterwards.
#include "pasting/PasteDelivery.h"

#include "fakes/FakePrimarySelection.h"
#include "privacy/TerminalEmulators.h"
#include "PipelineFixture.h"
#include "privacy/PasteGuard.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;
using Held = PrimarySelection::Held;

namespace {

Pasteboard::Item textItem(const QString& text)
{
    return {{PasteboardType::plainText, text.toUtf8()}};
}

class PasteDeliveryTest : public ::testing::Test {
protected:
    // Pastes `text` into `destination`; counts the calls of the fetched callback.
    bool paste(const QString& destination, const QString& text)
    {
        return delivery.paste(destination, textItem(text), {}, [this] { ++fetchedCalls; });
    }

    ManualClock clock;
    FakeKeySender keys;
    FakePrimarySelection primary;
    PasteDelivery delivery{keys, &primary, clock};
    int fetchedCalls = 0;
};

} // namespace

TEST_F(PasteDeliveryTest, EachProgramGetsTheKeyThatPastesInIt)
{
    struct Case {
        std::optional<QString> destination;
        QString key; // the key sent at once; empty: none before PRIMARY is fetched
        bool throughPrimary;
    };
    const QList<Case> cases{
        {std::nullopt, u"ctrl+v"_s, false},
        {u"org.gnome.TextEditor"_s, u"ctrl+v"_s, false},
        {u"org.gnome.Terminal"_s, u"ctrl+shift+v"_s, false},
        {u"lxterminal"_s, u"ctrl+shift+v"_s, false},
        {u"st-256color"_s, u"ctrl+shift+v"_s, false},
        {u"org.kde.konsole"_s, u"ctrl+shift+v"_s, false},
        {u"kitty"_s, u"ctrl+shift+v"_s, false},
        {u"xterm"_s, u"shift+insert"_s, true},
        {u"debian-xterm"_s, u"shift+insert"_s, true},
        {u"uxterm"_s, u"shift+insert"_s, true},
        {u"debian-uxterm.desktop"_s, u"shift+insert"_s, true},
        {u"urxvt"_s, u"shift+insert"_s, true},
        {u"rxvt-unicode"_s, u"shift+insert"_s, true},
        {u"rxvt"_s, u"shift+insert"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination.value_or(u"<none>"_s).toStdString());
        keys.events.clear();
        EXPECT_EQ(PasteDelivery::throughPrimary(c.destination), c.throughPrimary);
        EXPECT_EQ(delivery.paste(c.destination, textItem(u"text"_s)), !c.throughPrimary);
        EXPECT_EQ(keys.events, QStringList{c.key});
        // Every terminal of the table is a terminal to the paste guard.
        EXPECT_EQ(PasteGuard::terminalApps().contains(c.destination),
                  TerminalEmulators::pasteKeyOf(c.destination).has_value());
        primary.fetch();
        clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
        EXPECT_FALSE(delivery.isLending());
    }
}

TEST_F(PasteDeliveryTest, WhatPrimaryHeldComesBackOnceTheTerminalHasTheText)
{
    struct Case {
        const char* name;
        Held before;
        std::optional<QString> after; // the text offered again; none: PRIMARY given up
    };
    const QList<Case> cases{
        {"another program's selected text is offered again",
         {Held::Kind::text, u"selected words"_s},
         u"selected words"_s},
        {"an empty selection is left empty", {}, std::nullopt},
        {"what cannot be put back (a password manager's, unread) is not replaced by the paste",
         {Held::Kind::other, {}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        primary = FakePrimarySelection{};
        primary.held = c.before;
        keys.events.clear();
        fetchedCalls = 0;

        EXPECT_FALSE(paste(u"xterm"_s, u"écho \"$HOME\"\tok"_s));
        EXPECT_EQ(keys.events, QStringList{u"shift+insert"_s});
        EXPECT_EQ(primary.text(), u"écho \"$HOME\"\tok"_s);
        // The terminal asks for the text: a moment later it is back as it was.
        primary.fetch();
        clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs - 1));
        EXPECT_EQ(primary.text(), u"écho \"$HOME\"\tok"_s);
        EXPECT_EQ(fetchedCalls, 0);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(fetchedCalls, 1);
        EXPECT_EQ(primary.holdsOffer(), c.after.has_value());
        if (c.after)
            EXPECT_EQ(primary.text(), *c.after);
        else
            EXPECT_EQ(primary.withdrawals, 1);
        EXPECT_EQ(primary.reads, 1);
        EXPECT_FALSE(delivery.isLending());
        clock.advance(std::chrono::milliseconds(PasteDelivery::fetchLimitMs));
        EXPECT_EQ(fetchedCalls, 1);
        EXPECT_EQ(keys.events.size(), 1);
    }
}

TEST_F(PasteDeliveryTest, ATerminalThatNeverAsksStillGetsPrimaryBack)
{
    primary.held = Held{Held::Kind::text, u"mine"_s};
    paste(u"xterm"_s, u"secret"_s);
    clock.advance(std::chrono::milliseconds(PasteDelivery::fetchLimitMs - 1));
    EXPECT_EQ(primary.text(), u"secret"_s);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(primary.text(), u"mine"_s);
    EXPECT_EQ(fetchedCalls, 1);
    // A late request meets the old content, and ends nothing more.
    primary.fetch();
    clock.advance(std::chrono::milliseconds(PasteDelivery::fetchLimitMs));
    EXPECT_EQ(primary.text(), u"mine"_s);
    EXPECT_EQ(fetchedCalls, 1);
}

TEST_F(PasteDeliveryTest, ASelectionMadeMeanwhileStays)
{
    primary.held = Held{Held::Kind::text, u"old"_s};
    paste(u"urxvt"_s, u"pasted"_s);
    primary.fetch();
    primary.takenByOther(u"selected since"_s);
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
    EXPECT_FALSE(primary.holdsOffer());
    EXPECT_EQ(primary.held.text, u"selected since"_s);
    EXPECT_EQ(primary.offers.size(), 1);
    EXPECT_EQ(primary.withdrawals, 0);
}

TEST_F(PasteDeliveryTest, PastesInARowTakeTurnsAndTheFirstContentComesBack)
{
    primary.held = Held{Held::Kind::text, u"before"_s};
    primary.answerLater = true;
    paste(u"xterm"_s, u"one"_s);
    paste(u"xterm"_s, u"two"_s);
    // Nothing is offered, nor any key sent, before the old content is in hand.
    EXPECT_TRUE(primary.offers.isEmpty());
    EXPECT_TRUE(keys.events.isEmpty());
    primary.answerRead();
    EXPECT_EQ(primary.text(), u"one"_s);
    EXPECT_EQ(keys.events, QStringList{u"shift+insert"_s});
    primary.fetch();
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
    EXPECT_EQ(primary.text(), u"two"_s);
    EXPECT_EQ(keys.events.size(), 2);
    primary.fetch();
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
    EXPECT_EQ(primary.text(), u"before"_s);
    EXPECT_EQ(primary.reads, 1);
    EXPECT_EQ(fetchedCalls, 2);
    EXPECT_EQ(primary.offers.size(), 3);
}

TEST_F(PasteDeliveryTest, NothingToOfferRingsTheBellAndSendsNoKey)
{
    // No text on the clipboard (a picture), no PRIMARY to lend, or PRIMARY refused.
    EXPECT_FALSE(delivery.paste(u"xterm"_s, std::nullopt, {}, [this] { ++fetchedCalls; }));
    PasteDelivery without(keys, nullptr, clock);
    EXPECT_FALSE(without.paste(u"xterm"_s, textItem(u"x"_s), {}, [this] { ++fetchedCalls; }));
    primary.refuseOffers = true;
    paste(u"xterm"_s, u"x"_s);
    EXPECT_EQ(keys.events, QStringList({u"beep"_s, u"beep"_s, u"beep"_s}));
    EXPECT_EQ(fetchedCalls, 3);
    EXPECT_FALSE(delivery.isLending());
}

// The moment the terminal asks for the text is told at once (keys typed on after the paste wait
// for it), its having taken it afterFetchMs later; a terminal that never asks is given up on at the
// limit, both told then; nothing offered tells both at once.
TEST_F(PasteDeliveryTest, TheTerminalAskingIsToldAtOnce)
{
    int asked = 0;
    auto pasteTelling = [&](PasteDelivery& into, const std::optional<Pasteboard::Item>& offer) {
        return into.paste(
            u"xterm"_s, offer, {}, [this] { ++fetchedCalls; }, [&] { ++asked; });
    };
    pasteTelling(delivery, textItem(u"one"_s));
    EXPECT_EQ(asked, 0);
    primary.fetch();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fetchedCalls, 0);
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
    EXPECT_EQ(fetchedCalls, 1);
    EXPECT_EQ(asked, 1);

    pasteTelling(delivery, textItem(u"two"_s));
    clock.advance(std::chrono::milliseconds(PasteDelivery::fetchLimitMs));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(fetchedCalls, 2);

    pasteTelling(delivery, std::nullopt);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(fetchedCalls, 3);
}

TEST_F(PasteDeliveryTest, TheOfferCarriesTheClipboardsMarkers)
{
    FakePasteboard board;
    EXPECT_EQ(PasteDelivery::offerFrom(board), std::nullopt);
    board.writeItems({{{PasteboardType::plainText, "hunter2"}, {u"x-kde-passwordManagerHint"_s, "secret"}}});
    const std::optional<Pasteboard::Item> offer = PasteDelivery::offerFrom(board);
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer,
              (Pasteboard::Item{{PasteboardType::plainText, "hunter2"}, {u"x-kde-passwordManagerHint"_s, "secret"}}));
}

// The paste road into an xterm: the window's choice and quick paste lend PRIMARY the text they put on
// the clipboard, and send Shift+Insert where Ctrl+Shift+V would type ^V.
class PipelinePrimaryTest : public PipelineTest {
protected:
    PipelinePrimaryTest() { makePipeline(nullptr, &delivery); }

    FakePrimarySelection primary;
    PasteDelivery delivery{keys, &primary, clock};
};

TEST_F(PipelinePrimaryTest, ChosenAndQuickPastedEntriesReachAnXterm)
{
    settings.setPasteGuard(false);
    openOver(u"debian-xterm"_s, u"XTerm"_s);
    EXPECT_EQ(pipeline->select(textEntry(u"ls -la ~/Downloads"_s)), SelectOutcome::pasted);
    clock.advance(std::chrono::milliseconds(PastePipeline::pasteDelayMs));
    EXPECT_EQ(keys.events, QStringList{u"shift+insert"_s});
    EXPECT_EQ(primary.text(), u"ls -la ~/Downloads"_s);
    EXPECT_EQ(board(), u"ls -la ~/Downloads"_s); // the clipboard holds the entry as after any paste
    primary.fetch();
    clock.advance(std::chrono::milliseconds(PasteDelivery::afterFetchMs));
    EXPECT_FALSE(primary.holdsOffer());

    store.insert(textEntry(u"git status"_s));
    apps.front = app(u"urxvt"_s, u"URxvt"_s);
    keys.events.clear();
    pipeline->quickPaste(1);
    clock.advance(std::chrono::milliseconds(PastePipeline::quickPasteDelayMs));
    EXPECT_EQ(keys.events, QStringList{u"shift+insert"_s});
    EXPECT_EQ(primary.text(), u"git status"_s);
}
