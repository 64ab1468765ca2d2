/*
 * Checks the data behind one history row without drawing it: the texts and symbols it shows, the
 * context and AI menus it opens, and the MIME data it hands to a drag. Entries are built against a
 * fixed time and put into RowInputs, which ClipRowData::make and RowMenu turn into plain values
 * that the tests compare. Menu callbacks end in Calls, a recording RowActions whose log tells
 * which action ran and in what order. MenuModel is tested on its own with counting callbacks, and
 * DragPayload with entries of different kinds.
 */
#include "common/SettingsFixture.h"
#include "window/ClipRow.h"
#include "window/DragPayload.h"
#include "window/RowMenu.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTimeZone>

#include <memory>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// A fixed moment in UTC, so ages and expiry times come out the same on any machine and in any time
// zone.
const QDateTime kRowNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

ClipItem entry(const QString& text)
{
    // Made 120 seconds before kRowNow, which is where "120 s ago" in the subtitle tests comes
    // from.
    return ClipItem::create(text, kRowNow.addSecs(-120));
}

ClipRowData::RelativeFormatter fakeRelative()
{
    // secsTo is negative when d lies before now: an entry made 120 seconds earlier gives -120 and
    // reads "120 s ago", while an expiry 60 seconds ahead reads "in 60 s". Passing this in keeps
    // the expected subtitles independent of locale and rounding.
    return [](const QDateTime& d, const QDateTime& now) {
        const qint64 s = now.secsTo(d);
        return s < 0 ? u"%1 s ago"_s.arg(-s) : u"in %1 s"_s.arg(s);
    };
}

ClipRowData rowOf(const ClipItem& item, RowInputs in = {})
{
    in.item = item;
    return ClipRowData::make(in, fakeRelative());
}

// One line of the table below: thumbnail is an input, the fields after it are the expected row,
// and name goes into the failure trace.
struct KindCase {
    const char* name;
    ClipItem item;
    bool thumbnail;
    QString kind;
    QString symbol;
    bool monospaced;
    bool swatch;
    QString title;
};

TEST(ClipRow, InputsPerKind)
{
    ClipItem picture = entry(u"Screenshot"_s);
    picture.setImageHash(u"abc"_s);
    // Colour text on an entry that is a picture, used twice: the swatch appears without a
    // thumbnail and gives way when there is one.
    ClipItem colourPicture = entry(u"#ff8800"_s);
    colourPicture.setImageHash(u"abc"_s);
    ClipItem files = entry(u"report.pdf"_s);
    files.setFileURLs(QStringList{u"/home/u/report.pdf"_s});
    // The same colour text marked sensitive. A swatch would give away the hidden value, so the
    // expected row has none, and its title is seven bullets for the seven characters of #ff8800.
    ClipItem secret = entry(u"#ff8800"_s);
    secret.setSensitiveReason(u"Password"_s);

    // A colour is no kind of its own: rgb(255, 136, 0) stays "text" and differs from plain text by
    // its swatch alone. Code is the one kind here shown monospaced.
    const QList<KindCase> cases = {
        {"text", entry(u"hello world"_s), false, u"text"_s, u"text.alignleft"_s, false, false, u"hello world"_s},
        {"link", entry(u"https://example.org/a"_s), false, u"link"_s, u"link"_s, false, false,
         u"https://example.org/a"_s},
        {"email", entry(u"jane@example.org"_s), false, u"email"_s, u"envelope.fill"_s, false, false,
         u"jane@example.org"_s},
        {"code", entry(u"f(x);"_s), false, u"code"_s, u"chevron.left.forwardslash.chevron.right"_s, true, false,
         u"f(x);"_s},
        {"picture with thumbnail", picture, true, u"image"_s, u"photo"_s, false, false, u"Screenshot"_s},
        {"picture without thumbnail, colour text", colourPicture, false, u"image"_s, u"photo"_s, false, true,
         u"#ff8800"_s},
        {"picture with thumbnail, colour text", colourPicture, true, u"image"_s, u"photo"_s, false, false,
         u"#ff8800"_s},
        {"files", files, false, u"file"_s, u"doc.fill"_s, false, false, u"report.pdf"_s},
        {"colour", entry(u"rgb(255, 136, 0)"_s), false, u"text"_s, u"text.alignleft"_s, false, true,
         u"rgb(255, 136, 0)"_s},
        {"secret never a swatch", secret, false, u"secret"_s, u"lock.fill"_s, false, false, QString(7, QChar(0x2022))},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        RowInputs in;
        in.hasThumbnail = c.thumbnail;
        const ClipRowData row = rowOf(c.item, in);
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.symbol, c.symbol);
        EXPECT_EQ(row.monospaced, c.monospaced);
        EXPECT_EQ(row.hasSwatch(), c.swatch);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.showsThumbnail, c.thumbnail && c.kind == u"image"_s);
    }
    EXPECT_EQ(rowOf(entry(u"#ff8800"_s)).swatch, QColor(255, 136, 0));
}

TEST(ClipRow, SecretMaskLengthAndSubtitle)
{
    // Pairs of text length and bullet count. The mask follows the length between 6 and 14: 3
    // characters show 6 bullets, 10 show 10 and 200 show 14, so very short and very long secrets
    // do not reveal their length.
    const QList<std::pair<int, int>> lengths = {{3, 6}, {10, 10}, {200, 14}};
    for (auto [length, bullets] : lengths) {
        ClipItem s = entry(QString(length, u'x'));
        s.setSensitiveReason(u"API key"_s);
        EXPECT_EQ(rowOf(s).title, QString(bullets, QChar(0x2022))) << length;
    }
    // Pin, note and collection are set so that any of them leaking into the subtitle would fail
    // the test; a secret shows its reason in place of age and tags.
    ClipItem s = entry(u"sk-123456"_s);
    s.setSensitiveReason(u"API key"_s);
    s.pinned = true;
    s.setNote(u"work"_s);
    s.setCollection(u"Keys"_s);
    EXPECT_EQ(rowOf(s).subtitle(kRowNow), u"API key"_s);
    s.setExpiresAt(kRowNow.addSecs(60));
    EXPECT_EQ(rowOf(s).subtitle(kRowNow), u"API key · deletes in 60 s"_s);
}

TEST(ClipRow, SubtitleTagsInOrder)
{
    ClipItem plain = entry(u"x"_s);
    EXPECT_EQ(rowOf(plain).subtitle(kRowNow), u"120 s ago"_s);

    // The setters run in a different order from the expected text, so the order of the tags must
    // come from the row and not from how the item was filled.
    ClipItem all = entry(u"x"_s);
    all.fromOtherDevice = true;
    all.setNote(u"1234567890123456789012345678"_s); // 28: whole
    all.setRichFile(u"r.rtf"_s);
    all.setSourceApp(u"Firefox"_s);
    all.setCollection(u"Work"_s);
    all.setExpiresAt(kRowNow.addSecs(3600));
    RowInputs in;
    in.isRelated = true;
    EXPECT_EQ(rowOf(all, in).subtitle(kRowNow),
              u"120 s ago · deletes in 3600 s · Related · From another device · “1234567890123456789012345678” · "
              "Formatted · Firefox · #Work"_s);
    // Twenty-nine characters are one too many: the first 28 are kept and an ellipsis follows
    // inside the quotes.
    EXPECT_EQ(ClipRowText::noteTag(u"12345678901234567890123456789"_s), u"“1234567890123456789012345678…”"_s);
}

TEST(ClipRow, BadgeHintsPinAndActions)
{
    ClipItem item = entry(u"x"_s);
    ClipRowData none = rowOf(item);
    EXPECT_TRUE(none.badge.isEmpty());
    EXPECT_TRUE(none.badgeTooltip.isEmpty());
    EXPECT_EQ(none.accessibleHint, u"Press to paste."_s);
    EXPECT_EQ(none.pinSymbol, u"pin"_s);
    EXPECT_EQ(none.pinTooltip, u"Pin to top"_s);
    EXPECT_EQ(none.accessibleActions, (QStringList{u"Preview"_s, u"Pin"_s, u"Add note"_s, u"Delete"_s}));
    EXPECT_FALSE(none.hasAIMenu);

    item.pinned = true;
    item.setNote(u"n"_s);
    RowInputs in;
    // The number drives badge, tooltip and accessible hint together. The badge writes "Ctrl+3",
    // while the hint spells out "Control 3" for screen readers.
    in.number = 3;
    in.actions = {AIActionItem::builtIn(AIAction::summarize)};
    ClipRowData three = rowOf(item, in);
    EXPECT_EQ(three.badge, u"Ctrl+3"_s);
    EXPECT_EQ(three.badgeTooltip, u"Ctrl+3 pastes this entry while this window is open. To paste by number in any app, "
                                  "turn on Quick paste in Settings."_s);
    EXPECT_EQ(three.accessibleHint, u"Press to paste. Shortcut Control 3."_s);
    EXPECT_EQ(three.pinSymbol, u"pin.slash.fill"_s);
    EXPECT_EQ(three.pinTooltip, u"Unpin"_s);
    EXPECT_EQ(three.accessibleActions, (QStringList{u"Preview"_s, u"Unpin"_s, u"Edit note"_s, u"Delete"_s}));
    EXPECT_TRUE(three.hasAIMenu);
}

TEST(ClipRow, PictureLineAndBoundedTitle)
{
    RowInputs in;
    in.pictureMatch = u"Invoice 42"_s;
    in.pictureLabels = u"document"_s;
    // Match and labels are both given, and the match wins. The entry itself is plain text: the
    // picture line is built from the inputs, not from an image hash.
    ClipRowData match = rowOf(entry(u"x"_s), in);
    EXPECT_EQ(match.pictureLine, u"“Invoice 42”"_s);
    EXPECT_EQ(match.pictureSymbol, u"text.viewfinder"_s);
    EXPECT_EQ(match.pictureSpoken, u"Text in the picture: Invoice 42"_s);
    in.pictureMatch.reset();
    ClipRowData labels = rowOf(entry(u"x"_s), in);
    EXPECT_EQ(labels.pictureLine, u"Shows document"_s);
    EXPECT_EQ(labels.pictureSpoken, u"The picture shows document"_s);

    // A megabyte reaches QML as a bounded prefix that never splits a character.
    QString big = QString(ClipRowData::kTitleLimit - 1, u'a') + u"\U0001F600"_s + QString(1'000'000, u'b');
    // The emoji takes two UTF-16 units, at positions kTitleLimit - 1 and kTitleLimit. A cut at
    // exactly kTitleLimit units would keep its first half alone, so the title ends one unit
    // earlier and holds just the letters a.
    const ClipRowData row = rowOf(entry(big));
    EXPECT_EQ(row.title.size(), ClipRowData::kTitleLimit - 1);
    EXPECT_TRUE(big.startsWith(row.title));
}

// --- Menus -----------------------------------------------------------------------------------

QStringList titles(const QList<MenuEntry>& menu)
{
    // Flattens one menu level to its titles, with a dash for a separator, so that a single
    // comparison covers the items, their order and the grouping. Submenus are not entered; tests
    // pass their children separately.
    QStringList out;
    for (const MenuEntry& e : menu)
        out << (e.type == MenuEntry::Type::separator ? u"—"_s : e.title);
    return out;
}

// Returns a pointer into the given list, so that list must outlive its use, or null when no entry
// has the title. Searches one level and stops at the first match.
const MenuEntry* find(const QList<MenuEntry>& menu, const QString& title)
{
    for (const MenuEntry& e : menu)
        if (e.title == title)
            return &e;
    return nullptr;
}

// What a row's menu items asked of the window, written down.
struct Calls : RowActions {
    QStringList log;
    // Counted apart from log, so that reading a picture while a menu is built does not disturb
    // comparisons of the log.
    int pictureReads = 0;
    QList<QuickAction> quick;
    // The actions with these quick actions offered.
    RowActions& actions(QList<QuickAction> offered = {})
    {
        // Replaces any earlier offer: calling actions() with no argument withdraws the quick
        // actions. It returns this same object, so the log carries on across calls.
        quick = offered;
        return *this;
    }
    void transformEntry(const QUuid&, TextTransform t) override { log << u"transform "_s + t.rawValue(); }
    void assignEntry(const QUuid&, const std::optional<QString>& c) override
    {
        log << u"assign %1"_s.arg(c.value_or(u"none"_s));
    }
    void newCollectionFor(const QUuid&) override { log << u"new collection"_s; }
    QList<QuickAction> quickActionsFor(const QUuid&) override
    {
        log << u"quickActions"_s;
        return quick;
    }
    void toggleBasketFor(const QUuid&) override { log << u"basket"_s; }
    void previewEntry(const QUuid&) override { log << u"preview"_s; }
    void chooseEntry(const QUuid&) override { log << u"choose"_s; }
    void togglePinFor(const QUuid&) override { log << u"pin"_s; }
    void deleteEntry(const QUuid&) override { log << u"delete"_s; }
    void ignoreAppOf(const QUuid&) override { log << u"ignore"_s; }
    void runAIAction(const QUuid&, const AIActionItem& i) override { log << u"ai "_s + i.title; }
    void noteFor(const QUuid&) override { log << u"note"_s; }
    void setDeleteTimerFor(const QUuid&, std::optional<double> s) override
    {
        log << u"timer %1"_s.arg(s ? QString::number(*s) : u"none"_s);
    }
    std::optional<QImage> pictureOf(const QUuid&) override
    {
        ++pictureReads;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }
    void openWithDesktop(const QUrl& u) override { log << u"open "_s + u.toString(); }
    void saveTextOf(const QUuid&) override { log << u"save text"_s; }
    void savePicture(const QImage&) override { log << u"save picture"_s; }
};

TEST(RowMenu, ContextMenuPerKind)
{
    ClipItem text = entry(u"hello"_s);
    ClipItem link = entry(u"https://example.org"_s);
    ClipItem picture = entry(u"shot"_s);
    picture.setImageHash(u"abc"_s);
    ClipItem files = entry(u"a"_s);
    files.setFileURLs(QStringList{u"/tmp/a.txt"_s});
    // An empty list still counts as files, so the entry gets Preview without editing; with nothing
    // to open, the Share submenu is left out.
    ClipItem noFiles = entry(u"a"_s);
    noFiles.setFileURLs(QStringList{});
    ClipItem secret = entry(u"hunter2"_s);
    secret.setSensitiveReason(u"Password"_s);

    struct Case {
        const char* name;
        ClipItem item;
        QStringList top;
        QStringList share;
    };
    const QString pinTop = u"Pin to top"_s;
    const QList<Case> cases = {
        {"text",
         text,
         {u"Preview and edit"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"Delete after…"_s, u"Share…"_s, u"—"_s,
          u"Delete"_s},
         {u"Save as text file…"_s}},
        {"link",
         link,
         {u"Preview and edit"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"Delete after…"_s, u"Share…"_s, u"—"_s,
          u"Delete"_s},
         {u"Open link"_s, u"Save as text file…"_s}},
        {"picture",
         picture,
         {u"Preview"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"Delete after…"_s, u"Share…"_s, u"—"_s, u"Delete"_s},
         {u"Save picture…"_s}},
        {"files",
         files,
         {u"Preview"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"Delete after…"_s, u"Share…"_s, u"—"_s, u"Delete"_s},
         {u"Open with default application"_s}},
        {"empty file list",
         noFiles,
         {u"Preview"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"Delete after…"_s, u"—"_s, u"Delete"_s},
         {}},
        {"secret", secret, {u"Preview"_s, u"Collection"_s, pinTop, u"Add note…"_s, u"—"_s, u"Delete"_s}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        RowInputs in;
        in.item = c.item;
        const QList<MenuEntry> menu = RowMenu::contextMenu(in, calls.actions());
        EXPECT_EQ(titles(menu), c.top);
        if (const MenuEntry* share = find(menu, u"Share…"_s)) {
            EXPECT_EQ(titles(share->children), c.share);
        }
        EXPECT_EQ(calls.pictureReads, c.item.imageHash() ? 1 : 0); // the picture is read when the menu opens only
        // Building the menu may ask which quick actions apply, but must not run them or any other
        // action.
        EXPECT_EQ(calls.log, QStringList{u"quickActions"_s});
        EXPECT_TRUE(menu.last().destructive);
    }
}

TEST(RowMenu, ItemsFollowTheEntryAndCallTheirFunctions)
{
    Calls calls;
    RowInputs in;
    in.item = entry(u"hello"_s);
    in.item.pinned = true;
    in.item.setNote(u"n"_s);
    in.item.setCollection(u"Work"_s);
    in.item.setExpiresAt(kRowNow.addSecs(60));
    in.item.setSourceApp(u"Gedit"_s);
    in.offersIgnoreApp = true;
    in.canCombine = true;
    in.inBasket = true;
    in.collections = {u"Home"_s, u"Work"_s};
    in.transforms = {TextTransform::upper, TextTransform::lower};
    QuickAction quick;
    quick.title = u"Open"_s;
    quick.symbol = u"safari"_s;
    quick.run = [&] { calls.log << u"quick"_s; };
    const QList<MenuEntry> menu = RowMenu::contextMenu(in, calls.actions({quick}));
    EXPECT_EQ(titles(menu),
              (QStringList{u"Preview and edit"_s, u"—"_s, u"Open"_s, u"—"_s, u"Remove from combine"_s, u"Collection"_s,
                           u"Unpin"_s, u"Edit note…"_s, u"Delete after…"_s, u"Paste as…"_s, u"Share…"_s,
                           u"Never record copies from Gedit"_s, u"—"_s, u"Delete"_s}));
    const MenuEntry* collection = find(menu, u"Collection"_s);
    EXPECT_EQ(titles(collection->children),
              (QStringList{u"Home"_s, u"Work"_s, u"—"_s, u"New collection…"_s, u"Remove from collection"_s}));
    EXPECT_TRUE(collection->children[1].checked);
    EXPECT_EQ(collection->children[1].symbol, u"checkmark"_s);
    EXPECT_FALSE(collection->children[0].checked);
    const MenuEntry* after = find(menu, u"Delete after…"_s);
    EXPECT_EQ(titles(after->children), (QStringList{u"1 hour"_s, u"1 day"_s, u"1 week"_s, u"—"_s, u"Keep it"_s}));
    const MenuEntry* pasteAs = find(menu, u"Paste as…"_s);
    ASSERT_EQ(pasteAs->children.size(), 2);

    // Building the menu logged quickActions; cleared so that just the runs below remain.
    calls.log.clear();
    find(menu, u"Preview and edit"_s)->run();
    find(menu, u"Open"_s)->run();
    find(menu, u"Remove from combine"_s)->run();
    // Indexes follow the titles checked above: 1 is Work, 4 is Remove from collection, 3 is New
    // collection. Picking the collection that is already checked assigns it again and does not
    // toggle it off.
    collection->children[1].run();
    collection->children[4].run();
    collection->children[3].run();
    find(menu, u"Unpin"_s)->run();
    find(menu, u"Edit note…"_s)->run();
    // Index 1 is 1 day, 24 * 3600 = 86400 seconds; index 4 is Keep it, which passes no value.
    after->children[1].run();
    after->children[4].run();
    pasteAs->children[0].run();
    find(menu, u"Never record copies from Gedit"_s)->run();
    menu.last().run();
    EXPECT_EQ(calls.log, (QStringList{u"preview"_s, u"quick"_s, u"basket"_s, u"assign Work"_s, u"assign none"_s,
                                      u"new collection"_s, u"pin"_s, u"note"_s, u"timer 86400"_s, u"timer none"_s,
                                      u"transform "_s + TextTransform(TextTransform::upper).rawValue(), u"ignore"_s,
                                      u"delete"_s}));

    // No collections: the submenu holds "New collection…" (and removal while the entry has one).
    in.collections.clear();
    // The entry still belongs to Work, so removal stays on offer although the list of collections
    // is empty; the separator goes with the names.
    const QList<MenuEntry> bare = RowMenu::contextMenu(in, calls.actions());
    EXPECT_EQ(titles(find(bare, u"Collection"_s)->children),
              (QStringList{u"New collection…"_s, u"Remove from collection"_s}));
    // No source application or no ignore action: no item.
    in.offersIgnoreApp = false;
    // The item still has its source app; turning off the input alone drops the entry. The
    // temporary menu dies with this statement, so the pointer is compared and not kept.
    EXPECT_EQ(find(RowMenu::contextMenu(in, calls.actions()), u"Never record copies from Gedit"_s), nullptr);
}

TEST(RowMenu, AIMenu)
{
    Calls calls;
    RowInputs in;
    in.item = entry(u"hello"_s);
    EXPECT_TRUE(RowMenu::aiMenu(in, calls.actions()).isEmpty());
    in.actions = {AIActionItem::builtIn(AIAction::summarize), AIActionItem::builtIn(AIAction::explain)};
    // The reason takes the place of both text actions: one label is left where two items would be.
    in.unavailableReason = u"No model is set up."_s;
    QList<MenuEntry> menu = RowMenu::aiMenu(in, calls.actions());
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].type, MenuEntry::Type::label);
    EXPECT_EQ(menu[0].title, u"No model is set up."_s);

    in.actions = {AIActionItem::builtIn(AIAction::extractText)};
    // unavailableReason is still set from above, yet an action meant for images stays runnable:
    // the missing model does not hold it back.
    in.actions[0].isForImages = true;
    menu = RowMenu::aiMenu(in, calls.actions());
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0].type, MenuEntry::Type::action);
    menu[0].run();
    EXPECT_EQ(calls.log.last(), u"ai "_s + in.actions[0].title);
}

TEST(RowMenu, ModelForQml)
{
    int runs = 0;
    MenuModel model;
    QList<MenuEntry> entries{MenuEntry::action(u"A"_s, [&] { ++runs; }), MenuEntry::separator(),
                             MenuEntry::submenu(u"S"_s, {MenuEntry::action(u"B"_s, [&] { runs += 10; })})};
    model.setEntries(entries);
    const QVariantList list = model.entries();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].toMap().value(u"type"_s).toString(), u"separator"_s);
    // QML sees nested maps; the id inside a submenu's child is enough to trigger it, without
    // naming its parent.
    const QVariantMap b = list[2].toMap().value(u"children"_s).toList().first().toMap();
    model.trigger(b.value(u"id"_s).toInt());
    model.trigger(list[0].toMap().value(u"id"_s).toInt());
    // An id that no entry has is ignored. A adds 1 and B adds 10, so the total of 11 shows that
    // both ran once.
    model.trigger(99);
    EXPECT_EQ(runs, 11);
}

} // namespace
} // namespace larkspan::test

namespace larkspan::test {
namespace {

TEST(DragPayload, WhatEachKindCarries)
{
    ClipItem text = ClipItem::create(u"hello"_s, kRowNow);
    ClipItem link = ClipItem::create(u"https://example.org/a"_s, kRowNow);
    ClipItem files = ClipItem::create(u"a"_s, kRowNow);
    files.setFileURLs(QStringList{u"/tmp/a b.txt"_s, u"/tmp/c.txt"_s});
    ClipItem picture = ClipItem::create(u"shot"_s, kRowNow);
    picture.setImageHash(u"ab"_s);
    ClipItem secret = ClipItem::create(u"hunter2"_s, kRowNow);
    secret.setSensitiveReason(u"Password"_s);

    // The test takes ownership of the returned object; each reset below frees the payload before
    // it.
    std::unique_ptr<QMimeData> d(DragPayload::mimeData(text));
    EXPECT_EQ(d->text(), u"hello"_s);
    EXPECT_FALSE(d->hasUrls());

    d.reset(DragPayload::mimeData(link));
    EXPECT_EQ(d->text(), u"https://example.org/a"_s);
    EXPECT_EQ(d->urls(), QList<QUrl>{QUrl(u"https://example.org/a"_s)});

    d.reset(DragPayload::mimeData(files));
    EXPECT_EQ(d->urls(), (QList<QUrl>{QUrl::fromLocalFile(u"/tmp/a b.txt"_s), QUrl::fromLocalFile(u"/tmp/c.txt"_s)}));
    EXPECT_EQ(d->text(), u"/tmp/a b.txt\n/tmp/c.txt"_s);

    // The picture bytes are given by the caller as the third argument. The title "shot" must not
    // go along as text.
    d.reset(DragPayload::mimeData(picture, std::nullopt, QByteArray("\x89PNG")));
    EXPECT_EQ(d->data(u"image/png"_s), QByteArray("\x89PNG"));
    EXPECT_FALSE(d->hasText());
    d.reset(DragPayload::mimeData(picture)); // unreadable picture: an empty drag
    EXPECT_TRUE(d->formats().isEmpty());

    d.reset(DragPayload::mimeData(secret));
    EXPECT_EQ(d->text(), u"hunter2"_s);
    // A secret can still be dragged with its real text; the two extra formats mark it so that
    // clipboard managers which know them can leave it out.
    EXPECT_EQ(d->data(u"x-kde-passwordManagerHint"_s), QByteArray("secret"));
    EXPECT_TRUE(d->hasFormat(u"application/x-nspasteboard-concealed-type"_s));

    // The second argument replaces the entry's own text.
    d.reset(DragPayload::mimeData(text, u"a, b"_s));
    EXPECT_EQ(d->text(), u"a, b"_s);
}

} // namespace
} // namespace larkspan::test
