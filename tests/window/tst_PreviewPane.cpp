/*
 * Feeds entries straight into a PreviewPane and checks what it shows and what it asks for. The
 * pane hands its results on as signals from save(), paste() and close(), and the fixture collects
 * the save requests. An edit runs from edit() through setDraft() to save() or cancel(), and a
 * setItem() in between decides whether the edit survives.
 */
#include "common/SettingsFixture.h"
#include "window/PreviewPane.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

ClipItem previewEntry(const QString& text)
{
    return ClipItem::create(text, QDateTime(QDate(2026, 3, 2), QTime(9, 5), Qt::UTC));
}

class PreviewPaneTest : public ::testing::Test {
protected:
    PreviewPaneTest()
    {
        // Each request is kept with its id, so a test can tell which entry a draft would go to.
        QObject::connect(&pane, &PreviewPane::saveRequested, &pane, [this](const QUuid& id, const QString& text) {
            saves.append({id, text});
        });
    }
    PreviewPane pane;
    QList<std::pair<QUuid, QString>> saves;
};

TEST_F(PreviewPaneTest, FormsPerKind)
{
    ClipItem picture = previewEntry(u"shot"_s);
    picture.setImageHash(u"abc"_s);
    ClipItem files = previewEntry(u"a"_s);
    files.setFileURLs(QStringList{u"/a"_s, u"/b"_s});
    ClipItem secret = previewEntry(u"abc"_s);
    secret.setSensitiveReason(u"Password"_s);
    struct Case {
        const char* name;
        ClipItem item;
        QString header;
        QString symbol;
        bool edit;
        bool mono;
    };
    // What an entry carries outranks its text: a picture hash, a file list or a sensitive reason
    // decides the symbol, while the other rows are told apart by their text. All texts are short,
    // so offersEdit() and canEdit() agree here; they part past kEditLimit.
    const QList<Case> cases = {
        {"text", previewEntry(u"hello"_s), u"Preview"_s, u"text.alignleft"_s, true, false},
        {"link", previewEntry(u"https://e.org"_s), u"Preview"_s, u"link"_s, true, false},
        {"email", previewEntry(u"a@b.org"_s), u"Preview"_s, u"envelope.fill"_s, true, false},
        {"code", previewEntry(u"x => y"_s), u"Preview"_s, u"chevron.left.forwardslash.chevron.right"_s, true, true},
        {"picture", picture, u"Preview"_s, u"photo"_s, false, false},
        {"files", files, u"Preview"_s, u"doc.fill"_s, false, false},
        {"secret", secret, u"Password"_s, u"lock.fill"_s, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pane.setItem(c.item);
        EXPECT_EQ(pane.headerTitle(), c.header);
        EXPECT_EQ(pane.symbol(), c.symbol);
        EXPECT_EQ(pane.offersEdit(), c.edit);
        EXPECT_EQ(pane.canEdit(), c.edit);
        EXPECT_EQ(pane.monospaced(), c.mono);
    }
    pane.setItem(files);
    EXPECT_EQ(pane.filePaths(), (QStringList{u"/a"_s, u"/b"_s}));
    pane.setItem(secret);
    // The text has three characters and the mask six bullets, so the mask is not simply one bullet
    // per character.
    EXPECT_EQ(pane.maskText(), QString(6, QChar(0x2022)));
}

TEST_F(PreviewPaneTest, DetailsLine)
{
    ClipItem one = previewEntry(u"x"_s);
    EXPECT_TRUE(PreviewPane::details(one).startsWith(u"1 characters · "_s));
    EXPECT_TRUE(PreviewPane::details(previewEntry(QString())).startsWith(u"0 characters · "_s));
    // The flag is two code points and four UTF-16 units, so a count by QString::size() would give
    // 4.
    ClipItem flag = previewEntry(u"\U0001F1E9\U0001F1EA"_s); // one flag: one character
    flag.setSourceApp(u"Firefox"_s);
    EXPECT_EQ(PreviewPane::details(flag), u"1 characters · Firefox · "_s + PreviewPane::formatDate(flag.date));
    ClipItem picture = previewEntry(u"shot"_s);
    picture.setImageHash(u"abc"_s);
    picture.setSourceApp(u"GIMP"_s);
    // A picture's line has no character count, even though the entry has the text "shot".
    EXPECT_EQ(PreviewPane::details(picture), u"GIMP · "_s + PreviewPane::formatDate(picture.date));
}

TEST_F(PreviewPaneTest, RevealEditSaveCancel)
{
    ClipItem secret = previewEntry(u"hunter2"_s);
    secret.setSensitiveReason(u"Password"_s);
    pane.setItem(secret);
    EXPECT_FALSE(pane.revealed());
    pane.edit(); // not offered for secrets
    EXPECT_FALSE(pane.editing());
    pane.reveal();
    EXPECT_TRUE(pane.revealed());

    ClipItem text = previewEntry(u"hello"_s);
    pane.setItem(text);
    EXPECT_FALSE(pane.revealed()); // another entry: masked again
    pane.edit();
    EXPECT_TRUE(pane.editing());
    EXPECT_EQ(pane.draft(), u"hello"_s);
    pane.setDraft(QString());
    EXPECT_FALSE(pane.canSave());
    // An empty draft is refused without ending the edit, which is why the next setDraft() and
    // save() work without another edit().
    pane.save();
    EXPECT_TRUE(saves.isEmpty());
    pane.setDraft(u"   "_s); // blanks only may be saved
    EXPECT_TRUE(pane.canSave());
    pane.save();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0], std::make_pair(text.id, u"   "_s));
    EXPECT_FALSE(pane.editing());

    pane.edit();
    pane.setDraft(u"changed"_s);
    pane.cancel();
    EXPECT_FALSE(pane.editing());
    EXPECT_EQ(saves.size(), 1);
}

TEST_F(PreviewPaneTest, AnotherEntryMidEditDropsTheDraft)
{
    ClipItem a = previewEntry(u"first"_s);
    ClipItem b = previewEntry(u"second"_s);
    pane.setItem(a);
    pane.edit();
    pane.setDraft(u"first, edited"_s);
    pane.setItem(b);
    EXPECT_FALSE(pane.editing());
    EXPECT_TRUE(pane.draft().isEmpty());
    pane.save();
    EXPECT_TRUE(saves.isEmpty()); // never into b, never silently into a

    // The same entry changed under the pane (a new text): editing goes on with the draft.
    pane.edit();
    pane.setDraft(u"second, edited"_s);
    // The copy still counts as the same entry for the pane; with just a note added, the draft
    // survives setItem().
    ClipItem bChanged = b;
    bChanged.setNote(u"n"_s);
    pane.setItem(bChanged);
    EXPECT_TRUE(pane.editing());
    EXPECT_EQ(pane.draft(), u"second, edited"_s);
    // …until it becomes a secret: editing ends and it shows masked.
    bChanged.setSensitiveReason(u"Password"_s);
    pane.setItem(bChanged);
    EXPECT_FALSE(pane.editing());
    EXPECT_FALSE(pane.revealed());
    pane.save();
    EXPECT_TRUE(saves.isEmpty());
}

TEST_F(PreviewPaneTest, WholeTextShownAndSavedPastTheRowBound)
{
    // An entry exactly at the limit can still be edited. The limit applies to the entry shown, not
    // to the draft, so the draft may grow to kEditLimit + 1 and is still saved.
    const QString big = QString(PreviewPane::kEditLimit, u'a');
    pane.setItem(previewEntry(big));
    EXPECT_EQ(pane.text(), big);
    EXPECT_TRUE(pane.canEdit());
    pane.edit();
    pane.setDraft(big + u"b"_s);
    pane.save();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].second.size(), big.size() + 1); // the whole draft, never a prefix

    // With one character more, edit() does nothing. Editing stays offered, with a reason why it is
    // unavailable, and the text is still shown in full.
    pane.setItem(previewEntry(big + u"c"_s));
    EXPECT_TRUE(pane.offersEdit());
    EXPECT_FALSE(pane.canEdit());
    EXPECT_EQ(pane.editUnavailableReason(), u"This text is too long to edit here."_s);
    EXPECT_EQ(pane.text().size(), big.size() + 1);
    pane.edit();
    EXPECT_FALSE(pane.editing());
}

TEST_F(PreviewPaneTest, PasteAndClose)
{
    int pastes = 0;
    int closes = 0;
    QObject::connect(&pane, &PreviewPane::pasteRequested, &pane, [&] { ++pastes; });
    QObject::connect(&pane, &PreviewPane::closeRequested, &pane, [&] { ++closes; });
    // Emits no signal, so pastes ends at 1 after two calls.
    pane.paste(); // nothing shown
    pane.setItem(previewEntry(u"x"_s));
    pane.paste();
    pane.close();
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(closes, 1);
}

} // namespace
} // namespace larkspan::test
