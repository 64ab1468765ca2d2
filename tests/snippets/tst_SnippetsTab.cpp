/*
 * Drives a SnippetsTab with a real store and settings, and no window. The fixture hands the tab
 * callbacks for reading the clipboard and for taking a chosen entry, plus a hand-moved clock, so a
 * test sets the inputs, calls the tab and then reads its model, editor, messages and the store.
 * Snippets reach the store directly, through the editor or from imported files. Imports finish
 * later than the call that starts them, so those tests wait for the result before checking it.
 */
#include "snippets/SnippetsTab.h"

#include "common/TestEnv.h"
#include "platform/FileDialogs.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "snippets/SnippetEditor.h"
#include "snippets/SnippetStore.h"
#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace larkspan;
using namespace larkspan::test;
using namespace Qt::StringLiterals;

namespace {

// A file dialog that lets the user pick only what its name filter lets through, as the desktop's
// do, and records what it was asked.
class FilteringFileDialogs : public FileDialogs {
public:
    // Importing only opens files, so the save side answers with an empty path, as a cancelled
    // dialog would.
    QString chooseFileToSave(const QString&, const QString&, const QString&) override { return {}; }
    // The title and folder are recorded before the filter is applied, so a refused or cancelled
    // pick still leaves its trace. An empty filter lets every file through.
    QString chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter,
                             const QString&) override
    {
        titles << title;
        folders << folder;
        if (!nameFilter.isEmpty()) {
            // "Some files (*.yml *.csv)": the patterns between the parentheses.
            const qsizetype open = nameFilter.indexOf(QLatin1Char('('));
            // For "Some files (*.yml *.csv)" the parentheses stand at 11 and 23, so this takes 23
            // - 11 - 1 = 11 characters from position 12: "*.yml *.csv".
            const QString patterns = nameFilter.mid(open + 1, nameFilter.indexOf(QLatin1Char(')')) - open - 1);
            // Only the file name is matched, not its path. With the patterns above, "team.tsv"
            // matches neither, and the answer is empty just as for a cancelled dialog.
            if (!QDir::match(patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts), QFileInfo(wanted).fileName()))
                return {};
        }
        return wanted;
    }
    QString wanted; // the file the user goes for; "" cancels
    QStringList titles;
    QStringList folders;
};

// Each call draws a new id, so storing two results adds two snippets even if the rest is equal. To
// edit a stored snippet, copy it from the store so that its id is kept.
Snippet snippet(const QString& keyword, const QString& text, std::optional<QString> folder = std::nullopt)
{
    return Snippet{QUuid::createUuid(), keyword, text, std::move(folder)};
}

// Member order matters here: members are built from the top down and destroyed from the bottom up.
// The home must exist before the settings and store that take paths from it, and the tab must go
// before the store, settings and clock it was given.
class SnippetsTabTest : public ::testing::Test {
protected:
    SnippetsTabTest()
        : defaults(home.configHome() + u"/Larkspan/Larkspan.ini"_s), settings(defaults, {}),
          store(home.dataHome() + u"/Larkspan"_s, nullptr)
    {
        // A new store is not empty, it comes with starter snippets. They are removed so that tests
        // can compare whole lists of rows and exact counts.
        for (const Snippet& s : store.items())
            store.remove(s.id);
        // The callbacks capture the fixture, not values, so a test can change `clipboard` or
        // `takeOver` after the tab is built and the next choice sees it. The clipboard is answered
        // at once, within the call.
        tab = std::make_unique<SnippetsTab>(
            store, settings, [this](auto done) { done(clipboard); },
            [this](const ClipItem& entry) {
                selected << entry;
                return takeOver;
            },
            clock);
        // Watches the model for the length of each test and reports broken row or index signals as
        // warnings, so a faulty change notice shows in the log and does not abort the run.
        tester = std::make_unique<QAbstractItemModelTester>(tab->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Warning);
    }

    // "# Header" for header rows, the keyword for snippets.
    QStringList rows() const
    {
        QStringList out;
        const SnippetListModel& model = *tab->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            // The title is appended untouched, so a folder named " Work" reads "#  Work", with two
            // spaces.
            out << (index.data(SnippetListModel::IsHeaderRole).toBool()
                        ? u"# "_s + index.data(SnippetListModel::HeaderTitleRole).toString()
                        : index.data(SnippetListModel::KeywordRole).toString());
        }
        return out;
    }

    // Gives the model row, headers included: with rows "# Mail", ";sig" the answer for ";sig" is
    // 1. It is -1 for a keyword that is not listed, and it holds only until the list changes, so
    // ask again after each change.
    int rowOf(const QString& keyword) const { return int(rows().indexOf(keyword)); }

    ScopedHome home;
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    SnippetStore store;
    std::optional<QString> clipboard;
    // What the tab hears back when a snippet is chosen: true means the core dealt with the entry
    // itself, and the row then shows no "Copied".
    bool takeOver = false;
    QList<ClipItem> selected;
    std::unique_ptr<SnippetsTab> tab;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// Folder names are told apart exactly: a leading space or another case makes a group of its own.
// Snippets without a folder come first, then the names in character code order: space (32), "W"
// (87), "h" (104), "w" (119).
TEST_F(SnippetsTabTest, GroupsByFolderInTheStoresOrder)
{
    store.upsert(snippet(u";a"_s, u"a"_s));
    EXPECT_EQ(rows(), QStringList({u";a"_s})); // one group: no header
    store.upsert(snippet(u";h"_s, u"h"_s, u"home"_s));
    store.upsert(snippet(u";w"_s, u"w"_s, u"Work"_s));
    store.upsert(snippet(u";W"_s, u"W"_s, u"work"_s));
    store.upsert(snippet(u";b"_s, u"b"_s));
    store.upsert(snippet(u";s"_s, u"s"_s, u" Work"_s));
    EXPECT_EQ(rows(), QStringList({u"# No folder"_s, u";a"_s, u";b"_s, u"#  Work"_s, u";s"_s, u"# Work"_s, u";w"_s,
                                   u"# home"_s, u";h"_s, u"# work"_s, u";W"_s}));
    // An edited snippet keeps its place.
    Snippet edited = store.items()[0];
    edited.text = u"changed"_s;
    store.upsert(edited);
    // The copy kept its id, so the store replaced the snippet in place. Row 0 is the "No folder"
    // header, which puts the first stored snippet at row 1.
    EXPECT_EQ(rows()[1], u";a"_s);
}

// The query is matched without regard to case but is not trimmed, so " sig" finds nothing. "mail"
// occurs only as a folder name and finds nothing either. The results also show the header rule: a
// lone named folder keeps its header, while a lone group without a folder has none.
TEST_F(SnippetsTabTest, FilterByKeywordOrTextNotFolder)
{
    store.upsert(snippet(u";sig"_s, u"Best regards"_s, u"Mail"_s));
    store.upsert(snippet(u";addr"_s, u"1 Main St"_s));
    struct Case {
        QString query;
        QStringList expected;
    };
    const QList<Case> cases = {
        {u""_s, {u"# No folder"_s, u";addr"_s, u"# Mail"_s, u";sig"_s}},
        {u"SIG"_s, {u"# Mail"_s, u";sig"_s}},
        {u"main"_s, {u";addr"_s}},
        {u"mail"_s, {}},
        {u" sig"_s, {}},
    };
    for (const Case& c : cases) {
        tab->setQuery(c.query);
        EXPECT_EQ(rows(), c.expected) << c.query.toStdString();
    }
    // The last case left a query in place. The title follows the query and not the rows: once it
    // is cleared both snippets are listed again, yet the title reads "No snippets yet".
    EXPECT_EQ(tab->emptyTitle(), u"No matches"_s);
    tab->setQuery({});
    EXPECT_EQ(tab->emptyTitle(), u"No snippets yet"_s);
}

// Both {cursor} marks vanish from the chosen text and {clipboard} becomes "clip", which leaves
// "[clip] x". With no folders there is no header, so the snippets are rows 0 and 1.
TEST_F(SnippetsTabTest, ChoosingFillsPlaceholdersAndShowsCopied)
{
    store.upsert(snippet(u";a"_s, u"[{clipboard}] {cursor}x{cursor}"_s));
    store.upsert(snippet(u";b"_s, u"b"_s));
    clipboard = u"clip"_s;
    tab->choose(rowOf(u";a"_s));
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].text, u"[clip] x"_s);
    EXPECT_FALSE(selected[0].pinned);
    // A plain index is good only while no rows are added, removed or moved. From here on only the
    // copied state changes, so `a` can be read again below.
    const QModelIndex a = tab->model()->index(rowOf(u";a"_s));
    EXPECT_TRUE(a.data(SnippetListModel::IsCopiedRole).toBool());

    // B within 1.2 s takes the label; A's timer does not clear it.
    clock.advance(std::chrono::milliseconds(600));
    tab->choose(rowOf(u";b"_s));
    // The clock now stands at 1200 ms, when A's label would run out. B was chosen at 600 ms, so
    // its own label lasts until 1800 ms, which the third step reaches.
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(a.data(SnippetListModel::IsCopiedRole).toBool());
    EXPECT_TRUE(tab->model()->index(rowOf(u";b"_s)).data(SnippetListModel::IsCopiedRole).toBool());
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(tab->model()->index(rowOf(u";b"_s)).data(SnippetListModel::IsCopiedRole).toBool());

    // Taken over by the core: no label.
    takeOver = true;
    tab->choose(rowOf(u";b"_s));
    EXPECT_FALSE(tab->model()->index(rowOf(u";b"_s)).data(SnippetListModel::IsCopiedRole).toBool());
}

TEST_F(SnippetsTabTest, EditorRules)
{
    store.upsert(snippet(u";taken"_s, u"t"_s));
    tab->newSnippet();
    ASSERT_TRUE(tab->editing());
    SnippetEditor& editor = *tab->editor();
    EXPECT_EQ(editor.keyword(), u";"_s);
    struct Case {
        QString keyword;
        QString text;
        QString problem;
    };
    // Length is counted in characters as the user sees them: an emoji and "a" make two, but two
    // emoji joined by U+200D make one. White space of every kind tried is refused, a no-break
    // space at the end included. Taken keywords are compared with case. A keyword problem is named
    // before a missing text, and text made of spaces counts as text.
    const QList<Case> cases = {
        {u";"_s, u""_s, u"Keyword needs at least 2 characters."_s},
        {u"\U0001F600a"_s, u"x"_s, u""_s},
        {u"\U0001F468\u200D\U0001F469"_s, u"x"_s, u"Keyword needs at least 2 characters."_s},
        {u"; a"_s, u"x"_s, u"Keyword can't contain spaces."_s},
        {u";\ta"_s, u"x"_s, u"Keyword can't contain spaces."_s},
        {u" ;a"_s, u"x"_s, u"Keyword can't contain spaces."_s},
        {u";a\u00A0"_s, u"x"_s, u"Keyword can't contain spaces."_s},
        {u";taken"_s, u"x"_s, u"Another snippet already uses that keyword."_s},
        {u";Taken"_s, u"x"_s, u""_s},
        {u"ab"_s, u""_s, u"Add the text to insert."_s},
        {u"ab"_s, u"  "_s, u""_s},
    };
    for (const Case& c : cases) {
        editor.setKeyword(c.keyword);
        editor.setText(c.text);
        EXPECT_EQ(editor.problem(), c.problem) << c.keyword.toStdString();
        EXPECT_EQ(editor.canSave(), c.problem.isEmpty());
    }
    // A folder of nothing but white space means no folder, while other names keep their leading
    // space, in line with the grouping by exact name.
    editor.setFolderText(u"  \t"_s);
    EXPECT_FALSE(editor.snippet().folder);
    editor.setFolderText(u" My work"_s);
    EXPECT_EQ(editor.snippet().folder, u" My work"_s);
    // The form still holds the last case, "ab" with two spaces, which can be saved. The id is read
    // now because `editor` must not be used once saving has closed it.
    const QUuid id = editor.snippet().id;
    editor.save();
    // No event loop runs between these lines, so pending deleteLater() calls are carried out here
    // by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tab->editing());
    ASSERT_EQ(store.items().size(), 2);
    EXPECT_EQ(store.items().last().id, id);
    EXPECT_EQ(store.items().last().text, u"  "_s);
}

TEST_F(SnippetsTabTest, EditingKeepsIdAndCancelChangesNothing)
{
    store.upsert(snippet(u";a"_s, u"a"_s));
    // A full copy, so the comparison after cancelling covers the id, keyword, text and folder
    // together.
    const Snippet before = store.items()[0];
    tab->edit(rowOf(u";a"_s));
    EXPECT_TRUE(tab->editor()->canSave()); // its own keyword is not "taken"
    tab->editor()->setText(u"changed"_s);
    tab->editor()->cancel();
    EXPECT_FALSE(tab->editing());
    EXPECT_EQ(store.items()[0], before);

    // A draft opens in the editor; saving it keeps the draft's id.
    const Snippet draft = snippet(u";draft"_s, u"from a bar"_s);
    tab->openDraft(draft);
    // The draft was not in the store before, so saving adds it at the end, unchanged and under its
    // own id.
    tab->editor()->save();
    EXPECT_EQ(store.items().last(), draft);

    tab->remove(rowOf(u";a"_s));
    EXPECT_EQ(rows(), QStringList({u";draft"_s}));
}

TEST_F(SnippetsTabTest, ImportMessages)
{
    QTemporaryDir dir;
    // The QFile is destroyed on return, which flushes and closes it. The bytes are therefore on
    // disk before importFile() gets the URL.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    // The file is read off the main thread: the message comes once it is done.
    auto imported = [&](const QString& message) {
        EXPECT_TRUE(waitUntil([&] { return tab->importMessage() == message; })) << tab->importMessage().toStdString();
    };
    store.upsert(snippet(u";b"_s, u"b"_s));
    EXPECT_EQ(tab->statusText(), u"Type a keyword anywhere to expand it"_s);
    tab->importFile(write(u"three.csv"_s, ";a,A\n;b,B\n;c,C\n"));
    // Right after the call nothing has happened yet: no message, and the store still holds only
    // ";b". That snippet is then the one skipped, which gives 2 of 3.
    EXPECT_TRUE(tab->importMessage().isEmpty());
    EXPECT_EQ(store.items().size(), 1);
    imported(u"Imported 2 of 3. Ones whose keyword already exists were skipped."_s);
    EXPECT_EQ(tab->statusText(), tab->importMessage());
    tab->importFile(write(u"nothing.csv"_s, "just one cell\n"));
    imported(u"No snippets found in that file."_s);
    // Files picked one after the other are imported in that order: a failure replaces the earlier
    // message and adds nothing.
    tab->importFile(write(u"more.csv"_s, ";d,D\n"));
    // This file is never written, so reading it fails. There is no wait after the previous import,
    // which makes the two overlap on purpose.
    tab->importFile(QUrl::fromLocalFile(dir.filePath(u"gone.csv"_s)));
    imported(u"That file could not be read."_s);
    // ";b" from the start, ";a" and ";c" from the first file and ";d" from "more.csv": the earlier
    // import had landed by the time the later one's failure was shown.
    EXPECT_EQ(store.items().size(), 4);
    tab->reset();
    EXPECT_TRUE(tab->importMessage().isEmpty());
    // With expansion off the hint about typing a keyword would be untrue, so the status is empty.
    // An import message, while there is one, takes the place of the hint.
    settings.setExpandSnippets(false);
    EXPECT_TRUE(tab->statusText().isEmpty());
}

// "Import…" offers every file: an export the importer reads by its content (tab-separated, plain
// text, no extension) can be picked as well as the named formats, and the picker says which files
// it means.
TEST_F(SnippetsTabTest, TheImportPickerOffersEveryFileTheImporterReads)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* keyword;
    } files[] = {
        {"team.tsv", ";tsv\tTab-separated\n", ";tsv"},
        {"export.txt", ";txt,Plain text export\n", ";txt"},
        {"snippets", ";bare,No extension\n", ";bare"},
        {"espanso.yml", "matches:\n  - trigger: \";yml\"\n    replace: \"YAML\"\n", ";yml"},
    };
    FilteringFileDialogs dialogs;
    for (const auto& f : files) {
        QFile file(dir.filePath(QString::fromLatin1(f.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
        file.close();
        dialogs.wanted = file.fileName();
        tab->chooseImportFile(dialogs);
        // Waits for the keyword and not for the message, because every file here yields the same
        // message: from the second one on, the old text would satisfy the wait at once.
        EXPECT_TRUE(waitUntil([&] { return store.isKeywordTaken(QString::fromLatin1(f.keyword), QUuid()); })) << f.name;
        EXPECT_EQ(tab->importMessage(), u"Imported 1 of 1. Ones whose keyword already exists were skipped."_s)
            << f.name;
    }
    EXPECT_EQ(dialogs.titles.first(), u"Choose an Espanso (.yml), TextExpander (.textexpander) or CSV file"_s);
    EXPECT_EQ(dialogs.folders.first(), QDir::homePath());

    // Cancelled: nothing is imported and the last message stays.
    const qsizetype count = store.items().size();
    dialogs.wanted.clear();
    tab->chooseImportFile(dialogs);
    // The condition never comes true, so this uses up its whole time and gives an import started
    // by mistake the chance to show itself.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(store.items().size(), count);
    EXPECT_EQ(tab->importMessage(), u"Imported 1 of 1. Ones whose keyword already exists were skipped."_s);
}
