/*
 * Checks what can be done with ticked entries as a group, and how text reaches a file. Ids are
 * resolved to entries, entries that may not be combined are dropped, and the rest is joined or
 * handed to a menu whose choices call back into a target. The export half covers the folder
 * proposed to the save dialog, the written bytes and permissions, and the result, where an empty
 * optional means there is no message to show.
 */
#include "common/SettingsFixture.h"
#include "window/BasketActions.h"
#include "window/FileExport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

ClipItem basketEntry(const QString& text)
{
    return ClipItem::create(text, QDateTime::currentDateTimeUtc());
}

TEST(BasketActions, ResolvesInTickOrderAndRechecks)
{
    ClipItem a = basketEntry(u"A"_s);
    ClipItem b = basketEntry(u"B"_s);
    ClipItem c = basketEntry(u"C"_s);
    const QList<ClipItem> history{a, b, c};
    const QUuid gone = QUuid::createUuid();
    // The result follows the order of the ids asked for, not that of the history: c comes before
    // a, and the unknown id is skipped without leaving a gap.
    const QList<ClipItem> resolved = BasketActions::items({c.id, gone, a.id}, history);
    ASSERT_EQ(resolved.size(), 2);
    EXPECT_EQ(resolved[0].id, c.id);
    EXPECT_EQ(resolved[1].id, a.id);

    // The second form of items() takes a function from id to entry in place of a list; an empty
    // optional marks an entry that no longer exists.
    auto lookup = [&](const QUuid& id) -> std::optional<ClipItem> {
        for (const ClipItem& i : history)
            if (i.id == id)
                return i;
        return std::nullopt;
    };
    EXPECT_EQ(BasketActions::items({b.id, gone, c.id}, lookup).size(), 2);

    // A copy, so the entry in `history` stays an ordinary one.
    ClipItem secret = b;
    secret.setSensitiveReason(u"Password"_s);
    ClipItem picture = basketEntry(u"P"_s);
    picture.setImageHash(u"h"_s);
    ClipItem files = basketEntry(u"F"_s);
    files.setFileURLs(QStringList{u"/f"_s});
    // The secret, the picture and the files drop out, leaving a and c in their order.
    const QList<ClipItem> rechecked = BasketActions::combinableItems({a, secret, picture, files, c});
    ASSERT_EQ(rechecked.size(), 2);
    EXPECT_EQ(rechecked[1].id, c.id);
}

TEST(BasketActions, ExportTextJoiners)
{
    const QList<ClipItem> items{basketEntry(u"one"_s), basketEntry(u"two\n"_s), basketEntry(u"three"_s)};
    // Texts are joined as they are, without trimming: "two\n" keeps its own line break and the
    // joiner adds another, hence the blank line before "three".
    EXPECT_EQ(BasketActions::exportText(items, u"\n"_s), u"one\ntwo\n\nthree"_s);
    EXPECT_EQ(BasketActions::exportText(items, u"\n\n"_s), u"one\n\ntwo\n\n\nthree"_s);
    EXPECT_EQ(BasketActions::exportText(items, u", "_s), u"one, two\n, three"_s);
    EXPECT_EQ(BasketActions::exportText(items, u" "_s), u"one two\n three"_s);
    EXPECT_EQ(BasketActions::exportText({}, u", "_s), QString());
}

TEST(BasketActions, MenuTitlesAndCalls)
{
    ClipItem a = basketEntry(u"A"_s);
    ClipItem b = basketEntry(u"B"_s);
    b.pinned = true;
    // One unpinned entry is enough to make the title offer pinning; unpinning is offered when none
    // is left to pin. An empty list has no unpinned entry and is not a single one, so it reads
    // "Unpin all".
    EXPECT_EQ(BasketActions::pinTitle({a, b}), u"Pin all"_s);
    EXPECT_EQ(BasketActions::pinTitle({b}), u"Unpin"_s);
    EXPECT_EQ(BasketActions::pinTitle({a}), u"Pin"_s);
    EXPECT_EQ(BasketActions::pinTitle({}), u"Unpin all"_s);
    EXPECT_EQ(BasketActions::deleteTitle({a}), u"Delete entry"_s);
    EXPECT_EQ(BasketActions::deleteTitle({a, b}), u"Delete 2 entries"_s);
    // The singular is for exactly one entry; zero takes the plural form with its number.
    EXPECT_EQ(BasketActions::deleteTitle({}), u"Delete 0 entries"_s);

    // Records each call as a word, so the test can compare which callbacks ran and in what order.
    // The menu's callbacks reach this object, so it has to outlive the menu.
    struct Target : BasketActions::MenuTarget {
        QStringList log;
        void pinTicked(bool pin) override { log << (pin ? u"pin"_s : u"unpin"_s); }
        void assignTicked(const std::optional<QString>& c) override { log << c.value_or(u"none"_s); }
        void saveTicked() override { log << u"save"_s; }
        void deleteTicked() override { log << u"delete"_s; }
    } actions;
    const QStringList& log = actions.log;
    QList<MenuEntry> menu = BasketActions::menu({a, b}, {a, b}, {u"Home"_s}, actions);
    ASSERT_EQ(menu.size(), 5);
    EXPECT_EQ(menu[1].children.size(), 1); // no entry in a collection: no removal
    menu[0].run();
    menu[1].children[0].run();
    menu[2].run();
    menu[4].run();
    EXPECT_EQ(log, (QStringList{u"pin"_s, u"Home"_s, u"save"_s, u"delete"_s}));
    EXPECT_TRUE(menu[4].destructive);

    b.setCollection(u"Home"_s);
    // The menu has to be built again: the first one was given copies of the entries, made before b
    // joined a collection.
    menu = BasketActions::menu({a, b}, {a, b}, {}, actions);
    ASSERT_EQ(menu[1].children.size(), 2); // an empty list of names, then the removal
    menu[1].children[1].run();
    EXPECT_EQ(log.last(), u"none"_s);
}

// A save dialog starts in the documents folder the desktop names when it exists, else in the home
// folder: a missing folder would send the dialog to whatever folder the program was started from.
TEST(FileExport, SaveDialogStartsInDocumentsElseHome)
{
    struct Case {
        const char* name;
        QString userDirs;   // user-dirs.dirs; empty: none
        QString makeFolder; // under the home; empty: none
        QString expected;   // under the home; empty: the home itself
    };
    // The fourth row has a Documents folder and still expects the home: a folder named by the
    // desktop replaces the usual one, so when it is missing Documents is not tried.
    const Case cases[] = {
        {"no documents folder", {}, {}, {}},
        {"the usual documents folder", {}, u"Documents"_s, u"Documents"_s},
        {"a folder the desktop names", uR"(XDG_DOCUMENTS_DIR="$HOME/Papers")"_s, u"Papers"_s, u"Papers"_s},
        {"a named folder that is missing", uR"(XDG_DOCUMENTS_DIR="$HOME/Papers")"_s, u"Documents"_s, {}},
        {"the home named as documents", uR"(XDG_DOCUMENTS_DIR="$HOME/")"_s, {}, {}},
    };
    const QDir startedIn = QDir::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A home of its own for each row, so folders made for one case cannot satisfy the next.
        ScopedHome home;
        const QDir root(home.path());
        if (!c.userDirs.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(home.configHome()));
            QFile dirs(home.configHome() + u"/user-dirs.dirs"_s);
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(c.userDirs.toUtf8() + '\n');
        }
        if (!c.makeFolder.isEmpty()) {
            ASSERT_TRUE(root.mkpath(c.makeFolder));
        }
        // Started from another folder, which must not be where the dialog opens.
        ASSERT_TRUE(root.mkpath(u"elsewhere"_s));
        ASSERT_TRUE(QDir::setCurrent(root.filePath(u"elsewhere"_s)));
        const QString folder = c.expected.isEmpty() ? root.path() : root.filePath(c.expected);
        // A bare file name would be made absolute against the current folder, "elsewhere", and so
        // fail the comparison.
        EXPECT_EQ(QFileInfo(FileExport::suggestedPath(u"Larkspan entry.txt"_s)).absoluteFilePath(),
                  QDir(folder).filePath(u"Larkspan entry.txt"_s));
        // The current folder belongs to the whole process, so it is put back before this round's
        // home goes out of scope.
        QDir::setCurrent(startedIn.path());
    }
}

TEST(FileExport, WritesOwnerOnlyAndTellsFailures)
{
    ScopedHome home;
    const QString path = home.path() + u"/Larkspan entries.txt"_s;
    QString proposed;
    // Stands in for the dialog: it gets the proposed name and the file filter and answers with the
    // chosen path, or with nothing when cancelled.
    FileExport::SavePanel panel = [&](const QString& name, const QString&) -> std::optional<QString> {
        proposed = name;
        return path;
    };
    // An empty result covers both a finished save and a cancelled one; a value is the sentence to
    // show.
    EXPECT_EQ(FileExport::save(panel, u"Larkspan entries.txt"_s, u"Text files (*.txt)"_s, "caf\xC3\xA9"), std::nullopt);
    EXPECT_EQ(proposed, u"Larkspan entries.txt"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("caf\xC3\xA9")); // UTF-8, no mark, nothing added
    // Other users of the machine must not be able to read clipboard text, so none of these three
    // bits may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);

    // Cancelled: nothing, no message.
    FileExport::SavePanel cancel = [](const QString&, const QString&) { return std::optional<QString>(); };
    EXPECT_EQ(FileExport::save(cancel, u"x.txt"_s, {}, "x"), std::nullopt);

    // A folder that does not exist: a sentence to show.
    const std::optional<QString> failed = FileExport::write(home.path() + u"/missing/x.txt"_s, "x");
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->startsWith(u"Could not save “x.txt”"_s));
}

} // namespace
} // namespace larkspan::test
