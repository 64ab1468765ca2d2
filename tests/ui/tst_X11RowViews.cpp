// The rows, the preview, the compare view and the help, each on its own window on the test
// display, grabbed to PNGs in the build folder (rows*.png, preview-*.png, compare.png, help.png;
// "@2x" in the name when QT_SCALE_FACTOR=2) for a look, with the structure checked.
#include "IconCheck.h"
#include "common/SettingsFixture.h"
#include "base/Clock.h"
#include "fakes/FakePasteboard.h"
#include "pasting/PasteStack.h"
#include "privacy/LockManager.h"
#include "store/ClipboardStore.h"
#include "fakes/FakeWindowHost.h"
#include "models/FilteredHistoryModel.h"
#include "models/HistoryModel.h"
#include "window/WindowBasket.h"
#include "window/WindowList.h"
#include "window/WindowQuery.h"
#include "window/ContentView.h"
#include "ui/WindowManager.h"
#include "window/ClipRow.h"
#include "window/CompareView.h"
#include "window/PreviewPane.h"
#include "window/SearchBars.h"
#include "window/WindowPreview.h"
#include "window/RowMenu.h"
#include "platform/linux/WidgetPopupMenus.h"

#include <QMenu>
#include "window/ShortcutsHelpModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Taken once, so an entry's age and the `now` handed to the rows are measured from the same
// instant however long the tests before have run.
const QDateTime kNow = QDateTime::currentDateTimeUtc();

// Wording for the distance from `now` to `date`, in whole minutes or hours cut down and never
// rounded up: 100 seconds ahead gives "in 1 min.", 90 minutes back gives "1 hr. ago". There is no
// unit above hours.
QString relative(const QDateTime& date, const QDateTime& now)
{
    // secsTo() is positive when `date` lies after `now`, so the sign alone tells "ago" from "in".
    const qint64 s = now.secsTo(date);
    const qint64 m = std::abs(s) / 60;
    // Less than a full minute either way has no number to show. A distance of exactly zero counts
    // as past and reads "just now".
    if (m == 0)
        return s <= 0 ? u"just now"_s : u"in a minute"_s;
    const QString unit = m >= 60 ? u"%1 hr."_s.arg(m / 60) : u"%1 min."_s.arg(m);
    return s < 0 ? unit + u" ago"_s : u"in "_s + unit;
}

QString shotName(const char* name)
{
    // An unset variable, or one that is not a whole number such as "1.5", reads as 0 here and
    // gives the plain name. The separate name keeps a run at double scale from overwriting the
    // pictures of a plain run.
    const bool twice = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") >= 2;
    // The build folder is joined to the slash by the compiler, so the macro has to expand to a
    // string literal.
    return QStringLiteral(LARKSPAN_BINARY_DIR "/") + QString::fromLatin1(name) + (twice ? u"@2x.png"_s : u".png"_s);
}

// The real content view over a history in a private home, with fake platform parts: what the tests
// of the list's own rows build on.
struct ContentWorld {
    // Puts the manual clock into the services and hands the same object back, so that it can be
    // called inside the initializer of `view`: the clock is then in place before the content
    // view's constructor runs.
    static WindowServices& clocked(WindowServices& services, ManualClock& clock)
    {
        services.clock = &clock;
        return services;
    }
    // A tuple of references, so `auto [clock, store, host, view] = world.parts()` names the
    // world's own members and not copies. Setting `host.menus` through such a name changes the
    // host that the services refer to.
    auto parts() { return std::tie(clock, store, host, view); }

    // The order of these members matters. Each is built from ones above it: the home before the
    // store that takes its path, the fixture before the settings it opens. The view comes last and
    // so goes first, while the store, lock and host it works with still exist.
    ScopedHome home;
    SettingsFixture fixture;
    AppSettings& settings = fixture.open();
    ManualClock clock;
    FakePasteboard pasteboard;
    ClipboardStore store{home.dataHome() + u"/Larkspan"_s, pasteboard, nullptr, clock, &settings};
    PasteStack stack;
    LockManager lock{settings, clock, nullptr};
    FakeWindowHost host;
    // The one fake host fills two places of the services, so a test has a single object to set up
    // and look at.
    WindowServices services{store, settings, stack, lock, host, host};
    ContentView view{clocked(services, clock)};
};

// Shared ground of the tests: show() wraps a piece of QML in a window, and items(), named() and
// first() find the parts of it by object name. Objects a test hands to QML are mostly locals of
// its body, which die before the fixture does; such tests end with owned.clear() so that their
// windows go first.
class RowViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running, but TearDown() is still called, which is
        // why that one asks IsSkipped().
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 display";
    }

    void TearDown() override
    {
        if (!IsSkipped())
            expectEveryIconDrawn();
    }

    // A window of the popover's width holding `body` (QML inside an item with id `host`).
    QQuickWindow* show(const QString& body, const QVariantMap& properties, int height = 0)
    {
        // The first arg() puts the body at %1, the second the height at both places marked %2. The
        // second replaces the lowest marker left in the whole string, so a body must not contain a
        // percent sign followed by a digit. With height 0 the window fits its content: 28 is the
        // margin of 14 above and below, as 332 is 360 less 14 on each side.
        const QString qml = uR"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkspan
ApplicationWindow {
    id: window
    width: 360
    height: %2 > 0 ? %2 : host.implicitHeight + 28
    visible: true
    property var rows: []
    property var pane: null
    property var compare: null
    property var help: null
    property var menuModel: null
    property date now: new Date()
    property url picture
    Item {
        id: host
        objectName: "host"
        x: 14; y: 14; width: 332
        implicitHeight: childrenRect.height
        %1
    }
}
)"_s.arg(body)
                                .arg(height);
        QQmlComponent component(&windows.engine());
        // The source is the string itself. The URL serves as the base for relative names and as
        // the name shown in QML's error messages.
        component.setData(qml.toUtf8(), QUrl(u"qrc:/Larkspan/Gallery.qml"_s));
        // The properties are set before the bindings are first evaluated, so the body never sees
        // the null defaults of what the caller passes. Their names must be among those declared on
        // the window above; `rows`, `help` and `menuModel` are used as general slots for whatever
        // a test needs.
        QObject* object = component.createWithInitialProperties(properties);
        // An EXPECT and not an ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. Callers get null and stop with their own ASSERT_NE.
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(object);
        if (!window)
            return nullptr;
        // An object made by the component belongs to the caller. From here the fixture deletes it,
        // and the pointer returned to the test is only borrowed.
        owned.emplace_back(window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        // Being exposed does not mean that layout and loading are finished. The wait runs the
        // event loop, so what was put off gets done before a test looks or grabs.
        QTest::qWait(250);
        return window;
    }

    // The window's items in drawing order (QML items are each other's children as items, not
    // as objects).
    static QList<QQuickItem*> items(QQuickItem* root)
    {
        // Depth first, each item before its own children and without the root itself. Hidden items
        // are included, so a caller that cares has to ask isVisible().
        QList<QQuickItem*> out;
        for (QQuickItem* child : root->childItems()) {
            out << child;
            out << items(child);
        }
        return out;
    }

    static QList<QQuickItem*> named(QQuickWindow* w, const QString& name)
    {
        // Hidden items count too. That is what lets the tests use the position in this list as the
        // row number, as in `named(w, u"swatch"_s)[5]` for the sixth row although other rows show
        // no swatch.
        QList<QQuickItem*> out;
        for (QQuickItem* i : items(w->contentItem()))
            if (i->objectName() == name)
                out << i;
        return out;
    }

    static QQuickItem* first(QQuickWindow* w, const QString& name)
    {
        const QList<QQuickItem*> found = named(w, name);
        EXPECT_FALSE(found.isEmpty()) << name.toStdString();
        // Stands in when nothing was found, so that a caller can go on reading properties after
        // the recorded failure instead of crashing on a null pointer.
        static QQuickItem none;
        return found.isEmpty() ? &none : found.first();
    }

    // Every text item showing something shows it as plain text, except the difference.
    static void expectPlainText(QQuickWindow* w)
    {
        for (QQuickItem* item : items(w->contentItem())) {
            // The types are asked for by class name because Qt has no public header for them. Only
            // text containing "<" is looked at, since other text cannot be taken for markup. The
            // difference is left out because its colours come from markup.
            if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))
                && item->objectName() != u"difference" && item->property("text").toString().contains(u'<')) {
                EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << item->objectName().toStdString();
            }
        }
    }

    // A row's data with the window's marks for it (selected, copied).
    static QVariant rowOf(const ClipItem& item, RowInputs in = {}, bool isSelected = false, bool isCopied = false)
    {
        // `in` is the function's own copy, so one set of inputs can be reused for several entries.
        // The row data is worked out here, once, and QML gets finished values.
        in.item = item;
        return QVariantMap{{u"row"_s, QVariant::fromValue(ClipRowData::make(in, relative))},
                           {u"selected"_s, isSelected},
                           {u"copied"_s, isCopied}};
    }

    // From the call on, every QML warning the test's engine reports (until the engine goes, which
    // is after the test's own variables).
    void collectQmlWarnings()
    {
        // Call it once and before show(), or the warnings given while the window is created are
        // missed. The engine is both sender and context, so the connection lives exactly as long
        // as the engine.
        QObject::connect(&windows.engine(), &QQmlEngine::warnings, &windows.engine(),
                         [this](const QList<QQmlError>& warnings) {
                             for (const QQmlError& e : warnings)
                                 qmlWarnings << e.toString();
                         });
    }

    // Declared above `windows`, and so destroyed after it: a warning reported while the engine is
    // being taken down still has a list to go to.
    QStringList qmlWarnings;
    WindowManager windows;
    // Declared last, and so destroyed first, so that windows left over at the end of a test go
    // while the engine that made them is alive.
    std::vector<std::unique_ptr<QQuickWindow>> owned;
};

ClipItem entry(const QString& text, int minutesAgo)
{
    return ClipItem::create(text, kNow.addSecs(-60 * minutesAgo));
}

TEST_F(RowViewsTest, RowsOfEveryKind)
{
    // Has to live to the end of the test: the folder is deleted with it, and the rows load the
    // picture from there.
    QTemporaryDir dir;
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(0x3d, 0x84, 0xc6));
    // The painter is a temporary that ends with this statement, so the image is no longer being
    // painted on when it is saved.
    QPainter(&picture).fillRect(20, 30, 60, 30, QColor(0xf5, 0xc2, 0x11));
    const QString picturePath = dir.filePath(u"picture.png"_s);
    picture.save(picturePath);

    // The tags are part of the copied text and have to appear as typed, which gives
    // expectPlainText() something to check.
    ClipItem text =
        entry(u"Meeting notes: bring the quarterly figures and the <b>draft</b> agenda for Tuesday's review"_s, 2);
    text.setSourceApp(u"Text Editor"_s);
    ClipItem link = entry(u"https://example.org/articles/clipboard-managers-on-linux"_s, 14);
    link.setSourceApp(u"Firefox"_s);
    ClipItem code = entry(u"for (auto& item : items) { render(item); }"_s, 30);
    code.setCollection(u"Snippets"_s);
    code.pinned = true;
    ClipItem shot = entry(u"Screenshot 2026-03-02"_s, 60);
    shot.setImageHash(u"0a1b"_s);
    ClipItem files = entry(u"report.pdf"_s, 90);
    files.setFileURLs(QStringList{u"/home/user/report.pdf"_s});
    ClipItem colour = entry(u"#3584e4"_s, 120);
    ClipItem secret = entry(u"hunter2-hunter2"_s, 1);
    secret.setSensitiveReason(u"Password"_s);
    // 100 seconds is well inside the range from 60 to 119 that reads "in 1 min.".
    secret.setExpiresAt(kNow.addSecs(100));
    ClipItem noted = entry(u"Invoice 4711 paid"_s, 200);
    noted.setNote(u"for the tax return, keep until April"_s);
    noted.setRichFile(u"r.rtf"_s);
    noted.fromOtherDevice = true;

    RowInputs numbered;
    numbered.number = 1;
    RowInputs selected;
    selected.number = 2;
    RowInputs thumb;
    thumb.hasThumbnail = true;
    thumb.pictureLabels = u"a diagram, a chart"_s;
    RowInputs related;
    related.isRelated = true;
    related.actions = {AIActionItem::builtIn(AIAction::summarize)};

    // This order fixes the row numbers used below: 0 text, 1 link, 2 code, 3 screenshot, 4 files,
    // 5 colour, 6 secret, 7 the entry with a note.
    const QVariantList rows{
        rowOf(text, numbered), rowOf(link, selected, true),    rowOf(code),   rowOf(shot, thumb),
        rowOf(files),          rowOf(colour, {}, false, true), rowOf(secret), rowOf(noted, related)};
    QQuickWindow* w = show(uR"(
        Column {
            width: 332; spacing: 6
            Repeater {
                model: window.rows
                delegate: ClipRow {
                    required property var modelData
                    width: 332
                    row: modelData.row
                    isSelected: modelData.selected
                    isCopied: modelData.copied
                    copiedLabel: "Copied"
                    now: window.now
                    thumbnail: window.picture
                }
            }
        })"_s,
                           {{u"rows"_s, rows}, {u"now"_s, kNow}, {u"picture"_s, QUrl::fromLocalFile(picturePath)}});
    ASSERT_NE(w, nullptr);
    // The pointer may happen to rest over a row, and a hovered row shows its controls in place of
    // the badge checked below.
    QTest::mouseMove(w, QPoint(2, 2)); // off the rows
    QTest::qWait(200);
    expectPlainText(w);
    const QList<QQuickItem*> titles = named(w, u"title"_s);
    ASSERT_EQ(titles.size(), 8);
    // The secret has 15 characters and its title 14 bullets, so the mask is not one bullet for
    // each character.
    EXPECT_EQ(titles[6]->property("text").toString(), QString(14, QChar(0x2022)));
    EXPECT_EQ(named(w, u"subtitle"_s)[6]->property("text").toString(), u"Password · deletes in 1 min."_s);
    EXPECT_TRUE(named(w, u"swatch"_s)[5]->isVisible());
    EXPECT_TRUE(named(w, u"thumbnail"_s)[3]->isVisible());
    EXPECT_TRUE(named(w, u"copiedLabel"_s)[5]->isVisible());
    EXPECT_EQ(first(w, u"badge"_s)->property("text").toString(), u"Ctrl+1"_s);
    w->grabWindow().save(shotName("rows"));

    // Hovering the last row shows its pin control and the AI menu instead of the badge.
    QQuickItem* last = named(w, u"title"_s)[7];
    // Mouse events take window coordinates, so the point 10 to the right and 5 below the title's
    // corner is mapped to the scene first.
    const QPointF inside = last->mapToScene(QPointF(10, 5));
    QTest::mouseMove(w, inside.toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(w, u"hoverControls"_s)[7]->isVisible(); }, 2000));
    // This row is the one given an AI action in `related`.
    EXPECT_TRUE(named(w, u"aiButton"_s)[7]->isVisible());
    QTest::qWait(200);
    w->grabWindow().save(shotName("rows-hover"));
}

// One pane and one window go through the states in turn: text, editing, a masked secret, a
// picture. Changing the pane has to be enough for the view to follow, also when it comes from a
// state with other buttons and items.
TEST_F(RowViewsTest, PreviewOfTextPictureAndSecret)
{
    PreviewPane pane;
    ClipItem text = entry(u"Dear team,\n\nthe release moves to Thursday. Please check the <i>open</i> items:\n"
                          "  - translations\n  - the new icons\n\nThanks!"_s,
                          5);
    text.setSourceApp(u"Mail"_s);
    pane.setItem(text);
    // A single entry, so that the "more" button has a menu to offer and is shown.
    MenuModel more;
    more.setEntries({MenuEntry::action(u"Open in browser"_s, [] {})});
    QQuickWindow* w = show(
        u"PreviewPane { width: 332; pane: window.pane; moreMenu: window.menuModel; picture: window.picture }"_s,
        {{u"pane"_s, QVariant::fromValue<QObject*>(&pane)}, {u"menuModel"_s, QVariant::fromValue<QObject*>(&more)}});
    ASSERT_NE(w, nullptr);
    expectPlainText(w);
    EXPECT_EQ(first(w, u"fullText"_s)->property("text").toString(), text.text); // whole, as stored
    EXPECT_TRUE(first(w, u"editButton"_s)->isVisible());
    EXPECT_TRUE(first(w, u"moreButton"_s)->isVisible());
    w->grabWindow().save(shotName("preview-text"));

    pane.edit();
    QTest::qWait(150);
    EXPECT_TRUE(first(w, u"saveButton"_s)->isVisible());
    EXPECT_FALSE(first(w, u"pasteButton"_s)->isVisible());
    w->grabWindow().save(shotName("preview-editing"));
    // Leaves the editor first, so the secret is looked at in the reading view.
    pane.cancel();

    ClipItem secret = entry(u"correct horse battery staple"_s, 1);
    secret.setSensitiveReason(u"Password"_s);
    pane.setItem(secret);
    QTest::qWait(150);
    EXPECT_EQ(first(w, u"headerTitle"_s)->property("text").toString(), u"Password"_s);
    EXPECT_TRUE(first(w, u"mask"_s)->isVisible());
    EXPECT_FALSE(first(w, u"fullText"_s)->isVisible());
    // Hiding the item would not be enough: its text could still be read through the item tree, so
    // it has to be empty as well.
    EXPECT_TRUE(first(w, u"fullText"_s)->property("text").toString().isEmpty()); // nothing behind the mask
    EXPECT_FALSE(first(w, u"editButton"_s)->isVisible());
    w->grabWindow().save(shotName("preview-secret"));

    QTemporaryDir dir;
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(QColor(0xe0, 0xe8, 0xf0));
    QPainter painter(&picture);
    painter.fillRect(40, 40, 560, 60, QColor(0x35, 0x84, 0xe4));
    painter.fillRect(40, 140, 260, 220, QColor(0x2e, 0xc2, 0x7e));
    painter.fillRect(340, 140, 260, 220, QColor(0xf6, 0xd3, 0x2d));
    // A named painter stays active on the image until it is ended, which has to happen before the
    // image is saved.
    painter.end();
    picture.save(dir.filePath(u"shot.png"_s));
    ClipItem shot = entry(u"Screenshot"_s, 3);
    shot.setImageHash(u"0a1b"_s);
    shot.setSourceApp(u"Screenshot"_s);
    pane.setItem(shot);
    // Set after the window was made, so this also covers a picture arriving late through the
    // binding.
    w->setProperty("picture", QUrl::fromLocalFile(dir.filePath(u"shot.png"_s)));
    QQuickItem* image = first(w, u"picture"_s);
    // 1 is Image.Ready. Loading may take a few turns of the event loop, and a picture that fails
    // to load never gets there, so the wait runs out and the test stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 3000));
    QTest::qWait(150);
    // At the full 332 wide, a picture of 640 by 400 would be about 207 high. The low bound catches
    // one that collapsed without fixing the exact layout.
    EXPECT_GT(image->height(), 100);
    w->grabWindow().save(shotName("preview-picture"));
    owned.clear();
}

// Laid out as the window lays it out (filling the width it is given), the pane with all of its
// buttons stays inside that width, and copied files' paths stand off the box's top edge.
TEST_F(RowViewsTest, PreviewFitsTheWindowWithEveryButtonAndFiles)
{
    PreviewPane pane;
    ClipItem text = entry(u"Agenda for Thursday\nBudget review\nHiring plan\nLaunch date"_s, 5);
    text.setSourceApp(u"Pages"_s);
    pane.setItem(text);
    MenuModel more;
    more.setEntries({MenuEntry::action(u"Make a QR code"_s, [] {})});
    QQuickWindow* w = show(
        u"ColumnLayout { width: 332; PreviewPane { Layout.fillWidth: true; pane: window.pane; "
        u"moreMenu: window.menuModel } }"_s,
        {{u"pane"_s, QVariant::fromValue<QObject*>(&pane)}, {u"menuModel"_s, QVariant::fromValue<QObject*>(&more)}});
    ASSERT_NE(w, nullptr);
    QQuickItem* host = first(w, u"host"_s);
    // The right edge of an item in the coordinates of the 332 wide host, whatever it is nested in.
    // The checks allow up to 332.5, half a pixel for rounding in the layout.
    const auto right = [&](const QString& name) {
        QQuickItem* item = first(w, name);
        return item->mapToItem(host, QPointF(item->width(), 0)).x();
    };
    EXPECT_TRUE(first(w, u"editButton"_s)->isVisible());
    EXPECT_TRUE(first(w, u"moreButton"_s)->isVisible());
    for (const QString& name : {u"contentBox"_s, u"backButton"_s, u"moreButton"_s, u"goBackHint"_s})
        EXPECT_LE(right(name), 332.5) << name.toStdString();
    // "Space to go back" shows whole, beside the buttons or on its own line under them.
    QStringList hints;
    // The hint exists in two places. One counts as shown only if it is visible, not faded out by
    // its opacity and not cut short with an ellipsis.
    for (const QString& name : {u"goBackHint"_s, u"goBackHintLine"_s}) {
        QQuickItem* hint = first(w, name);
        if (hint->isVisible() && hint->opacity() > 0 && !hint->property("truncated").toBool()) {
            hints << name;
            EXPECT_EQ(hint->property("text").toString(), u"Space to go back"_s);
            EXPECT_LE(right(name), 332.5) << name.toStdString();
            // A hint narrower than its implicit width would lose part of its text; half a pixel is
            // again left for rounding.
            EXPECT_GE(hint->width(), hint->implicitWidth() - 0.5) << name.toStdString();
        }
    }
    // None would mean that the hint is cut off or gone in this layout, two that it is shown twice.
    EXPECT_EQ(hints.size(), 1) << hints.join(u", "_s).toStdString();
    w->grabWindow().save(shotName("preview-every-button"));

    ClipItem files = entry(u"Budget 2026.csv, Floor plan.svg"_s, 60);
    files.setFileURLs(QStringList{u"/home/maya/Budget 2026.csv"_s, u"/home/maya/Floor plan.svg"_s});
    pane.setItem(files);
    QTest::qWait(150);
    QQuickItem* box = first(w, u"contentBox"_s);
    const QList<QQuickItem*> paths = named(w, u"filePath"_s);
    ASSERT_EQ(paths.size(), 2);
    // Measured from the box's own top edge, so it holds wherever the box sits in the pane.
    EXPECT_GE(paths[0]->mapToItem(box, QPointF(0, 0)).y(), 8);
    EXPECT_LE(right(u"contentBox"_s), 332.5);
    w->grabWindow().save(shotName("preview-files"));
    owned.clear();
}

TEST_F(RowViewsTest, CompareView)
{
    // The lookup by id finds nothing here; both entries are handed to show() directly.
    CompareView compare([](const QUuid&) { return std::optional<ClipItem>(); });
    compare.show(entry(u"The quick brown fox jumps over the lazy dog"_s, 3),
                 entry(u"The quick red fox leaps over the lazy  dog"_s, 1));
    // The comparison is not finished when show() returns. Waiting runs the event loop until the
    // result is in, so the window below is made with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !compare.isBusy(); }, 3000));
    QQuickWindow* w = show(u"CompareView { width: 332; compare: window.compare }"_s,
                           {{u"compare"_s, QVariant::fromValue<QObject*>(&compare)}});
    ASSERT_NE(w, nullptr);
    expectPlainText(w);
    // "brown" to "red" and "jumps" to "leaps" make two added and two removed. The third addition
    // is the second space in "lazy  dog", the only other difference.
    EXPECT_EQ(first(w, u"summary"_s)->property("text").toString(),
              u"3 added (green), 2 removed (red) going from the first to the second."_s);
    w->grabWindow().save(shotName("compare"));

    // The same window now has to take in a second result, this time of several lines, with one
    // line changed and a line break added at the end. It is grabbed for a look only.
    compare.show(entry(u"line one\nline two\nline three"_s, 3), entry(u"line one\nline 2\nline three\n"_s, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !compare.isBusy(); }, 3000));
    QTest::qWait(150);
    w->grabWindow().save(shotName("compare-lines"));
    owned.clear();
}

TEST_F(RowViewsTest, ShortcutHelpAndHints)
{
    SettingsFixture fixture;
    AppSettings& settings = fixture.open();
    PasteStack stack;
    stack.setIsActive(true);
    stack.enqueue(u"one"_s);
    stack.enqueue(u"two"_s);
    FakeWindowHost desktop;
    // Works on the test's own settings and stack, so a switch flipped in the view can be seen in
    // `settings` below. These are locals, hence the clear() at the end.
    ShortcutsHelpModel help(settings, stack, desktop);
    QQuickWindow* w =
        show(u"HelpView { width: 332; help: window.help }"_s, {{u"help"_s, QVariant::fromValue<QObject*>(&help)}});
    ASSERT_NE(w, nullptr);
    expectPlainText(w);
    EXPECT_EQ(named(w, u"detail"_s).size(), 7);
    QList<QQuickItem*> switches = named(w, u"quickPasteSwitch"_s);
    // The help may hold switches that are not shown; exactly one is to be visible, and only that
    // one can be clicked.
    switches.removeIf([](QQuickItem* i) { return !i->isVisible(); });
    ASSERT_EQ(switches.size(), 1);
    QQuickItem* switchItem = switches.first();
    QTest::mouseClick(w, Qt::LeftButton, {},
                      switchItem->mapToScene(QPointF(switchItem->width() / 2, switchItem->height() / 2)).toPoint());
    // Looked up in the settings and not on the switch, so the check covers the whole way from the
    // click through the model.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings.quickPasteKeys(); }, 2000));
    QTest::qWait(200);
    w->grabWindow().save(shotName("help"));

    QQuickWindow* hints = show(uR"(
        Column {
            width: 332; spacing: 8
            CommandHintCard { width: 332; help: window.help; hint: "pasteStack" }
            CommandHintCard { width: 332; help: window.help; hint: "overview" }
        })"_s,
                               {{u"help"_s, QVariant::fromValue<QObject*>(&help)}});
    ASSERT_NE(hints, nullptr);
    hints->grabWindow().save(shotName("hints"));
    owned.clear();
}

TEST_F(RowViewsTest, CombineBarTipAndRowMenu)
{
    ContentWorld world;
    auto [clock, store, host, view] = world.parts();
    ClipItem a = ClipItem::create(u"Quarterly figures"_s, clock.now());
    a.setCollection(u"Work"_s);
    store.addImported({a, ClipItem::create(u"Agenda for Tuesday"_s, clock.now())},
                      ClipboardStore::ImportOrder::arranged);
    // Both entries go into the basket, which is where the "2" in the bar's text comes from.
    for (const ClipItem& item : store.items())
        view.basket()->toggle(item);
    view.basket()->noteSeveralPaste();
    view.basket()->setShowSeveralTip(true);
    view.windowShown();

    // The window's `help` slot carries the basket here.
    QQuickWindow* w = show(uR"(
        Column {
            width: 332; spacing: 8
            CombineBar { width: 332; basket: window.help }
            SeveralTipBar { width: 332; basket: window.help }
        })"_s,
                           {{u"help"_s, QVariant::fromValue<QObject*>(view.basket())}});
    ASSERT_NE(w, nullptr);
    expectPlainText(w);
    EXPECT_EQ(first(w, u"basketText"_s)->property("text").toString(), u"2 to combine"_s);
    EXPECT_TRUE(first(w, u"compareButton"_s)->isVisible());
    w->grabWindow().save(shotName("combine"));

    // The rows as the window's list draws them, over the window's own model.
    QQuickWindow* list = show(uR"(
        ListView {
            width: 332; height: 120; spacing: 6
            model: window.menuModel.model
            delegate: HistoryRow { width: 332; history: window.menuModel; basket: window.help }
        })"_s,
                              {{u"help"_s, QVariant::fromValue<QObject*>(view.basket())},
                               {u"menuModel"_s, QVariant::fromValue<QObject*>(view.list())}},
                              150);
    ASSERT_NE(list, nullptr);
    // Off the rows, as a hovered row looks different.
    QTest::mouseMove(list, QPoint(2, 2));
    QTest::qWait(200);
    ASSERT_EQ(named(list, u"title"_s).size(), 2);
    EXPECT_EQ(named(list, u"title"_s)[0]->property("text").toString(), store.items().at(0).text);
    // A click chooses the entry; the row then shows the window's confirmation.
    QQuickItem* title = named(list, u"title"_s)[1];
    // A click near the title's corner lands on the row itself and not on one of its controls.
    QTest::mouseClick(list, Qt::LeftButton, {}, title->mapToScene(QPointF(5, 5)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(list, u"copiedLabel"_s)[1]->isVisible(); }, 2000));
    QTest::mouseMove(list, QPoint(2, 2));
    QTest::qWait(200);
    list->grabWindow().save(shotName("history-rows"));

    // The row's context menu, opened by a right click as the window opens it: the desktop's popup
    // menu, which reaches past the 150-pixel window.
    WidgetPopupMenus menus;
    host.menus = &menus;
    QTest::mouseClick(list, Qt::RightButton, {}, title->mapToScene(QPointF(5, 5)).toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return menus.isOpen(); }, 2000));
    QMenu* menu = menus.openMenu();
    ASSERT_NE(menu, nullptr);
    // Taller than the window it was opened from, so the menu cannot be an item drawn and clipped
    // inside that window.
    EXPECT_GT(menu->height(), list->height());
    EXPECT_EQ(menu->actions().first()->text(), u"Preview and edit"_s);
    QTest::qWait(300);
    menu->grab().save(shotName("row-menu"));
    menu->hide();
    // Closing is waited for, so the menu is done with before `menus` goes out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menus.isOpen(); }, 2000));
    host.menus = nullptr;
    owned.clear();
}

// A row the view makes before the list knows its entry (the view catching up with an entry moved
// to the top while the list was scrolled) shows a blank row, without an error from QML.
TEST_F(RowViewsTest, ARowTheListDoesNotKnowYetShowsBlankWithoutErrors)
{
    ContentWorld world;
    auto [clock, store, host, view] = world.parts();
    store.addImported({ClipItem::create(u"Agenda for Tuesday"_s, clock.now())}, ClipboardStore::ImportOrder::arranged);
    view.windowShown();

    // Before show(), because the errors in question would come while the rows are being created.
    collectQmlWarnings();
    // The properties a list view would fill in from the model are set by hand. The history holds
    // one entry, so index 0 exists and index 7 lies past the end.
    QQuickWindow* w = show(uR"(
        Column {
            width: 332; spacing: 6
            HistoryRow { objectName: "known"; width: 332; history: window.menuModel
                         index: 0; entryId: ""; revision: 0; thumbnailUrl: "" }
            HistoryRow { objectName: "unknown"; width: 332; history: window.menuModel
                         index: 7; entryId: ""; revision: 0; thumbnailUrl: "" }
        })"_s,
                           {{u"menuModel"_s, QVariant::fromValue<QObject*>(view.list())}}, 200);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(qmlWarnings, QStringList());
    const auto titleOf = [&](const QString& row) {
        for (QQuickItem* item : items(first(w, row)))
            if (item->objectName() == u"title"_s)
                return item->property("text").toString();
        // Differs from an empty title on purpose: the check for the unknown row passes only if the
        // title item is there and blank.
        return u"(no title)"_s;
    };
    EXPECT_EQ(titleOf(u"known"_s), u"Agenda for Tuesday"_s);
    EXPECT_EQ(titleOf(u"unknown"_s), QString());
    owned.clear();
}

// The rows of the real list view show, at every moment, the entry the list model holds at their
// position: while the model takes a new list in one run of rows at a time, while an entry moves to
// the top with the list scrolled away from it, as rows are reused for other positions, and after
// each change. No row shows blank or another entry's text, and QML reports nothing.
TEST_F(RowViewsTest, HistoryRowsShowTheModelsEntryThroughMovesAndFilters)
{
    ContentWorld world;
    auto [clock, store, host, view] = world.parts();
    // Entry n gets word n % 4, so the full names used in the steps can be worked out: 21 and 33
    // are "beta", 7 and 39 are "delta".
    const char* const words[] = {"alpha", "beta", "gamma", "delta"};
    QList<ClipItem> entries;
    for (int n = 0; n < 40; ++n)
        entries << ClipItem::create(u"%1 entry %2"_s.arg(QLatin1String(words[n % 4])).arg(n),
                                    clock.now().addSecs(-60 * n));
    store.addImported(entries, ClipboardStore::ImportOrder::arranged);
    view.windowShown();
    WindowList& list = *view.list();
    QAbstractItemModel& model = *list.model();
    // Watches the model's own signals and row counts during the whole test and aborts on the first
    // contradiction, so a fault in the model is not mistaken for one in the view.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    collectQmlWarnings();
    // The basket travels as the only element of `rows`. The fixed height shows a few of the 40
    // rows, so rows do get scrolled out and reused.
    QQuickWindow* w = show(uR"(
        HistoryList { objectName: "historyList"; width: 332; height: 260
                      history: window.menuModel; basket: window.rows[0] })"_s,
                           {{u"menuModel"_s, QVariant::fromValue<QObject*>(&list)},
                            {u"rows"_s, QVariantList{QVariant::fromValue<QObject*>(view.basket())}}},
                           300);
    ASSERT_NE(w, nullptr);
    QQuickItem* view_ = first(w, u"historyList"_s);

    // Every row the view shows (not kept aside for later) against the model's entry at its place.
    QString step;
    QStringList wrong;
    int checked = 0;
    // Collects mismatches instead of failing at once, so one run reports all of them with the step
    // and the moment. It is called from inside the model's signals as well as after things have
    // settled.
    const auto check = [&](const char* when) {
        for (QQuickItem* row : named(w, u"row"_s)) {
            if (!row->isVisible())
                continue;
            const int index = row->property("index").toInt();
            if (index < 0)
                continue; // leaving the view
            QString shown = u"(no title)"_s;
            for (QQuickItem* item : items(row))
                if (item->objectName() == u"title"_s)
                    shown = item->property("text").toString();
            // A row whose index the model no longer has is compared with a text no entry has, so
            // it is reported too.
            const QString held = index < model.rowCount()
                                     ? model.index(index, 0).data(HistoryModel::TextRole).toString()
                                     : u"(past the model's end)"_s;
            ++checked;
            if (shown != held)
                wrong << u"%1, %2: row %3 shows \"%4\", the model holds \"%5\""_s.arg(step, QLatin1String(when))
                             .arg(index)
                             .arg(shown, held);
        }
    };
    // After the view has taken each change in (its connections were made first).
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, w, [&] { check("inserted"); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, w, [&] { check("removed"); });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, w, [&] { check("moved"); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, w, [&] { check("changed"); });
    const auto settle = [&] {
        // Lets layout that the view put off until the next frame happen; the checks inside the
        // signals look at the state before that.
        QTest::qWait(30);
        check("settled");
    };
    // Looks the entry up by text when the step runs, so it gets the current state with its present
    // pin. If there is none, the failure is recorded and an empty entry returned.
    const auto entryWith = [&](const QString& text) {
        for (const ClipItem& item : store.items())
            if (item.text.toString() == text)
                return item;
        ADD_FAILURE() << text.toStdString();
        return ClipItem();
    };
    const auto scrollToEnd = [&] {
        QMetaObject::invokeMethod(view_, "positionViewAtEnd");
        settle();
    };

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The steps build on each other and must keep their order: "unpinning" needs the pin of the
    // first step, and the ones from "pinning a match" to "deleting a match" run under the term
    // "ta". Of the 40 texts all contain "a", 10 contain "alpha" and 20 contain "ta". "beta entry
    // new" contains it as well, "omega entry new" does not.
    const Step steps[] = {
        {"pinning the last entry with the list scrolled to it",
         [&] {
             scrollToEnd();
             store.togglePin(entryWith(u"delta entry 39"_s));
         }},
        {"copying an entry from the middle with the list at its end",
         [&] {
             scrollToEnd();
             store.copy(entryWith(u"beta entry 21"_s));
         }},
        {"typing a term", [&] { view.query()->setQuery(u"a"_s); }},
        {"narrowing it", [&] { view.query()->setQuery(u"alpha"_s); }},
        {"another term", [&] { view.query()->setQuery(u"ta"_s); }},
        {"pinning a match scrolled to",
         [&] {
             scrollToEnd();
             store.togglePin(entryWith(u"beta entry 33"_s));
         }},
        {"a copy that matches", [&] { store.copyText(u"beta entry new"_s); }},
        {"a copy that does not", [&] { store.copyText(u"omega entry new"_s); }},
        {"deleting a match", [&] { store.deleteItem(entryWith(u"delta entry 7"_s)); }},
        {"clearing the term while scrolled",
         [&] {
             scrollToEnd();
             view.query()->setQuery(QString());
         }},
        {"unpinning", [&] { store.togglePin(entryWith(u"delta entry 39"_s)); }},
        {"deleting from the top", [&] { store.deleteItem(store.at(0)); }},
        {"a term, then back",
         [&] {
             view.query()->setQuery(u"gamma"_s);
             settle();
             scrollToEnd();
             view.query()->setQuery(QString());
         }},
    };
    for (const Step& s : steps) {
        // Set before the step runs, because the signals it causes already report under this name.
        step = QString::fromLatin1(s.name);
        s.run();
        settle();
        // Back to the top after each step, which checks the rows there too and gives the next step
        // the same start. Steps that need the end scroll there themselves.
        QMetaObject::invokeMethod(view_, "positionViewAtBeginning");
        settle();
    }
    // Without this the test would also pass if no row had ever been found to compare.
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
    EXPECT_EQ(qmlWarnings, QStringList());
    owned.clear();
}

// A history row is one element for assistive technologies with "Preview", "Pin" or "Unpin", "Add
// note" or "Edit note" and "Delete" beside pressing it; performed through the accessibility
// interface they do what the row's menu does, over the window's own list.
TEST_F(RowViewsTest, HistoryRowsOfferTheirNamedActionsToAssistiveTechnologies)
{
    ContentWorld world;
    auto [clock, store, host, view] = world.parts();
    // Pinned and with a note, the opposite of the second entry in both, so the two rows between
    // them cover both wordings of each changing action.
    ClipItem noted = ClipItem::create(u"Invoice 4711 paid"_s, clock.now());
    noted.setNote(u"tax"_s);
    noted.pinned = true;
    store.addImported({noted, ClipItem::create(u"Agenda for Tuesday"_s, clock.now().addSecs(-60))},
                      ClipboardStore::ImportOrder::arranged);
    view.windowShown();

    QQuickWindow* w = show(uR"(
        ListView {
            width: 332; height: 160; spacing: 6
            model: window.menuModel.model
            delegate: HistoryRow { objectName: "historyRow"; width: 332; history: window.menuModel }
        })"_s,
                           {{u"menuModel"_s, QVariant::fromValue<QObject*>(view.list())}}, 180);
    ASSERT_NE(w, nullptr);
    // Asks for the row anew on each call, since pinning or deleting can give a position another
    // row item.
    const auto rowElement = [&](int index) -> QAccessibleInterface* {
        const QList<QQuickItem*> rows = named(w, u"historyRow"_s);
        return index < rows.size() ? QAccessible::queryAccessibleInterface(rows[index]) : nullptr;
    };
    QAccessibleInterface* first = rowElement(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->actionInterface(), nullptr);
    EXPECT_EQ(first->actionInterface()->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), u"Preview"_s, u"Unpin"_s, u"Edit note"_s,
                           u"Delete"_s}));
    EXPECT_TRUE(first->text(QAccessible::Name).startsWith(u"Invoice 4711 paid, pinned"_s))
        << first->text(QAccessible::Name).toStdString();
    // In the window's tree, under the list.
    QAccessibleInterface* up = first->parent();
    // Climbs until the window is reached. Ending at null would mean that the row is not connected
    // to the window's tree, where a screen reader would not find it.
    while (up && up->object() != w)
        up = up->parent();
    EXPECT_NE(up, nullptr);

    QAccessibleInterface* second = rowElement(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(
        second->actionInterface()->actionNames(),
        (QStringList{QAccessibleActionInterface::pressAction(), u"Preview"_s, u"Pin"_s, u"Add note"_s, u"Delete"_s}));
    // The id is kept because pinning may move the entry to another position.
    const QUuid agenda = store.items().at(1).id;
    second->actionInterface()->doAction(u"Pin"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.item(agenda) && store.item(agenda)->pinned; }, 2000));

    QAccessibleInterface* row = rowElement(0);
    ASSERT_NE(row, nullptr);
    row->actionInterface()->doAction(u"Preview"_s);
    EXPECT_TRUE(view.preview()->isPreviewing());
    // Closed again so that the next action starts from the list.
    view.preview()->setIsPreviewing(false);
    // Index 3 follows the order checked above: press, preview, pin, note, delete. Going by
    // position avoids depending on which of the two wordings this row has.
    row->actionInterface()->doAction(row->actionInterface()->actionNames().at(3)); // "Add note" / "Edit note"
    ASSERT_TRUE(view.searchBars()->namePrompt());
    EXPECT_EQ(view.searchBars()->namePrompt()->kind(), WindowTypes::PromptKind::note);
    // Taken before the deletion, since afterwards position 0 holds another entry.
    const QUuid firstId = store.items().at(0).id;
    rowElement(0)->actionInterface()->doAction(u"Delete"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.item(firstId); }, 2000));
    EXPECT_EQ(store.items().size(), 1);
    owned.clear();
}

} // namespace
} // namespace larkspan::test
