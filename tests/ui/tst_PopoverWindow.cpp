// The popover's window over a real window state, offscreen: where it opens, the focus, typing,
// choosing, Escape, a click elsewhere, and a look at each screen (popover-*.png in the build
// folder, at the scale the process runs at; the 2× pictures come from a second run of this
// program with QT_SCALE_FACTOR=2).
#include "PopoverFixture.h"
#include "demo/DemoData.h"
#include "privacy/PlaceholderMap.h"
#include "window/ClipRow.h"

#include <QQmlComponent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QQmlEngine>

#include <algorithm>
#include <memory>

namespace larkspan::test {
namespace {

class PopoverWindowTest : public PopoverTest {
protected:
    PopoverWindowTest() { settingsScreen = true; }

    void open(const QRect& trayIcon = QRect(700, 0, 24, 24))
    {
        anchors.tray = trayIcon;
        openPopover();
    }

    void adjustServices(WindowServices& services) override
    {
        services.appVersion = QStringLiteral("1.4.0");
        desktop.releaseNotes = [this](const std::optional<QString>& seen, const QString& current, bool) {
            return seen == current ? std::nullopt : releaseNote;
        };
        desktop.capturesScreen = true;
        services.placeholders = &maskedDetails;
    }

    // Rows of every kind: text, link, picture, secret, pinned with a note.
    void addKinds()
    {
        if (!store)
            makeStore();
        insertText(QStringLiteral("Earlier meeting notes: agenda, budget and the next steps"), 9 * 24 * 3600);
        ClipItem pinned =
            textEntry(QStringLiteral("for (auto& item : items) { render(item); }"), clock.now().addSecs(-26 * 3600));
        pinned.pinned = true;
        pinned.setNote(QStringLiteral("the render loop"));
        store->insert(pinned);
        ClipItem picture = textEntry(QStringLiteral("Screenshot 2026-03-02"), clock.now().addSecs(-3600));
        picture.setImageHash(QStringLiteral("0a1b"));
        store->insert(picture);
        ClipItem secret = textEntry(QStringLiteral("hunter2-hunter2"), clock.now().addSecs(-600));
        secret.setSensitiveReason(QStringLiteral("Password"));
        store->insert(secret);
        insertText(QStringLiteral("https://example.org/releases/larkspan"), 120);
        insertText(QStringLiteral("alpha entry, the latest copy\nwith a second line"), 10);
    }

    void addEntries()
    {
        if (!store)
            makeStore();
        insertText(QStringLiteral("Earlier meeting notes: agenda, budget and the next steps"), 9 * 24 * 3600);
        insertText(QStringLiteral("https://example.org/releases/larkspan"), 26 * 3600);
        insertText(QStringLiteral("beta entry to paste"), 600);
        insertText(QStringLiteral("<b>not bold</b> <img src=http://example.invalid/x.png>"), 120);
        insertText(QStringLiteral("alpha entry, the latest copy\nwith a second line"), 10);
    }

    const QPoint pointer{400, 300}; // where the anchors put the pointer
    std::optional<ReleaseNote> releaseNote;
    PlaceholderMap maskedDetails{PlaceholderMap::defaultLifetime, clock}; // Safe Paste's placeholders
};

TEST_F(PopoverWindowTest, OpensUnderTheTrayIconWithTheSearchFieldFocused)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(popover->width(), 360);
    EXPECT_TRUE(popover->flags() & Qt::Tool);
    EXPECT_TRUE(popover->flags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(popover->flags() & Qt::WindowStaysOnTopHint);
    const QRect area = popover->screen()->availableGeometry();
    EXPECT_EQ(popover->position(), PopoverController::placement(QRect(700, 0, 24, 24), popover->size(), area));
    if (popover->height() <= area.height()) {
        EXPECT_TRUE(area.contains(popover->geometry()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isActive(); }));
    QQuickItem* field = find(popover, "searchField");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }));
    EXPECT_TRUE(view->searchFocused());
    EXPECT_TRUE(shows(popover, "historyList"));
    EXPECT_FALSE(shows(popover, "emptyState"));
    EXPECT_EQ(find(popover, "savedCount")->property("text").toString(), QStringLiteral("5 saved"));
    // The header is laid out at the first showing: the count, then the help and settings buttons,
    // left to right after it, none over the logo.
    QQuickItem* count = find(popover, "savedCount");
    QQuickItem* help = find(popover, "helpButton");
    QQuickItem* settingsButton = find(popover, "settingsButton");
    ASSERT_TRUE(count && help && settingsButton);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(settingsButton->isVisible());
    EXPECT_GT(help->x(), count->x() + count->width() - 1);
    EXPECT_GT(settingsButton->x(), help->x() + help->width() - 1);
    shoot(QStringLiteral("list"));

    // A sentence for a screen reader becomes the window's accessible description.
    host->announce(QStringLiteral("3 results."));
    EXPECT_EQ(find(popover, "keys")->property("announcementShown").toString(), QStringLiteral("3 results."));

    // Without a place on the tray it opens at the pointer, on the screen that holds it.
    controller.close();
    EXPECT_FALSE(popover->isVisible());
    controller.toggle(true);
    EXPECT_EQ(host->anchor(), QRect(pointer, QSize(0, 0)));
    EXPECT_EQ(popover->position(), PopoverController::placement(host->anchor(), popover->size(), area));
}

TEST_F(PopoverWindowTest, TypingFiltersReturnChoosesAndEscapeCloses)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    typeText(popover, QStringLiteral("beta"));
    EXPECT_EQ(view->query()->query(), QStringLiteral("beta"));
    EXPECT_EQ(view->list()->count(), 1);
    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().text, QStringLiteral("beta entry to paste"));

    // The clear button empties the query; arrows move the selection.
    QTest::keyClick(popover, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(popover, Qt::Key_Backspace);
    EXPECT_TRUE(view->query()->query().isEmpty());
    EXPECT_EQ(view->list()->selectedRow(), 0);
    QTest::keyClick(popover, Qt::Key_Down);
    EXPECT_EQ(view->list()->selectedRow(), 1);

    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
    EXPECT_FALSE(controller.isShown());
    // Closing keeps the query and filters for the next opening.
    controller.toggle(false);
    EXPECT_TRUE(popover->isVisible());
}

// The list's current row is the window's selection after every keystroke: also when rows arrive
// before the selected one (a search narrowed to a later entry, then cleared) and the selection's
// position is the number it was, though the view moved its current row along with the entry.
TEST_F(PopoverWindowTest, TheListsCurrentRowIsTheSelectionAfterEveryKeystroke)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    QQuickItem* list = find(popover, "historyList");
    ASSERT_NE(list, nullptr);
    const auto currentEntry = [&] {
        const auto* current = list->property("currentItem").value<QQuickItem*>();
        return current ? current->property("entryId").toString() : QString();
    };
    for (const QString& query : {QStringLiteral("beta"), QString(), QStringLiteral("not"), QStringLiteral("n"),
                                 QString(), QStringLiteral("entry")}) {
        SCOPED_TRACE(query.toStdString());
        QTest::keyClick(popover, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(popover, Qt::Key_Backspace);
        typeText(popover, query);
        ASSERT_EQ(view->query()->query(), query);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->query()->searching(); }));
        QTest::qWait(50);
        EXPECT_EQ(view->list()->selectedRow(), 0);
        EXPECT_EQ(list->property("currentIndex").toInt(), view->list()->selectedRow());
        EXPECT_EQ(currentEntry(), view->list()->selectionText());
    }
}

// Escape leaves the settings or the help first; only the main content closes the popover.
TEST_F(PopoverWindowTest, EscapeGoesBackBeforeItCloses)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    view->route()->openSettings();
    EXPECT_FALSE(shows(popover, "mainContent"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(view->route()->showSettings());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(shows(popover, "mainContent"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(popover->isVisible());
}

// Another program taking the focus closes the popover, except while the settings screen pins it;
// a window of this program taking it (a question the paste road asks) closes nothing.
TEST_F(PopoverWindowTest, AClickElsewhereClosesUnlessPinned)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isActive(); }));
    QQuickWindow question;
    question.resize(100, 100);
    question.show();
    question.requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return question.isActive(); }));
    QTest::qWait(50);
    EXPECT_TRUE(popover->isVisible());
    question.hide();

    view->route()->openSettings();
    EXPECT_FALSE(controller.isTransient());
    controller.windowDeactivated();
    EXPECT_TRUE(popover->isVisible());

    popover->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popover->isActive(); }));
    QTest::keyClick(popover, Qt::Key_Escape); // back from the settings
    EXPECT_TRUE(controller.isTransient());
    controller.windowDeactivated();
    EXPECT_FALSE(popover->isVisible());
}

TEST_F(PopoverWindowTest, EmptyHistoryShowsTheEmptyState)
{
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(shows(popover, "emptyState"));
    EXPECT_FALSE(shows(popover, "historyList"));
    EXPECT_EQ(
        find(popover, "emptyState")->findChild<QQuickItem*>(QStringLiteral("emptyTitle"))->property("text").toString(),
        QStringLiteral("Nothing copied yet"));
    EXPECT_EQ(find(popover, "savedCount")->property("text").toString(), QStringLiteral("0 saved"));
    shoot(QStringLiteral("empty"));

    typeText(popover, QStringLiteral("nothing like it"));
    EXPECT_EQ(
        find(popover, "emptyState")->findChild<QQuickItem*>(QStringLiteral("emptyTitle"))->property("text").toString(),
        QStringLiteral("No matches"));
    shoot(QStringLiteral("no-matches"));
}

TEST_F(PopoverWindowTest, NoticesShowUnderTheHeader)
{
    // A history file that cannot be read, and a release note for this version.
    QDir().mkpath(folder);
    QFile damaged(historyPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ this is not a history");
    damaged.close();
    makeStore();
    ASSERT_TRUE(store->loadProblem().has_value());
    addEntries();
    settings.setWhatsNewSeen(QStringLiteral("1.3.0"));
    releaseNote = ReleaseNote{QStringLiteral("New in Larkspan 1.4"),
                              {QStringLiteral("The history opens in a window of its own."),
                               QStringLiteral("Type to filter, Return to paste.")}};
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(shows(popover, "storageNotice"));
    EXPECT_TRUE(shows(popover, "whatsNewCard"));
    EXPECT_FALSE(shows(popover, "accessNotice"));
    EXPECT_FALSE(shows(popover, "meaningNotice"));
    shoot(QStringLiteral("notices"));

    // Return on an empty query is the card's "Got it".
    QTest::keyClick(popover, Qt::Key_Return);
    EXPECT_EQ(settings.whatsNewSeen(), QStringLiteral("1.4.0"));
    EXPECT_FALSE(shows(popover, "whatsNewCard"));
    EXPECT_TRUE(chosen.isEmpty());
}

// Every kind of row, the preview and Escape back from it, the help, the lock screen and the
// Snippets tab, each drawn.
TEST_F(PopoverWindowTest, RowsPreviewHelpLockAndSnippetsShowInTheirPlaces)
{
    addKinds();
    open();
    QQuickWindow* popover = window();
    EXPECT_TRUE(shows(popover, "historyList"));
    EXPECT_TRUE(shows(popover, "helpButton"));
    shoot(QStringLiteral("rows"));

    // The preview takes the list's place; Escape goes back to the list, not out of the window.
    view->list()->previewRow(0);
    EXPECT_TRUE(view->preview()->isPreviewing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(popover, "previewPane"); }));
    EXPECT_FALSE(shows(popover, "historyList"));
    EXPECT_EQ(view->preview()->pane()->text(), QStringLiteral("alpha entry, the latest copy\nwith a second line"));
    shoot(QStringLiteral("preview"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(view->preview()->isPreviewing());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(shows(popover, "historyList"));

    // Two ticked entries: the combine bar, and Compare opens the compare view.
    view->list()->toggleBasketRow(0);
    view->list()->toggleBasketRow(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(popover, "combineBar"); }));
    shoot(QStringLiteral("combine"));
    view->basket()->compare();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(popover, "compareView"); }));
    shoot(QStringLiteral("compare"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(shows(popover, "compareView"));
    view->basket()->clear();

    // The help button opens the shortcut help; its Escape comes back.
    view->route()->openHelp();
    EXPECT_TRUE(shows(popover, "helpScreen"));
    EXPECT_FALSE(shows(popover, "mainContent"));
    shoot(QStringLiteral("help"));
    QTest::keyClick(popover, Qt::Key_Escape);
    EXPECT_FALSE(view->route()->showHelp());
    EXPECT_TRUE(shows(popover, "mainContent"));

    // The Snippets tab, fed the search text.
    view->route()->setTab(WindowTypes::Tab::snippets);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(popover, "snippetsTab"); }));
    EXPECT_FALSE(shows(popover, "historyList"));
    shoot(QStringLiteral("snippets"));
    view->query()->setQuery(QStringLiteral("shrug"));
    EXPECT_EQ(snippetsTab->query(), QStringLiteral("shrug"));
    view->query()->setQuery(QString());
    view->route()->setTab(WindowTypes::Tab::history);

    // Locked, the lock screen is all the window shows.
    settings.setRequireUnlock(true);
    lock.lockNow();
    ASSERT_TRUE(lock.isLocked());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(popover, "lockScreen"); }));
    EXPECT_FALSE(shows(popover, "mainContent"));
    shoot(QStringLiteral("lock"));
}

// Near the cursor the popover opens at the caret the program in front tells, else at the pointer;
// closing tells the lock that the history was last looked at now.
TEST_F(PopoverWindowTest, OpensAtTheCaretElseAtThePointer)
{
    addEntries();
    anchors.caretAnswer = QRect(200, 220, 2, 18);
    open(QRect());
    EXPECT_EQ(host->anchor(), QRect(200, 220, 2, 18));
    clock.advanceSeconds(30);
    controller.close();
    EXPECT_EQ(lock.lastActive(), clock.now());
    anchors.caretAnswer.reset();
    controller.toggle(true);
    EXPECT_EQ(host->anchor(), QRect(pointer, QSize(0, 0)));
}

// A click on a row delegate pastes that entry; Return pastes the selected one.
TEST_F(PopoverWindowTest, ARowClickAndReturnPasteThroughTheRowDelegate)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    QTest::qWait(100);
    QList<QQuickItem*> rows;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("row") && item->isVisible())
            rows.append(item);
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(popover->contentItem());
    ASSERT_GE(rows.size(), 2);
    std::sort(rows.begin(), rows.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
    QQuickItem* second = rows.at(1);
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier,
                      second->mapToScene(QPointF(second->width() / 3, second->height() / 2)).toPoint());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().text, QStringLiteral("<b>not bold</b> <img src=http://example.invalid/x.png>"));
    // The row shows "Copied" once the road took it to the clipboard.
    EXPECT_EQ(view->list()->copiedLabel(), QStringLiteral("Copied"));

    QTest::keyClick(popover, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 2);
}

// Alt on the click or on Return masks the entry's private details, whatever the keyboard holds by
// the time the window handles the event (the desktop's modifiers are those of the event in hand).
TEST_F(PopoverWindowTest, AltOnTheRowClickOrReturnMasksWhateverIsHeldAfter)
{
    makeStore();
    const QString twoMails = QStringLiteral("mail jane.doe@example.com and joe.roe@example.org");
    insertText(twoMails, 10);
    open();
    QQuickWindow* popover = window();
    QTest::qWait(100);
    QQuickItem* row = nullptr;
    std::function<void(QQuickItem*)> find = [&](QQuickItem* item) {
        if (item->objectName() == QStringLiteral("row") && item->isVisible())
            row = item;
        for (QQuickItem* child : item->childItems())
            find(child);
    };
    find(popover->contentItem());
    ASSERT_NE(row, nullptr);
    const QPoint inRow = row->mapToScene(QPointF(row->width() / 3, row->height() / 2)).toPoint();
    auto masked = [](const QString& text) {
        return text.contains(QStringLiteral("[EMAIL_")) && !text.contains(QStringLiteral("jane.doe@example.com"))
               && !text.contains(QStringLiteral("joe.roe@example.org"));
    };

    struct Case {
        const char* name;
        Qt::KeyboardModifiers heldAfter;
        std::function<void()> choose;
        bool masked;
    };
    const QList<Case> cases{
        {"a click with Alt", Qt::NoModifier,
         [&] { QTest::mouseClick(popover, Qt::LeftButton, Qt::AltModifier, inRow); }, true},
        {"a plain click, Alt held after", Qt::AltModifier,
         [&] { QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, inRow); }, false},
        {"Alt+Return", Qt::NoModifier, [&] { QTest::keyClick(popover, Qt::Key_Return, Qt::AltModifier); }, true},
        {"Return, Alt held after", Qt::AltModifier, [&] { QTest::keyClick(popover, Qt::Key_Return); }, false},
    };
    for (const Case& c : cases) {
        chosen.clear();
        desktop.modifiers = c.heldAfter;
        c.choose();
        ASSERT_EQ(chosen.size(), 1) << c.name;
        const QString pasted = chosen.first().text;
        EXPECT_EQ(masked(pasted), c.masked) << c.name << ": " << pasted.toStdString();
        if (!c.masked) {
            EXPECT_EQ(pasted, twoMails) << c.name;
        }
    }
}

// The list's headings ("# Today") and rows (their entries' ids) from top to bottom.
QStringList shownList(QQuickWindow* popover)
{
    QList<QQuickItem*> items;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (!item->isVisible())
            return;
        const QString name = item->objectName();
        if (name == QStringLiteral("dayHeading") || name == QStringLiteral("row")) {
            items.append(item);
            return;
        }
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(popover->contentItem());
    std::sort(items.begin(), items.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
    QStringList shown;
    for (QQuickItem* item : items) {
        if (item->objectName() == QStringLiteral("dayHeading"))
            shown << QStringLiteral("# ") + item->property("text").toString();
        else
            shown << item->property("entryId").toString();
    }
    return shown;
}

// Pinning and unpinning from the row's menu moves the row under its new heading; no heading is
// left over from where it was.
TEST_F(PopoverWindowTest, PinningMovesTheRowUnderItsNewHeading)
{
    addEntries();
    open();
    QQuickWindow* popover = window();
    QTest::qWait(100);
    const QStringList before = shownList(popover);
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before.count(QStringLiteral("# Today")), 1) << before.join(u'|').toStdString();

    // What the row menu's "Pin to top" and "Unpin" do.
    const auto togglePin = [&](const QString& text) {
        for (const ClipItem& item : store->items()) {
            if (item.text == text)
                return store->togglePin(item);
        }
        FAIL() << "no entry holds " << text.toStdString();
    };
    for (const QString& text :
         {QStringLiteral("https://example.org/releases/larkspan"), QStringLiteral("beta entry to paste")}) {
        togglePin(text);
        QTest::qWait(100);
        QStringList pinned = shownList(popover);
        EXPECT_EQ(pinned.first(), QStringLiteral("# Pinned")) << pinned.join(u'|').toStdString();
        EXPECT_EQ(pinned.count(QStringLiteral("# Pinned")), 1) << pinned.join(u'|').toStdString();
        EXPECT_LE(pinned.count(QStringLiteral("# Today")), 1) << pinned.join(u'|').toStdString();
        const QString shown = pinned.join(u'|');
        EXPECT_EQ(pinned.removeDuplicates(), 0) << shown.toStdString();
    }
    for (const QString& text :
         {QStringLiteral("https://example.org/releases/larkspan"), QStringLiteral("beta entry to paste")}) {
        togglePin(text);
        QTest::qWait(100);
    }
    EXPECT_EQ(shownList(popover), before);
}

// What the history list shows, read from its delegates: problems found (empty when none) and the
// shown rows' entry ids, top to bottom. A row shows when it is visible; every shown row must stand
// for its own model row, once, under the row before it with no more than the list's spacing
// between them (a day heading fills its own gap), and every model row must show: the sample
// history is short enough for the view to build all of its rows.
struct ShownRows {
    QStringList problems;
    QStringList ids;
};

ShownRows shownRows(QQuickWindow* popover)
{
    ShownRows shown;
    QQuickItem* list = find(popover, "historyList");
    if (!list) {
        shown.problems << QStringLiteral("no history list");
        return shown;
    }
    const int count = list->property("count").toInt();
    const qreal spacing = list->property("spacing").toReal();
    QList<QQuickItem*> items;
    const QList<QQuickItem*> children = list->property("contentItem").value<QQuickItem*>()->childItems();
    for (QQuickItem* item : children) {
        const QString name = item->objectName();
        if (item->isVisible() && (name == QStringLiteral("row") || name == QStringLiteral("dayHeading")))
            items << item;
    }
    std::sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    QStringList headings;
    int expected = 0;
    const QQuickItem* above = nullptr;
    for (QQuickItem* item : items) {
        const QString entryId = item->property("entryId").toString();
        const QString what = item->objectName() == QStringLiteral("row")
                                 ? QStringLiteral("row %1 (%2)").arg(item->property("index").toInt()).arg(entryId)
                                 : QStringLiteral("heading ") + item->property("text").toString();
        if (above) {
            const qreal gap = item->y() - (above->y() + above->height());
            if (gap < -0.5 || gap > spacing + 0.5)
                shown.problems
                    << QStringLiteral("%1 at y %2, %3 px below the item above").arg(what).arg(item->y()).arg(gap);
        }
        above = item;
        if (item->objectName() == QStringLiteral("dayHeading")) {
            if (headings.contains(item->property("text").toString()))
                shown.problems << what + QStringLiteral(" twice");
            headings << item->property("text").toString();
            continue;
        }
        const int index = item->property("index").toInt();
        if (index != expected)
            shown.problems << QStringLiteral("%1 where row %2 belongs").arg(what).arg(expected);
        expected = index + 1;
        if (shown.ids.contains(entryId))
            shown.problems << what + QStringLiteral(" shows an entry shown above");
        const ClipRowData data = item->property("row").value<ClipRowData>();
        if (data.id.toString(QUuid::WithoutBraces) != entryId)
            shown.problems << what + QStringLiteral(" shows another entry: ") + data.title;
        shown.ids << entryId;
    }
    if (shown.ids.size() != count)
        shown.problems << QStringLiteral("%1 rows shown for %2 entries").arg(shown.ids.size()).arg(count);
    return shown;
}

// Searches typed, changed and cleared over the sample history: the list shows each listed entry
// in one row of its own, in order, without gaps, and the row the selection moved to grows for its
// quick actions without leaving the rows that were filtered out behind on the screen.
TEST_F(PopoverWindowTest, SearchesTypedAndClearedShowEachEntryInOneRow)
{
    makeStore();
    store->replaceHistory(DemoData::items(clock.now()));
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    QTest::qWait(100);
    const QStringList all = shownRows(popover).ids;
    ASSERT_EQ(all.size(), 8);

    const QList<QStringList> walks = {
        {QStringLiteral("e"), QStringLiteral("http"), QString()},
        {QStringLiteral("h"), QStringLiteral("ht"), QStringLiteral("htt"), QString(), QStringLiteral("http"),
         QString()},
        {QStringLiteral("pri"), QStringLiteral("o"), QStringLiteral("the"), QStringLiteral("zzqx"), QString()},
    };
    for (const QStringList& walk : walks) {
        for (const QString& query : walk) {
            const std::string step =
                (walk.join(QStringLiteral(" › ")) + QStringLiteral(": \"") + query + QStringLiteral("\""))
                    .toStdString();
            QTest::keyClick(popover, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(popover, Qt::Key_Backspace);
            typeText(popover, query);
            ASSERT_EQ(view->query()->query(), query) << step;
            QTest::qWait(100);
            const ShownRows shown = shownRows(popover);
            EXPECT_TRUE(shown.problems.isEmpty())
                << step << ": " << shown.problems.join(QStringLiteral("; ")).toStdString();
            EXPECT_EQ(shown.ids.size(), view->list()->count()) << step;
            // The selected row, moved down and back, resizes in place.
            QTest::keyClick(popover, Qt::Key_Down);
            QTest::qWait(50);
            QTest::keyClick(popover, Qt::Key_Up);
            QTest::qWait(50);
            EXPECT_TRUE(shownRows(popover).problems.isEmpty()) << step << " after Down and Up";
        }
        EXPECT_EQ(shownRows(popover).ids, all) << walk.join(u' ').toStdString();
    }
    shoot(QStringLiteral("searched-and-cleared"));
}

// The selected row grows by its quick actions; moved to the list's last row by the keys, it shows
// whole, quick actions included, not cut at the list's bottom edge.
TEST_F(PopoverWindowTest, TheLastRowSelectedShowsWholeWithItsQuickActions)
{
    makeStore();
    store->replaceHistory(DemoData::items(clock.now()));
    open();
    QQuickWindow* popover = window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(popover, "searchField")->hasActiveFocus(); }));
    QQuickItem* list = find(popover, "historyList");
    ASSERT_TRUE(list);
    const int count = list->property("count").toInt();
    ASSERT_GT(count, 3);
    // Down past the end as well, as a person holding the key does.
    for (int i = 1; i < count + 4; ++i) {
        QTest::keyClick(popover, Qt::Key_Down);
        QTest::qWait(30);
    }
    ASSERT_EQ(view->list()->selectedRow(), count - 1);
    QQuickItem* last = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        last = nullptr;
        const QList<QQuickItem*> children = list->property("contentItem").value<QQuickItem*>()->childItems();
        for (QQuickItem* item : children)
            if (item->isVisible() && item->objectName() == QStringLiteral("row")
                && item->property("index").toInt() == count - 1)
                last = item;
        return last && last->property("showsQuickActions").toBool();
    }));
    QTest::qWait(200);
    const qreal top = list->property("contentY").toReal();
    const qreal bottom = top + list->height();
    // The list is shorter than its rows, so the last row had to be scrolled to.
    EXPECT_GT(list->property("contentHeight").toReal(), list->height());
    EXPECT_GE(last->y(), top - 0.5);
    EXPECT_LE(last->y() + last->height(), bottom + 0.5)
        << "the row ends at " << last->y() + last->height() << ", the list shows up to " << bottom;
    shoot(QStringLiteral("last-row-selected"));
}

// A row selected where it just fits at the list's bottom edge grows for its quick actions: the
// list scrolls so that the whole row shows, none of its quick actions cut at the edge.
TEST_F(PopoverWindowTest, ARowSelectedAtTheListsEdgeShowsWholeWithItsQuickActions)
{
    makeStore();
    store->replaceHistory(DemoData::items(clock.now()));
    open();
    QQuickWindow* popover = window();
    QQuickItem* list = find(popover, "historyList");
    ASSERT_TRUE(list);
    const int count = list->property("count").toInt();
    const auto rowItem = [&](int index) -> QQuickItem* {
        const QList<QQuickItem*> children = list->property("contentItem").value<QQuickItem*>()->childItems();
        for (QQuickItem* item : children)
            if (item->isVisible() && item->objectName() == QStringLiteral("row")
                && item->property("index").toInt() == index)
                return item;
        return nullptr;
    };
    int tried = 0;
    for (int index = 3; index < count - 1 && tried < 3; ++index) {
        // The row's bottom at the list's bottom edge, then the row selected, as a click there does.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 2 /* End */));
        QTest::qWait(100);
        const std::optional<ClipItem> entry = view->list()->shownAt(index);
        ASSERT_TRUE(entry);
        view->list()->setSelection(entry->id);
        QQuickItem* row = nullptr;
        if (!QTest::qWaitFor([&] { return (row = rowItem(index)) && row->property("showsQuickActions").toBool(); },
                             1000))
            continue; // no quick actions for this kind of entry
        ++tried;
        QTest::qWait(300);
        const qreal top = list->property("contentY").toReal();
        const qreal bottom = top + list->height();
        EXPECT_GE(row->y(), top - 0.5) << "row " << index;
        EXPECT_LE(row->y() + row->height(), bottom + 0.5)
            << "row " << index << " ends at " << row->y() + row->height() << ", the list shows up to " << bottom;
    }
    EXPECT_GT(tried, 0) << "no row with quick actions";
    shoot(QStringLiteral("edge-row-selected"));
}

// A day heading the list made for a row without a section, and that a later change of the row's
// section gives a title, takes its room quietly: no binding loop (the history list's rows are
// without a section while the list catches up with a change).
TEST_F(PopoverWindowTest, ADayHeadingGivenATitleLaterSizesItselfQuietly)
{
    QStringList warnings;
    QObject::connect(&windows.engine(), &QQmlEngine::warnings, &windows.engine(),
                     [&warnings](const QList<QQmlError>& errors) {
                         for (const QQmlError& e : errors)
                             warnings << e.toString();
                     });
    QQmlComponent component(&windows.engine());
    component.setData(R"(
        import QtQuick
        import Larkspan
        Window {
            width: 300; height: 400
            property alias rows: rows
            property alias list: list
            ListView {
                id: list
                anchors.fill: parent
                model: ListModel {
                    id: rows
                    ListElement { day: "Pinned" }
                    ListElement { day: "" }
                    ListElement { day: "Today" }
                }
                section.property: "day"
                section.criteria: ViewSection.FullString
                section.delegate: DayHeading { title: section }
                delegate: Rectangle { width: ListView.view.width; height: 40 }
            }
        })",
                      QUrl(QStringLiteral("qrc:/Larkspan/DayHeadingHostForTest.qml")));
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* host = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(host);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    QTest::qWait(50);
    QObject* rows = made->property("rows").value<QObject*>();
    ASSERT_TRUE(rows);
    QMetaObject::invokeMethod(rows, "setProperty", Q_ARG(int, 1), Q_ARG(QString, QStringLiteral("day")),
                              Q_ARG(QVariant, QStringLiteral("Yesterday")));
    QTest::qWait(100);
    EXPECT_TRUE(warnings.filter(QStringLiteral("Binding loop")).isEmpty()) << warnings.join(u'\n').toStdString();
    QStringList titles;
    auto* list = made->property("list").value<QQuickItem*>();
    ASSERT_TRUE(list);
    QList<QQuickItem*> headings;
    for (QQuickItem* item : list->property("contentItem").value<QQuickItem*>()->childItems())
        if (item->objectName() == QLatin1String("dayHeading") && item->isVisible())
            headings << item;
    std::sort(headings.begin(), headings.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
    for (QQuickItem* heading : headings) {
        titles << heading->property("text").toString();
        EXPECT_GT(heading->height(), 0);
    }
    EXPECT_EQ(titles, (QStringList{"Pinned", "Yesterday", "Today"}));
}

// While the popover is off screen (built ahead and set aside, or opened and closed again), copies
// and other changes of the history tell the QML that shows it nothing; its first frame on screen
// shows them all: the rows in order, the count, the undo bar, the newest row selected, in a window
// as tall as its layout says.
TEST_F(PopoverWindowTest, ChangesWhileItIsOffScreenShowOnItsFirstFrameOnScreen)
{
    makeStore();
    buildPopover();
    QSignalSpy prepared(host.get(), &PopoverHost::prepared);
    host->prepareSoon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prepared.isEmpty(); }, 60000));
    ASSERT_FALSE(window()->isVisible());
    for (const bool openedBefore : {false, true}) {
        SCOPED_TRACE(openedBefore ? "opened and closed again" : "built ahead");
        if (openedBefore) {
            controller.toggle(false);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
            controller.close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isShown(); }));
        }
        const std::vector<std::pair<const char*, std::unique_ptr<QSignalSpy>>> told = [&] {
            std::vector<std::pair<const char*, std::unique_ptr<QSignalSpy>>> spies;
            spies.emplace_back("layout", std::make_unique<QSignalSpy>(view->layout(), &WindowLayout::changed));
            spies.emplace_back("header", std::make_unique<QSignalSpy>(view->header(), &WindowHeader::changed));
            spies.emplace_back("current row",
                               std::make_unique<QSignalSpy>(view->list(), &WindowList::selectedRowChanged));
            spies.emplace_back("rows", std::make_unique<QSignalSpy>(view->list(), &WindowList::rowsVersionChanged));
            spies.emplace_back("bars", std::make_unique<QSignalSpy>(view->searchBars(), &SearchBars::changed));
            spies.emplace_back("offers",
                               std::make_unique<QSignalSpy>(view->pasteSuggestions(), &PasteSuggestions::changed));
            return spies;
        }();
        const QString prefix = openedBefore ? QStringLiteral("after closing") : QStringLiteral("ahead");
        for (int i = 1; i <= 3; ++i)
            insertText(prefix + QStringLiteral(" copy %1").arg(i));
        store->deleteItem(store->items().last());
        ASSERT_TRUE(store->undoNotice());
        QCoreApplication::processEvents();
        for (const auto& [what, spy] : told)
            EXPECT_EQ(spy->count(), 0) << what << " was told while the popover was off screen";

        // What its first frame on screen shows.
        struct FirstFrame {
            bool drawn = false;
            QString count;
            ShownRows rows;
            int current = -1;
            bool undoBar = false;
            int height = 0;
        } first;
        // Ends with this pass of the loop, before `first` does: the next pass's frames are its own.
        const QMetaObject::Connection drawn = QObject::connect(window(), &QQuickWindow::frameSwapped, view.get(), [&] {
            if (first.drawn || !window()->isVisible())
                return;
            first.drawn = true;
            first.count = find(window(), "savedCount")->property("text").toString();
            first.rows = shownRows(window());
            first.current = find(window(), "historyList")->property("currentIndex").toInt();
            first.undoBar = find(window(), "undoBar")->isVisible();
            first.height = window()->height();
        });
        const auto drawnEnds = qScopeGuard([&] { QObject::disconnect(drawn); });
        controller.toggle(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.drawn; }, 30000));
        QStringList newestFirst;
        for (const ClipItem& item : store->items())
            newestFirst << item.id.toString(QUuid::WithoutBraces);
        EXPECT_EQ(first.count, QStringLiteral("%1 saved").arg(store->count()));
        EXPECT_TRUE(first.rows.problems.isEmpty()) << first.rows.problems.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(first.rows.ids, newestFirst);
        EXPECT_EQ(store->items().first().text, prefix + QStringLiteral(" copy 3"));
        EXPECT_EQ(first.current, 0);
        EXPECT_TRUE(first.undoBar);
        EXPECT_EQ(first.height, view->layout()->windowHeight());
        if (openedBefore)
            shoot(QStringLiteral("changed-off-screen"));
        controller.close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isShown(); }));
    }
}

// The same screens drawn at twice the scale, by this program run again with QT_SCALE_FACTOR=2.
TEST(PopoverWindowScale, DrawsEveryScreenAtTwiceTheScale)
{
    drawAgainAtTwiceTheScale(QStringLiteral("PopoverWindowTest.OpensUnder*:PopoverWindowTest.Empty*:"
                                            "PopoverWindowTest.Notices*:PopoverWindowTest.RowsPreview*"),
                             QStringLiteral("popover-list@2x.png"));
}

} // namespace
} // namespace larkspan::test
