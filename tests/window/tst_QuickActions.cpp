/*
 * Builds a window over the fixture's store and checks which quick actions an entry gets, what
 * running them does, and what a dragged row carries. The list is worked out when it is asked for,
 * from the entry, the settings, the front application, the meaning index and the placeholders. A
 * QR action or a drag looks at the store again, so an entry that became a secret meanwhile is left
 * alone. Effects are read back from the pasteboard, the host's save dialogs, typedOut and the
 * window's action runner.
 */
#include "pasting/PasteContext.h"
#include "pictures/ImageTools.h"
#include "platform/AppActivation.h"
#include "privacy/PlaceholderMap.h"
#include "search/MeaningIndex.h"
#include "window/ActionRunner.h"
#include "window/QuickActions.h"
#include "WindowFixture.h"

#include <QFileInfo>
#include <QImage>
#include <QMimeData>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;

namespace {

QByteArray quickPngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    return ImageTools::encodePNG(image);
}

// Owns the services that the window borrows by pointer. The constructor hands over front and
// index, and quick() adds the placeholders when the window is built.
class QuickActionsTest : public WindowTest {
protected:
    QuickActionsTest()
    {
        context = &front;
        meaning = &index;
        // Naming a path is enough for the similar-entries action to be offered; no model file has
        // to be there. A locator that returns nothing withdraws the action.
        index.setModelLocator([] { return std::optional<QString>(QStringLiteral("/nonexistent/model.bin")); });
        // Finding similar entries has a test of its own.
        settings.setMeaningSearch(false);
    }

    // Builds the window at the first call and reuses it afterwards, so the connection is made once
    // and each request for similar entries is noted a single time. moreServices has to be set
    // before makeView(), or the window would be built without the placeholders. Tests that use
    // view directly must first have called quick(), titles() or named().
    QuickActions& quick()
    {
        if (!view) {
            moreServices = [this](WindowServices& services) { services.placeholders = &placeholders; };
            ContentView& v = makeView();
            QObject::connect(v.query(), &WindowQuery::similarToChanged, v.query(), [this] {
                if (const std::optional<ClipItem> item = view->query()->similarTo())
                    similarAsked << item->id;
            });
        }
        return view->quickActions();
    }

    QStringList titles(const ClipItem& item)
    {
        QStringList out;
        for (const QuickAction& a : quick().quickActions(item))
            out << a.title;
        return out;
    }

    QuickAction named(const ClipItem& item, const QString& title)
    {
        for (const QuickAction& a : quick().quickActions(item)) {
            if (a.title == title)
                return a;
        }
        // ADD_FAILURE() marks the test as failed but does not leave the function, so an empty
        // action still has to be returned.
        ADD_FAILURE() << "no action " << title.toStdString();
        return {};
    }

    // With withFile false the entry names a picture whose file was never written, which gives the
    // tests a picture that cannot be read. The edit runs after the hash is set, so it sees a
    // picture entry.
    ClipItem picture(const QString& hash, bool withFile, const std::function<void(ClipItem&)>& edit = {})
    {
        if (withFile)
            writeFile(imagePath(hash + QStringLiteral(".png")), quickPngOf(20, 10));
        return add(QStringLiteral("Image"), 0, [&](ClipItem& item) {
            item.setImageHash(hash);
            if (edit)
                edit(item);
        });
    }

    void frontApp(std::optional<QString> bundle, std::optional<QString> name)
    {
        front.update(RunningApp{42, 7, std::move(bundle), std::move(name)});
    }

    PasteContext front;
    MeaningIndex index{clock};
    PlaceholderMap placeholders{PlaceholderMap::defaultLifetime, clock};
    QList<QUuid> similarAsked;
};

} // namespace

TEST_F(QuickActionsTest, PicturesGetTheirListWithoutRemovingTheBackground)
{
    struct Case {
        const char* name;
        std::function<void(ClipItem&)> edit;
        QStringList titles;
    };
    const QStringList always = {QStringLiteral("Shrink image"), QStringLiteral("Save as JPEG\u2026"),
                                QStringLiteral("Read QR code"), QStringLiteral("Hide sensitive text")};
    // Text in the picture adds the copy action, empty text counts as none, and a file list takes
    // away the search for similar pictures. That search is listed here while meaning search is
    // switched off, so it does not depend on that setting. Titles are compared as lists, so their
    // order is tested too.
    const QList<Case> cases = {
        {"text and no files", [](ClipItem& i) { i.setImageText(QStringLiteral("Invoice 42")); },
         QStringList{QStringLiteral("Copy text in picture"), QStringLiteral("Find similar pictures")} + always},
        {"no text, a file list", [](ClipItem& i) { i.setFileURLs(QStringList{QStringLiteral("/tmp/a.png")}); }, always},
        {"empty text", [](ClipItem& i) { i.setImageText(QString()); },
         QStringList{QStringLiteral("Find similar pictures")} + always},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(picture(QString::fromLatin1(c.name), true, c.edit)), c.titles) << c.name;

    // The save title ends in the one ellipsis character.
    EXPECT_TRUE(always[1].endsWith(QChar(0x2026)));
}

TEST_F(QuickActionsTest, FilesOfferTheirTextOnlyForOneReadableFile)
{
    struct Case {
        QStringList paths;
        QStringList titles;
    };
    // One path with a .pdf or .txt ending, in either case, offers the text; two paths or a .zip do
    // not. An empty file list still makes it a file entry, so it gets no text actions such as the
    // QR code either.
    const QList<Case> cases = {
        {{QStringLiteral("/home/u/report.pdf")}, {QStringLiteral("Copy text from file")}},
        {{QStringLiteral("/home/u/NOTES.TXT")}, {QStringLiteral("Copy text from file")}},
        {{QStringLiteral("/home/u/a.pdf"), QStringLiteral("/home/u/b.pdf")}, {}},
        {{QStringLiteral("/home/u/archive.zip")}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const ClipItem item =
            add(c.paths.join(u' ') + QStringLiteral(" files"), 0, [&](ClipItem& i) { i.setFileURLs(c.paths); });
        EXPECT_EQ(titles(item), c.titles) << c.paths.join(u',').toStdString();
    }
}

TEST_F(QuickActionsTest, ColourFormsLeaveOutOnlyTheFormTheTextIsWrittenIn)
{
    using Form = QuickActions::ColourForm;
    // One colour in three forms. Red is the highest part and blue the lowest, so the hue is 60 *
    // 136 / 255 = 32.
    const Form hex{QStringLiteral("hex"), QStringLiteral("#FF8800")};
    const Form rgb{QStringLiteral("RGB"), QStringLiteral("rgb(255, 136, 0)")};
    const Form hsl{QStringLiteral("HSL"), QStringLiteral("hsl(32, 100%, 50%)")};
    struct Case {
        QString text;
        QList<Form> forms;
    };
    // A form is left out when it equals the text, apart from case and surrounding blanks. So
    // #ff8800 drops hex, but #f80 keeps it because the short spelling differs, and rgb(255,136,0)
    // keeps RGB because its spaces are missing.
    const QList<Case> cases = {
        {QStringLiteral("#ff8800"), {rgb, hsl}},          {QStringLiteral("  #FF8800\n"), {rgb, hsl}},
        {QStringLiteral("#f80"), {hex, rgb, hsl}},        {QStringLiteral("rgb(255,136,0)"), {hex, rgb, hsl}},
        {QStringLiteral("rgb(255, 136, 0)"), {hex, hsl}}, {QStringLiteral("not a colour"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuickActions::colourForms(c.text), c.forms) << c.text.toStdString();

    EXPECT_EQ(titles(add(QStringLiteral("#ff8800"))),
              (QStringList{QStringLiteral("Copy as RGB: rgb(255, 136, 0)"),
                           QStringLiteral("Copy as HSL: hsl(32, 100%, 50%)"), QStringLiteral("Make a QR code")}));
}

TEST_F(QuickActionsTest, CopyingAColourWritesTheClipboardWithoutANewEntry)
{
    const ClipItem colour = add(QStringLiteral("#f80"));
    const int entries = int(store->items().size());
    named(colour, QStringLiteral("Copy as hex: #FF8800")).run();
    EXPECT_EQ(pasteboard.string(), QStringLiteral("#FF8800"));
    // The store has noted the change count of this write, so the poll below finds nothing new and
    // adds no entry.
    EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
    monitor->poll();
    EXPECT_EQ(int(store->items().size()), entries);
    EXPECT_FALSE(view->actions()->result());
}

TEST_F(QuickActionsTest, TypingOutNeedsTheFrontApplication)
{
    const ClipItem text = add(QStringLiteral("hello there"));
    const ClipItem secret =
        add(QStringLiteral("hunter2"), 0, [](ClipItem& i) { i.setSensitiveReason(QStringLiteral("Password")); });
    const ClipItem image = picture(QStringLiteral("pic"), true);

    EXPECT_FALSE(quick().typeOutAction(text));
    // Without a front application a secret has no action at all; with one, typing out is the
    // single action it gets.
    EXPECT_EQ(titles(secret), QStringList{});

    frontApp(QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor"));
    EXPECT_EQ(quick().typeOutAction(text)->title, QStringLiteral("Type it out in Text Editor"));
    EXPECT_EQ(quick().typeOutAction(text)->symbol, QStringLiteral("keyboard"));
    EXPECT_FALSE(quick().typeOutAction(image));
    frontApp(QStringLiteral("org.gnome.gedit"), std::nullopt);
    EXPECT_EQ(titles(secret), QStringList{QStringLiteral("Type it out in the app")});
    named(secret, QStringLiteral("Type it out in the app")).run();
    ASSERT_EQ(typedOut.size(), 1);
    EXPECT_EQ(typedOut[0].id, secret.id);
    EXPECT_EQ(titles(text), (QStringList{QStringLiteral("Type it out in the app"), QStringLiteral("Make a QR code")}));
}

TEST_F(QuickActionsTest, FindSimilarEntriesNeedsMeaningSearch)
{
    const ClipItem text = add(QStringLiteral("meeting notes for the quarterly review"));
    const QString title = QStringLiteral("Find similar entries");
    settings.setMeaningSearch(true);
    EXPECT_TRUE(titles(text).contains(title));
    named(text, title).run();
    EXPECT_EQ(similarAsked, QList<QUuid>{text.id});

    settings.setMeaningSearch(false);
    EXPECT_FALSE(titles(text).contains(title));
    settings.setMeaningSearch(true);
    // The setting is on but no model is found, so the action disappears: it needs both.
    index.setModelLocator([] { return std::nullopt; });
    EXPECT_FALSE(titles(text).contains(title));
}

TEST_F(QuickActionsTest, RestoringAndQRCodesFollowTheirCounts)
{
    // Each call files the value in the map and returns the placeholder for it. The window gets the
    // same map through quick(), so it can count the placeholders in an entry's text.
    const QString one = placeholders.placeholder(QStringLiteral("ann@example.org"), FindingKind::email);
    const QString two = placeholders.placeholder(QStringLiteral("+44 20 7946 0958"), FindingKind::phone);
    struct Case {
        QString text;
        std::optional<QString> restore;
        bool qr;
    };
    // The QR limit is 1000 visible characters, not counting blanks at the ends. The padded row has
    // 1003 characters yet passes, and 1000 accented letters pass although they take 2000 UTF-16
    // units.
    const QList<Case> cases = {
        {QStringLiteral("Mail ") + one, QStringLiteral("Restore 1 private detail"), true},
        {one + QStringLiteral(" or ") + two, QStringLiteral("Restore 2 private details"), true},
        {QString(1000, u'a'), std::nullopt, true},
        {QStringLiteral("  ") + QString(1000, u'b') + QStringLiteral("\n"), std::nullopt, true},
        {QString(1001, u'c'), std::nullopt, false},
        {QStringLiteral("   \n "), std::nullopt, false},
        // Characters as the user sees them: 1000 letters with a combining accent each.
        {QStringLiteral("e\u0301").repeated(1000), std::nullopt, true},
        {QStringLiteral("e\u0301").repeated(1001), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const QStringList got = titles(add(c.text));
        EXPECT_EQ(got.contains(QStringLiteral("Make a QR code")), c.qr) << c.text.left(20).toStdString();
        if (c.restore)
            EXPECT_TRUE(got.contains(*c.restore)) << got.join(u',').toStdString();
        else
            EXPECT_FALSE(got.join(u',').contains(QStringLiteral("Restore")));
    }
}

TEST_F(QuickActionsTest, AnActionDoesNothingToAnEntryThatBecameASecret)
{
    const ClipItem text = add(QStringLiteral("share this later"));
    const QuickAction qr = named(text, QStringLiteral("Make a QR code"));
    ClipItem secret = *store->item(text.id);
    secret.setSensitiveReason(QStringLiteral("Password"));
    store->replaceHistory({secret});
    // Running the action raises generation(), as the last check shows, so an unchanged value means
    // that run() did nothing.
    const quint64 before = view->actions()->generation();
    qr.run();
    EXPECT_EQ(view->actions()->generation(), before);

    // A gone entry still runs on the copy the list was made with.
    store->replaceHistory({});
    qr.run();
    EXPECT_EQ(view->actions()->generation(), before + 1);
}

TEST_F(QuickActionsTest, SavingAsJPEGWritesAPrivateFileOrTellsWhyNot)
{
    const ClipItem photo = picture(QStringLiteral("photo"), true);
    // The host answers the save dialog with this path; an empty optional acts as cancelling.
    host.savePath = home.dataHome() + QStringLiteral("/out.jpg");
    named(photo, QStringLiteral("Save as JPEG\u2026")).run();
    EXPECT_EQ(host.saveDialogs, QStringList{QStringLiteral("Larkspan Image.jpg | JPEG pictures (*.jpg *.jpeg)")});
    const QByteArray written = readFile(*host.savePath);
    // JPEG data begins with these two bytes, so the picture was converted and not copied from the
    // stored PNG.
    EXPECT_TRUE(written.startsWith("\xFF\xD8"));
    const QFileDevice::Permissions mode = QFileInfo(*host.savePath).permissions();
    EXPECT_TRUE(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
    EXPECT_FALSE(
        mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_FALSE(view->actions()->errorMessage());

    // A place that cannot be written: the user is told.
    host.savePath = home.dataHome() + QStringLiteral("/no such folder/out.jpg");
    quick().saveJPEG(photo);
    ASSERT_TRUE(view->actions()->errorMessage());
    EXPECT_TRUE(view->actions()->errorMessage()->contains(QStringLiteral("out.jpg")));

    // A picture that cannot be read offers no dialog at all; cancelling writes nothing.
    host.saveDialogs.clear();
    // The picture is read before the dialog is shown, so the user is not asked for a place when
    // there is nothing to save.
    quick().saveJPEG(picture(QStringLiteral("unreadable"), false));
    EXPECT_TRUE(host.saveDialogs.isEmpty());
    host.savePath.reset();
    quick().saveJPEG(photo);
    EXPECT_EQ(host.saveDialogs.size(), 1);
}

TEST_F(QuickActionsTest, WhatADragCarries)
{
    const QString filePath = home.dataHome() + QStringLiteral("/drag.txt");
    writeFile(filePath, QByteArrayLiteral("x"));
    const ClipItem text = add(QStringLiteral("plain words"));
    const ClipItem other = add(QStringLiteral("more words"), 5);
    const ClipItem secret =
        add(QStringLiteral("hunter2"), 6, [](ClipItem& i) { i.setSensitiveReason(QStringLiteral("Password")); });
    // Of these two paths only the first was written, so the drag carries one URL. The next entry
    // has no existing file and carries nothing.
    const ClipItem files = add(QStringLiteral("files"), 7, [&](ClipItem& i) {
        i.setFileURLs(QStringList{filePath, home.dataHome() + QStringLiteral("/second.txt")});
    });
    const ClipItem gone = add(QStringLiteral("gone file"), 8, [&](ClipItem& i) {
        i.setFileURLs(QStringList{home.dataHome() + QStringLiteral("/absent.txt")});
    });
    const ClipItem photo = picture(QStringLiteral("photo"), true);
    const ClipItem unreadable = picture(QStringLiteral("nofile"), false);
    quick();

    // dragProvider() gives the caller a raw pointer to own, or null when there is nothing to drag;
    // the unique_ptr frees it after each check.
    auto carried = [this](const ClipItem& item) { return std::unique_ptr<QMimeData>(quick().dragProvider(item)); };
    EXPECT_FALSE(carried(secret));
    EXPECT_FALSE(carried(gone));
    EXPECT_FALSE(carried(unreadable));
    EXPECT_EQ(carried(text)->text(), QStringLiteral("plain words"));
    EXPECT_EQ(carried(files)->urls(), QList<QUrl>{QUrl::fromLocalFile(filePath)});
    EXPECT_FALSE(carried(photo)->data(QStringLiteral("image/png")).isEmpty());

    // Ticked together: the texts in tick order with the joiner; with a picture ticked, or alone,
    // only the entry's own content.
    view->basket()->setJoiner(WindowTypes::Joiner::comma);
    // The order of ticking decides: other was ticked first, so its text leads although text is the
    // row being dragged.
    view->basket()->setIds({other.id, text.id});
    EXPECT_EQ(carried(text)->text(), QStringLiteral("more words, plain words"));
    view->basket()->setIds({text.id, photo.id});
    EXPECT_EQ(carried(text)->text(), QStringLiteral("plain words"));
    view->basket()->setIds({text.id});
    EXPECT_EQ(carried(text)->text(), QStringLiteral("plain words"));

    // Marked as a secret after the row was drawn: not dragged.
    ClipItem now = *store->item(text.id);
    now.setSensitiveReason(QStringLiteral("Password"));
    QList<ClipItem> all = store->items().toList();
    for (ClipItem& item : all) {
        if (item.id == now.id)
            item = now;
    }
    // The check below passes the old copy of text, which has no sensitive reason, so the refusal
    // has to come from the store's current entry.
    store->replaceHistory(all);
    EXPECT_FALSE(carried(text));
}
