/*
 * Drives a ContentView through key presses, row choices and arriving entries, and checks what it
 * selects, previews, deletes, masks or hands on. A test builds a KeyPress with key(), passes it to
 * handleKey() and compares the returned outcome; entries the view gives away collect in the
 * fixture's chosen list, which tests clear where an earlier choice would count. What the view is
 * built with, such as extra services or a release note, has to be set before makeView(), so some
 * tests build the view a second time. The host's answer and its held modifiers can change under a
 * living view.
 */
#include "WindowFixture.h"

#include "pasting/PasteContext.h"
#include "pasting/PasteStats.h"
#include "tools/TextTransform.h"
#include "window/KeyPress.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace larkspan::test {
namespace {

using Outcome = WindowTypes::KeyOutcome;

// Five entries listed "e" to "a" (newest first), the window shown on them.
class KeysTest : public WindowTest {
protected:
    // The store is filled before the view is made, so the window opens on five rows with the first
    // one selected. Tests that need other entries or services add them and call makeView() again.
    KeysTest()
    {
        // The age counts seconds back from the clock and drops by one per entry: "a" is 10 seconds
        // old and "e" is 6. Newest first therefore gives e, d, c, b, a, and store->at(4) is "a".
        int age = 10;
        for (const char* text : {"a", "b", "c", "d", "e"})
            add(QString::fromLatin1(text), age--);
        makeView();
    }
    // An empty string stands for no selection. That stays unambiguous only while the compared
    // entries have text, so picture entries need a check by id instead.
    QString selected() const
    {
        return view->list()->selectedItem() ? view->list()->selectedItem()->text.toString() : QString();
    }
    // Gives the texts in the order they were chosen, which lets one comparison check the number of
    // choices as well as their content.
    QStringList chosenTexts() const
    {
        QStringList out;
        for (const ClipItem& item : chosen)
            out << item.text;
        return out;
    }
};

// The place of the key wins over the character it types: scan code 10 reads as 1 with Key_1 and
// with Key_Ampersand alike. Only with scan code 0 does Qt's key decide, as in the row where Key_7
// gives 7.
TEST(KeyPressTest, DigitsAreReadByPlaceOnTheKeyboard)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scanCode;
        // No value means the key is not a digit at all, which differs from the digit 0.
        std::optional<int> digit;
    };
    const QList<Case> cases{
        {"the digit row on a US layout", Qt::Key_1, Qt::ControlModifier, 10, 1},
        {"AZERTY: the key of 1 types an ampersand", Qt::Key_Ampersand, Qt::ControlModifier, 10, 1},
        {"AZERTY: the key of 9 types a cedilla", Qt::Key_Ccedilla, Qt::ControlModifier, 18, 9},
        {"the keypad with NumLock", Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, 89, 3},
        {"the keypad without NumLock", Qt::Key_End, Qt::ControlModifier | Qt::KeypadModifier, 87, 1},
        {"no scan code: Qt's key", Qt::Key_7, Qt::ControlModifier, 0, 7},
        {"a letter", Qt::Key_A, Qt::ControlModifier, 38, std::nullopt},
    };
    for (const Case& c : cases) {
        KeyPress press;
        press.key = c.key;
        press.modifiers = c.modifiers;
        press.nativeScanCode = c.scanCode;
        EXPECT_EQ(press.positionDigit(), c.digit) << c.name;
        // The two keypad rows carry KeypadModifier besides Ctrl and still have to pass: Qt sets
        // that flag for where the key sits, not for a modifier being held. Were it counted, Ctrl
        // with a keypad digit would choose nothing.
        EXPECT_TRUE(press.holdsExactly(Qt::ControlModifier)) << c.name;
    }
}

// Digit n chooses row n - 1: Ctrl+5 reaches index 4, "a", while Ctrl+6 finds no row and is left to
// others. The cases share one view, so they also rely on a choice not reordering the rows: "d" is
// still second after "e" was chosen.
TEST_F(KeysTest, CtrlDigitsChooseRowsWithExactModifiers)
{
    struct Case {
        const char* name;
        KeyPress press;
        // No value expects the key to be ignored and nothing to be chosen; the two go together, so
        // a key that does nothing here is also not swallowed.
        std::optional<QString> chosen;
    };
    const QList<Case> cases{
        {"Ctrl+1", key(Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), 10), QStringLiteral("e")},
        {"Ctrl+& on AZERTY", key(Qt::Key_Ampersand, Qt::ControlModifier, QStringLiteral("&"), 11), QStringLiteral("d")},
        {"keypad Ctrl+3", key(Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier, QStringLiteral("3"), 89),
         QStringLiteral("c")},
        {"Ctrl+5 with five rows", key(Qt::Key_5, Qt::ControlModifier, QString(), 14), QStringLiteral("a")},
        {"Ctrl+6 with five rows", key(Qt::Key_6, Qt::ControlModifier, QString(), 15), std::nullopt},
        {"Ctrl+0", key(Qt::Key_0, Qt::ControlModifier, QString(), 19), std::nullopt},
        {"Ctrl+Shift+1", key(Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, QString(), 10), std::nullopt},
        {"Ctrl+Alt+1", key(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, QString(), 10), std::nullopt},
        {"a plain 1 is typed", key(Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), 10), std::nullopt},
    };
    for (const Case& c : cases) {
        // Without this, the entry chosen by one case would still be in the list when the next one
        // compares it.
        chosen.clear();
        const Outcome outcome = view->handleKey(c.press);
        EXPECT_EQ(outcome, c.chosen ? Outcome::handled : Outcome::ignored) << c.name;
        EXPECT_EQ(chosenTexts(), c.chosen ? QStringList{*c.chosen} : QStringList()) << c.name;
    }
}

TEST_F(KeysTest, AltDigitsChooseSuggestions)
{
    // "a" is what the application in front usually gets.
    PasteStats stats;
    PasteContext front;
    RunningApp app;
    app.bundleID = QStringLiteral("org.gnome.TextEditor");
    front.update(app);
    // Three pastes of "a" into this application, 3, 2 and 1 minutes before now, recorded oldest
    // first. They are what makes "a" its one suggestion.
    for (int n = 3; n >= 1; --n)
        stats.record(store->at(4).id, *app.bundleID, clock.now().addSecs(-60 * n));
    // The view from the constructor was built without these two services, so the hook is set first
    // and the view then made anew.
    moreServices = [&](WindowServices& services) {
        services.pasteStats = &stats;
        services.context = &front;
    };
    makeView();
    // The rest depends on exactly one suggestion: with a second one, Alt+2 below would choose it
    // instead of being ignored.
    ASSERT_EQ(view->pasteSuggestions()->suggestions().size(), 1);
    chosen.clear();
    EXPECT_EQ(view->handleKey(key(Qt::Key_2, Qt::AltModifier, QString(), 11)), Outcome::ignored); // one suggestion
    EXPECT_EQ(view->handleKey(key(Qt::Key_4, Qt::AltModifier, QString(), 13)), Outcome::ignored); // out of range
    // Scan code 10 is the place of the 1, for which there is a suggestion, so it is the extra
    // Shift alone that makes the key ignored.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Exclam, Qt::AltModifier | Qt::ShiftModifier, QString(), 10)),
              Outcome::ignored);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(view->handleKey(key(Qt::Key_1, Qt::AltModifier, QString(), 10)), Outcome::handled);
    EXPECT_EQ(chosenTexts(), QStringList{"a"});
}

TEST_F(KeysTest, ArrowsMoveTheSelectionWithinTheList)
{
    EXPECT_EQ(selected(), QStringLiteral("e"));
    // At the top there is nowhere to go, yet the key counts as handled, so it is not passed on.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Up)), Outcome::handled);
    EXPECT_EQ(selected(), QStringLiteral("e"));
    // Four steps lead from "e" to "a"; the other three must stop there and neither wrap to the top
    // nor clear the selection.
    for (int i = 0; i < 7; ++i)
        view->handleKey(key(Qt::Key_Down));
    EXPECT_EQ(selected(), QStringLiteral("a"));
    // With no selection both directions select the first row.
    view->list()->setSelection(std::nullopt);
    view->list()->moveSelection(-1);
    EXPECT_EQ(selected(), QStringLiteral("e"));
    // An empty list takes the keys and moves nothing.
    view->query()->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(view->handleKey(key(Qt::Key_Down)), Outcome::handled);
    EXPECT_FALSE(view->list()->selection());
}

// A list that starts empty, or that nothing matches, selects the first row that arrives while the
// window shows, as a window opening on rows does: Return, Space and the menu keys act on it at once.
TEST_F(WindowTest, TheFirstRowToArriveInAnEmptyListIsSelected)
{
    // This test uses WindowTest directly because KeysTest would already have put five entries in
    // the store. Here the view opens on nothing, which selectedRow() reports as -1.
    makeView();
    EXPECT_EQ(list().selectedRow(), -1);
    insertText(QStringLiteral("first"));
    ASSERT_TRUE(list().selectedItem());
    EXPECT_EQ(list().selectedItem()->text, QStringLiteral("first"));
    insertText(QStringLiteral("second"));
    insertText(QStringLiteral("third"));
    // The selection is tied to the entry and not to a row number, so later arrivals cannot change
    // what Return would choose.
    EXPECT_EQ(list().selectedItem()->text, QStringLiteral("first")); // it stays on its entry
    EXPECT_EQ(view->handleKey(key(Qt::Key_Menu)), WindowTypes::KeyOutcome::openRowMenu);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Return)), WindowTypes::KeyOutcome::handled);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().text, QStringLiteral("first"));

    // A search that matched nothing takes the first match that arrives.
    query().setQuery(QStringLiteral("fig"));
    EXPECT_EQ(list().selectedRow(), -1);
    insertText(QStringLiteral("figs"));
    ASSERT_TRUE(list().selectedItem());
    EXPECT_EQ(list().selectedItem()->text, QStringLiteral("figs"));
    // Clearing the query removes the filter before the next part, which would otherwise not list
    // "later" at all and pass for the wrong reason.
    query().setQuery(QString());

    // A hidden window leaves it to its opening.
    store->clear();
    view->windowHidden();
    insertText(QStringLiteral("later"));
    EXPECT_EQ(list().selectedRow(), -1);
}

TEST_F(KeysTest, TheMenuKeysAskForTheSelectedRowsMenuOnTheHistoryTab)
{
    struct Case {
        const char* name;
        KeyPress press;
        Outcome outcome;
    };
    const QList<Case> cases{
        {"Shift+F10", key(Qt::Key_F10, Qt::ShiftModifier), Outcome::openRowMenu},
        {"the menu key", key(Qt::Key_Menu), Outcome::openRowMenu},
        {"F10 alone", key(Qt::Key_F10), Outcome::ignored},
        {"Ctrl+Shift+F10", key(Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier), Outcome::ignored},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->handleKey(c.press), c.outcome) << c.name;

    // Keys typed ahead are taken in turn: the menu is the row the arrows selected.
    view->handleKey(key(Qt::Key_Down));
    // Two steps from row 0 give row 2. The selection has to be up to date when each call returns,
    // as the caller opens the menu for whatever row is selected then.
    view->handleKey(key(Qt::Key_Down));
    EXPECT_EQ(view->handleKey(key(Qt::Key_F10, Qt::ShiftModifier)), Outcome::openRowMenu);
    EXPECT_EQ(view->list()->selectedRow(), 2);

    // No row listed: the key is taken and asks for nothing.
    view->query()->setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(view->handleKey(key(Qt::Key_F10, Qt::ShiftModifier)), Outcome::handled);
    // The rows are listed again, so the ignored keys below are due to the tab and the screen and
    // not to an empty list.
    view->query()->setQuery(QString());
    // The Snippets tab and the other screens keep the keys for themselves.
    view->route()->setTab(WindowTypes::Tab::snippets);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Menu)), Outcome::ignored);
    // Back on the history tab first, so that only the open help can account for the next ignored
    // key.
    view->route()->setTab(WindowTypes::Tab::history);
    view->route()->openHelp();
    EXPECT_EQ(view->handleKey(key(Qt::Key_F10, Qt::ShiftModifier)), Outcome::ignored);
}

TEST_F(KeysTest, CtrlDeleteDeletesOnlyWithAnEmptyQuery)
{
    // On the last row the selection moves up, elsewhere down.
    view->list()->setSelection(store->at(4).id);
    // Deleting "a" leaves no row below, so the selection goes to "b" above it. When "d" is deleted
    // further down, "c" moves into its place and is selected.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Backspace, Qt::ControlModifier)), Outcome::handled);
    EXPECT_EQ(texts(), (QStringList{"e", "d", "c", "b"}));
    EXPECT_EQ(selected(), QStringLiteral("b"));
    view->list()->setSelection(store->at(1).id);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Delete, Qt::ControlModifier)), Outcome::handled);
    EXPECT_EQ(texts(), (QStringList{"e", "c", "b"}));
    EXPECT_EQ(selected(), QStringLiteral("c"));

    // With text in the field the key deletes a word there.
    view->query()->setQuery(QStringLiteral("e"));
    // Ignored hands the key on to the search field. If the view took it here, editing a query
    // would delete history entries, which the unchanged count rules out.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Backspace, Qt::ControlModifier)), Outcome::ignored);
    EXPECT_EQ(store->count(), 3);

    // Deleting the only listed entry leaves no row selected.
    view->query()->setQuery(QString());
    view->query()->setCollectionFilter(std::nullopt);
    // These deletions go straight to the store, past the keys, and leave just the first entry for
    // the last check.
    while (store->count() > 1)
        store->deleteItem(store->at(1));
    view->list()->setSelection(store->at(0).id);
    view->handleKey(key(Qt::Key_Backspace, Qt::ControlModifier));
    EXPECT_EQ(store->count(), 0);
    EXPECT_FALSE(view->list()->selectedItem());
}

TEST_F(KeysTest, ReturnSpaceAndEscape)
{
    EXPECT_EQ(view->handleKey(key(Qt::Key_Return)), Outcome::handled);
    EXPECT_EQ(chosenTexts(), QStringList{"e"});

    // Space previews with an empty query and is typed otherwise.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "))), Outcome::handled);
    EXPECT_TRUE(view->preview()->isPreviewing());
    // Escape goes back from the preview first, then closes the popover.
    QSignalSpy closing(view.get(), &ContentView::closeRequested);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Escape)), Outcome::handled);
    EXPECT_FALSE(view->preview()->isPreviewing());
    EXPECT_EQ(view->handleKey(key(Qt::Key_Escape)), Outcome::closeWindow);
    EXPECT_EQ(closing.size(), 1);

    view->query()->setQuery(QStringLiteral("a"));
    EXPECT_EQ(view->handleKey(key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "))), Outcome::ignored);
    view->query()->setQuery(QString());
    view->list()->setSelection(std::nullopt);
    // The query is empty here, but with no row selected there is nothing to preview, so Space is
    // left to the field.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "))), Outcome::ignored);

    // Escape on the help or the settings leaves that screen only.
    view->route()->openHelp();
    EXPECT_EQ(view->handleKey(key(Qt::Key_Escape)), Outcome::handled);
    EXPECT_EQ(view->route()->screen(), WindowTypes::Screen::main);
    view->handleKey(key(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_EQ(view->route()->screen(), WindowTypes::Screen::settings);
    EXPECT_EQ(view->handleKey(key(Qt::Key_Escape)), Outcome::handled);
    // Still the one request from before: neither Escape on the help nor the one on the settings
    // asked to close.
    EXPECT_EQ(closing.size(), 1);

    // On the Snippets tab Return does nothing and the arrows still move the history's selection.
    view->route()->setTab(WindowTypes::Tab::snippets);
    chosen.clear();
    // Return is taken although it chooses nothing, whereas Ctrl+1 below is ignored on this tab.
    EXPECT_EQ(view->handleKey(key(Qt::Key_Return)), Outcome::handled);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(view->handleKey(key(Qt::Key_Down)), Outcome::handled);
    EXPECT_EQ(view->handleKey(key(Qt::Key_1, Qt::ControlModifier, QString(), 10)), Outcome::ignored);
}

TEST_F(KeysTest, ReturnAcknowledgesTheReleaseNoteWhenTheQueryIsEmpty)
{
    // The note has to be there before the view is made. The first Return is then used up by
    // acknowledging it, and only the second one chooses the selected entry.
    releaseNote = ReleaseNote{QStringLiteral("New"), {}};
    makeView();
    EXPECT_EQ(view->handleKey(key(Qt::Key_Return)), Outcome::handled);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("1.4.0"));
    EXPECT_EQ(view->handleKey(key(Qt::Key_Return)), Outcome::handled);
    EXPECT_EQ(chosenTexts(), QStringList{"e"});
}

TEST_F(KeysTest, ChoosingShowsItsOwnConfirmationOnlyWhenTheCoreDidNot)
{
    struct Case {
        const char* name;
        // The host's reply to a choice: false means the entry was only copied, true that it was
        // pasted, no value that nobody took it. Only false leaves the view to confirm, because
        // after a paste the result already shows and without a taker there is nothing to report.
        std::optional<bool> coreAnswer;
        bool confirmed;
    };
    for (const Case& c : QList<Case>{
             {"copied only", false, true}, {"pasted by the core", true, false}, {"no core", std::nullopt, false}}) {
        host.takes = c.coreAnswer;
        // A fresh view for each case, so that a mark left by the case before cannot be mistaken
        // for a new one.
        makeView();
        view->list()->chooseRow(1);
        EXPECT_EQ(view->list()->copiedID().has_value(), c.confirmed) << c.name;
        EXPECT_EQ(view->list()->selectedItem()->text, QStringLiteral("d")) << c.name;
    }
}

TEST_F(KeysTest, TheConfirmationGoesAfterItsOwnTime)
{
    // Row 0 is chosen at 0 and row 1 at 600. At 1200 the second mark is 600 old and stays; at 1800
    // it is 1200 old and gone. A wait that ends must therefore check that the mark is still its
    // own before clearing it, or the second would vanish early.
    view->list()->chooseRow(0); // A
    clock.advance(Clock::Duration(600));
    view->list()->chooseRow(1); // B
    clock.advance(Clock::Duration(600));
    // A's wait ended and found B's mark: it stays.
    EXPECT_EQ(view->list()->copiedID(), store->at(1).id);
    clock.advance(Clock::Duration(600));
    EXPECT_FALSE(view->list()->copiedID());
}

TEST_F(KeysTest, TheLabelSaysWhenThePasteStackTakesTheEntry)
{
    // The label depends on whether the stack is active at the moment of the choice, so switching
    // it off changes the text for the next choice and needs no new view.
    pasteStack.setIsActive(true);
    view->list()->chooseRow(0);
    EXPECT_EQ(view->list()->copiedLabel(), QStringLiteral("Added to stack"));
    pasteStack.setIsActive(false);
    view->list()->chooseRow(0);
    EXPECT_EQ(view->list()->copiedLabel(), QStringLiteral("Copied"));
    // Without a paste road nothing is confirmed.
    pasteStack.setIsActive(true);
    host.takes = std::nullopt;
    view->list()->chooseRow(1);
    // Compares ids instead of expecting no mark at all, since the clock has not moved and the mark
    // of row 0 may still be standing.
    EXPECT_NE(view->list()->copiedID(), store->at(1).id);
}

// A transformed paste says what became of it, not what the last plain choice said.
TEST_F(KeysTest, ATransformedChoiceSetsItsOwnLabel)
{
    pasteStack.setIsActive(true);
    view->list()->chooseRow(0);
    EXPECT_EQ(view->list()->copiedLabel(), QStringLiteral("Added to stack"));
    pasteStack.setIsActive(false);
    // The stack is off by now. A transformed choice that left the label alone would still show
    // "Added to stack" from the line before.
    view->list()->chooseTransformed(store->at(0), TextTransform::upper);
    EXPECT_EQ(view->list()->copiedLabel(), QStringLiteral("Copied"));
}

TEST_F(KeysTest, AltMasksPrivateDetailsAndMarksPictures)
{
    const ClipItem mail = add(QStringLiteral("write to jane.doe@example.com today"));
    const ClipItem plain = add(QStringLiteral("nothing private here"));
    // A picture entry has no text to search for private details, so it takes another path: the
    // forceNext signal in place of a masked copy.
    const ClipItem picture = add(QString(), 0, [](ClipItem& i) { i.setImageHash(QStringLiteral("ab12")); });
    makeView();
    QSignalSpy masked(&safePaste, &SafePasteEvents::masked);
    QSignalSpy forced(&safePaste, &SafePasteEvents::forceNext);
    host.modifiers = Qt::AltModifier | Qt::ShiftModifier; // other modifiers may be held too

    view->list()->choose(mail);
    ASSERT_EQ(chosen.size(), 1);
    // What is pasted is a separate entry with the masked text and an id of its own. The signal
    // carries the original text and the mark goes on the original's row, so the list shows the
    // entry the user picked.
    EXPECT_NE(chosen[0].id, mail.id);
    EXPECT_FALSE(chosen[0].text.contains(QStringLiteral("jane.doe@example.com")));
    ASSERT_EQ(masked.size(), 1);
    EXPECT_EQ(masked[0][0].toString(), mail.text);
    EXPECT_EQ(view->list()->copiedID(), mail.id);

    view->list()->choose(plain);
    // With nothing private in it, the entry itself is handed on even though Alt is held, and no
    // forceNext is sent for it: the count below is 1 from the picture alone.
    EXPECT_EQ(chosen.last().id, plain.id);
    view->list()->choose(picture);
    EXPECT_EQ(forced.size(), 1);
    EXPECT_EQ(chosen.last().id, picture.id);

    // Without Alt nothing is masked.
    host.modifiers = Qt::NoModifier;
    // choose() gets no modifiers here, so it goes by those the host reports, and changing
    // host.modifiers alone switches masking off.
    view->list()->choose(mail);
    EXPECT_EQ(chosen.last().id, mail.id);
    EXPECT_EQ(masked.size(), 1);
}

// The key press or click that makes the choice decides masking, never the keys held by the time the
// choice is handled: a quick Alt+Return has let Alt go by then, and a held Alt may belong to the
// next press.
TEST_F(KeysTest, TheChoosingEventsModifiersDecideMaskingNotTheKeysHeldAfter)
{
    const QString twoMails = QStringLiteral("mail jane.doe@example.com and joe.roe@example.org");
    const ClipItem mail = add(twoMails);
    // The entry with the addresses is the one suggestion for the application in front, and the
    // first row.
    PasteStats stats;
    PasteContext front;
    RunningApp app;
    app.bundleID = QStringLiteral("org.gnome.TextEditor");
    front.update(app);
    // The same entry has to be both the suggestion and row 0, so that Alt+1, Ctrl+1, Return and a
    // click all lead to it and can share one set of checks.
    for (int n = 3; n >= 1; --n)
        stats.record(mail.id, *app.bundleID, clock.now().addSecs(-60 * n));
    moreServices = [&](WindowServices& services) {
        services.pasteStats = &stats;
        services.context = &front;
    };
    makeView();
    ASSERT_EQ(view->pasteSuggestions()->suggestions().size(), 1);
    ASSERT_EQ(view->list()->shownAt(0)->id, mail.id);

    struct Case {
        const char* name;
        // In each row this is the opposite of what the event says: Alt where no masking is
        // expected, none where it is. Code that asked the host instead of the event would fail all
        // the cases.
        Qt::KeyboardModifiers heldAfter; // what the keyboard holds when the choice is handled
        std::function<void()> choose;
        bool masked;
    };
    const QList<Case> cases{
        {"a quick Alt+Return", Qt::NoModifier,
         [&] { view->handleKey(key(Qt::Key_Return, Qt::AltModifier, QString(), 36)); }, true},
        {"Alt+Enter on the keypad", Qt::NoModifier,
         [&] { view->handleKey(key(Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier, QString(), 104)); }, true},
        {"Return, Alt pressed right after", Qt::AltModifier,
         [&] { view->handleKey(key(Qt::Key_Return, Qt::NoModifier, QString(), 36)); }, false},
        {"a quick Alt+1", Qt::NoModifier, [&] { view->handleKey(key(Qt::Key_1, Qt::AltModifier, QString(), 10)); },
         true},
        {"Ctrl+1, Alt pressed right after", Qt::AltModifier,
         [&] { view->handleKey(key(Qt::Key_1, Qt::ControlModifier, QStringLiteral("1"), 10)); }, false},
        {"a click with Alt", Qt::NoModifier, [&] { view->list()->chooseRow(0, Qt::AltModifier); }, true},
        {"a click with Alt and Shift", Qt::NoModifier,
         [&] { view->list()->chooseRow(0, Qt::AltModifier | Qt::ShiftModifier); }, true},
        {"a plain click, Alt pressed right after", Qt::AltModifier, [&] { view->list()->chooseRow(0, Qt::NoModifier); },
         false},
    };
    for (const Case& c : cases) {
        chosen.clear();
        // Return acts on the selected row, so the selection is put back on the entry before each
        // case and does not depend on what the last choice did.
        view->list()->setSelection(mail.id);
        host.modifiers = c.heldAfter;
        c.choose();
        ASSERT_EQ(chosen.size(), 1) << c.name;
        const QString pasted = chosen.first().text;
        if (c.masked) {
            EXPECT_FALSE(pasted.contains(QStringLiteral("jane.doe@example.com"))) << c.name;
            // Both addresses have to go; masking that stopped after the first would pass the check
            // above and fail here.
            EXPECT_FALSE(pasted.contains(QStringLiteral("joe.roe@example.org"))) << c.name;
            EXPECT_TRUE(pasted.contains(QStringLiteral("[EMAIL_"))) << c.name;
        } else {
            EXPECT_EQ(chosen.first().id, mail.id) << c.name;
            EXPECT_EQ(pasted, twoMails) << c.name;
        }
    }
}

TEST_F(KeysTest, IgnoringAnApplicationNeedsBothItsNames)
{
    const ClipItem both = add(QStringLiteral("x"), 0, [](ClipItem& i) {
        i.setSourceApp(QStringLiteral("Notes"));
        i.setSourceBundleID(QStringLiteral("org.notes"));
    });
    const ClipItem nameOnly = add(QStringLiteral("y"), 0, [](ClipItem& i) { i.setSourceApp(QStringLiteral("Notes")); });
    makeView();
    // The ignore list maps the bundle id to the name, so an entry that has only a name offers no
    // key to store it under.
    EXPECT_FALSE(view->list()->canIgnoreApp(nameOnly));
    // Compared with a copy taken before and not with an empty map, so the check holds whatever the
    // settings start with.
    const QMap<QString, QString> before = settings.ignoredApps();
    view->list()->ignoreApp(nameOnly);
    EXPECT_EQ(settings.ignoredApps(), before);
    view->list()->ignoreApp(both);
    EXPECT_EQ(settings.ignoredApps().value(QStringLiteral("org.notes")), QStringLiteral("Notes"));
    EXPECT_TRUE(store->item(both.id)); // the entry stays
}

} // namespace
} // namespace larkspan::test
