/*
 * Checks the comparison of two texts from the bottom up. TextDiff splits both into tokens, finds a
 * short list of same, removed and added segments, and renders it as plain text or HTML, which the
 * tests read back through a QTextDocument. TextDiffer does the work off the main thread and caches
 * the outcome, and CompareView presents two chosen entries. The tests of these two have to wait
 * for a result before they read it.
 */
#include "common/SettingsFixture.h"
#include "window/CompareView.h"
#include "window/TextDiff.h"
#include "window/TextDiffer.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

using TextDiff::Kind;
using TextDiff::Segment;

Segment same(const char* t)
{
    return {Kind::same, QString::fromUtf8(t)};
}
Segment removed(const char* t)
{
    return {Kind::removed, QString::fromUtf8(t)};
}
Segment added(const char* t)
{
    return {Kind::added, QString::fromUtf8(t)};
}

// One pair of texts with the segments it must give. The two counts are in tokens, not characters,
// and same segments are left out of them.
struct DiffCase {
    const char* name;
    const char* oldText;
    const char* newText;
    QList<Segment> expected;
    int added;
    int removed;
};

TEST(TextDiff, SegmentsAndCountsOfPairs)
{
    // The rows show how a text becomes tokens. Without line feeds it is split at each single
    // blank, so "a  b" is a, an empty token and b. A line feed in the new text makes both texts
    // split into lines, so "one two" stays one token. An empty text is one empty token, which is
    // why "" against "x" counts one removal and one addition.
    const QList<DiffCase> cases = {
        {"equal", "a b c", "a b c", {same("a"), same("b"), same("c")}, 0, 0},
        {"both empty", "", "", {same("")}, 0, 0},
        {"one word changed", "a b", "a c", {same("a"), removed("b"), added("c")}, 1, 1},
        {"lines when the new text has one",
         "one two",
         "one\ntwo",
         {removed("one two"), added("one"), added("two")},
         2,
         1},
        {"double blank is an empty token", "a  b", "a b", {same("a"), removed(""), same("b")}, 0, 1},
        {"empty old text", "", "x", {removed(""), added("x")}, 1, 1},
        {"trailing line feed", "a\n", "a", {same("a"), removed("")}, 0, 1},
        {"grouping kept",
         "a x y b",
         "a p q b",
         {same("a"), removed("x"), removed("y"), added("p"), added("q"), same("b")},
         2,
         2},
        {"insertion only", "a b", "a  b", {same("a"), added(""), same("b")}, 1, 0},
        // "é" precomposed against "e" + combining acute: canonically equivalent, so the same.
        {"canonical equivalence",
         "caf\xC3\xA9 au lait",
         "cafe\xCC\x81 au lait",
         {same("caf\xC3\xA9"), same("au"), same("lait")},
         0,
         0},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Segment> segments = TextDiff::segments(QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText));
        EXPECT_EQ(segments, c.expected);
        EXPECT_EQ(TextDiff::counts(segments), (TextDiff::Counts{c.added, c.removed}));
    }
}

TEST(TextDiff, EditScriptIsShortest)
{
    // Swapped neighbours: one kept, one removed and added again.
    const QList<Segment> s = TextDiff::segments(QStringLiteral("a b"), QStringLiteral("b a"));
    EXPECT_EQ(TextDiff::counts(s), (TextDiff::Counts{1, 1}));
    // A longer mixed case against a hand count: 3 removals, 2 insertions.
    const QList<Segment> t = TextDiff::segments(QStringLiteral("the quick brown fox jumps over the lazy dog"),
                                                QStringLiteral("the slow brown fox leaps over lazy dog"));
    // Six words stay (the, brown, fox, over, lazy, dog), so 9 - 6 = 3 old words go and 8 - 6 = 2
    // new ones come. Counts takes the added number first.
    EXPECT_EQ(TextDiff::counts(t), (TextDiff::Counts{2, 3}));
    // Reading the same tokens in order gives back both texts.
    QStringList oldTokens;
    QStringList newTokens;
    for (const Segment& seg : t) {
        if (seg.kind != Kind::added)
            oldTokens << seg.text;
        if (seg.kind != Kind::removed)
            newTokens << seg.text;
    }
    EXPECT_EQ(oldTokens.join(u' '), QStringLiteral("the quick brown fox jumps over the lazy dog"));
    EXPECT_EQ(newTokens.join(u' '), QStringLiteral("the slow brown fox leaps over lazy dog"));
}

TEST(TextDiff, BoundFallsBackToAllRemovedThenAllAdded)
{
    QStringList a;
    QStringList b;
    for (int i = 0; i < 300; ++i) {
        a << QStringLiteral("old%1").arg(i);
        b << QStringLiteral("new%1").arg(i);
    }
    const QString oldText = QStringLiteral("same ") + a.join(u' ') + QStringLiteral(" end");
    const QString newText = QStringLiteral("same ") + b.join(u' ') + QStringLiteral(" end");

    const TextDiff::Result exact = TextDiff::compare(oldText, newText, {});
    EXPECT_FALSE(exact.bounded);
    EXPECT_EQ(TextDiff::counts(exact.segments), (TextDiff::Counts{300, 300}));

    // With at most 100 edits the exact search gives up, but the shared first and last words are
    // still kept as same: 1 + 300 + 300 + 1 = 602 segments, with the removals in one block before
    // the additions.
    const TextDiff::Result capped = TextDiff::compare(oldText, newText, {.maxTokens = 50'000, .maxEdits = 100});
    EXPECT_TRUE(capped.bounded);
    ASSERT_EQ(capped.segments.size(), 602);
    EXPECT_EQ(capped.segments.first(), same("same"));
    EXPECT_EQ(capped.segments.last(), same("end"));
    for (int i = 1; i <= 300; ++i)
        EXPECT_EQ(capped.segments[i].kind, Kind::removed);
    for (int i = 301; i <= 600; ++i)
        EXPECT_EQ(capped.segments[i].kind, Kind::added);

    // The same words in reverse order: every token has a partner, yet the script is long.
    QStringList reversed = a;
    std::reverse(reversed.begin(), reversed.end());
    // A reversed list shares only one word in order, so the shortest script would have 299 + 299 =
    // 598 edits. Counting 300 and 300 shows that the fallback replaced the whole text.
    const TextDiff::Result search =
        TextDiff::compare(a.join(u' '), reversed.join(u' '), {.maxTokens = 50'000, .maxEdits = 100});
    EXPECT_TRUE(search.bounded);
    EXPECT_EQ(TextDiff::counts(search.segments), (TextDiff::Counts{300, 300}));

    // A long bounded difference reads the same when its runs share spans.
    QStringList manyOld;
    QStringList manyNew;
    for (int i = 0; i < 1500; ++i) {
        manyOld << u"x%1"_s.arg(i);
        manyNew << u"y%1"_s.arg(i);
    }
    const QList<Segment> many = TextDiff::segments(manyOld.join(u' '), manyNew.join(u' '));
    // No word is shared, so there are 3000 segments, more than the number up to which segments get
    // spans of their own. Beyond it a run of one kind shares one element, hence the single
    // strike-out and underline tags counted below.
    ASSERT_GT(many.size(), TextDiff::kSeparateSpansUpTo);
    const QString longHtml = TextDiff::attributedHtml(many, false);
    QTextDocument doc;
    doc.setHtml(longHtml);
    EXPECT_EQ(doc.toPlainText(), TextDiff::plainText(many, false));
    EXPECT_EQ(longHtml.count(u"<s>"_s), 1);
    EXPECT_EQ(longHtml.count(u"<u>"_s), 1);

    // 302 tokens exceed the limit of 10, and here even the shared first and last words count as
    // changed: 302 each way, against 300 when only the edit limit was hit.
    const TextDiff::Result tooLong = TextDiff::compare(oldText, newText, {.maxTokens = 10, .maxEdits = 2'000});
    EXPECT_TRUE(tooLong.bounded);
    EXPECT_EQ(TextDiff::counts(tooLong.segments), (TextDiff::Counts{302, 302}));
}

// The styled text as QML's rich text reads it back: the text, and the run styles.
struct StyledRun {
    QString text;
    bool struck = false;
    bool underlined = false;
};

// Reads HTML into its text and style runs. A fragment is a stretch of characters with one format,
// so a change of style starts a new run. The text goes out through the pointer, which must not be
// null.
QList<StyledRun> runsOf(const QString& html, QString* plain)
{
    QTextDocument doc;
    doc.setHtml(html);
    *plain = doc.toPlainText();
    QList<StyledRun> runs;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            runs.append({f.text(), f.charFormat().fontStrikeOut(), f.charFormat().fontUnderline()});
        }
    }
    return runs;
}

TEST(TextDiff, StyledTextKeepsBlanksAndLines)
{
    QString plain;
    // 'a b' → 'a c': "a b c", b struck, c underlined.
    QList<StyledRun> runs = runsOf(TextDiff::attributedHtml(TextDiff::segments(u"a b"_s, u"a c"_s), false), &plain);
    EXPECT_EQ(plain, u"a b c"_s);
    // The runs are "a ", "b", the joining blank and "c". The blank is a run of its own because its
    // format differs from both neighbours.
    ASSERT_EQ(runs.size(), 4);
    EXPECT_EQ(runs[1].text, u"b"_s);
    EXPECT_TRUE(runs[1].struck);
    EXPECT_EQ(runs[3].text, u"c"_s);
    EXPECT_TRUE(runs[3].underlined);
    EXPECT_FALSE(runs[0].struck || runs[0].underlined);

    // Two blanks stay two blanks around the empty removed token.
    const QList<Segment> blanks = TextDiff::segments(u"a  b"_s, u"a b"_s);
    // Segments are joined by a blank, so a, blank, empty token, blank, b has two blanks in a row,
    // which plain HTML would collapse.
    runsOf(TextDiff::attributedHtml(blanks, false), &plain);
    EXPECT_EQ(plain, u"a  b"_s);
    EXPECT_EQ(TextDiff::plainText(blanks, false), u"a  b"_s);

    // One line against three lines: three lines.
    runsOf(TextDiff::attributedHtml(TextDiff::segments(u"one two"_s, u"one\ntwo"_s), true), &plain);
    // The flag set to true joins the segments with line feeds instead of blanks.
    EXPECT_EQ(plain, u"one two\none\ntwo"_s);

    // Empty old text against 'x': a blank, then x.
    runsOf(TextDiff::attributedHtml(TextDiff::segments(QString(), u"x"_s), false), &plain);
    EXPECT_EQ(plain, u" x"_s);

    // Markup in an entry is text, never markup.
    runsOf(TextDiff::attributedHtml(TextDiff::segments(u"<b>x</b>"_s, u"<img src=http://e/>"_s), false), &plain);
    EXPECT_EQ(plain, u"<b>x</b> <img src=http://e/>"_s);

    EXPECT_TRUE(TextDiff::plainText({}, false).isEmpty());
}

TEST(TextDiffer, WorksOffTheMainThreadAndCachesPerPairAndSide)
{
    TextDiffer differ;
    int ready = 0;
    QObject::connect(&differ, &TextDiffer::ready, &differ, [&] { ++ready; });
    // The first request starts the work and returns nothing; the answer is fetched by asking again
    // after the ready signal.
    EXPECT_FALSE(differ.request(u"a b"_s, u"a c"_s).has_value());
    EXPECT_FALSE(differ.request(u"a b"_s, u"a c"_s).has_value()); // not started twice
    ASSERT_TRUE(waitUntil([&] { return ready == 1; }));
    std::optional<TextDiffer::Outcome> forward = differ.request(u"a b"_s, u"a c"_s);
    ASSERT_TRUE(forward.has_value());
    EXPECT_EQ(forward->counts, (TextDiff::Counts{1, 1}));
    // The other side is another pair.
    EXPECT_FALSE(differ.request(u"a c"_s, u"a b"_s).has_value());
    ASSERT_TRUE(waitUntil([&] { return ready == 2; }));
    EXPECT_TRUE(differ.request(u"a c"_s, u"a b"_s).has_value());
    EXPECT_EQ(ready, 2);
}

class CompareViewTest : public ::testing::Test {
protected:
    // The view gets a lookup by id that reads the stored list at each call, so a test can change
    // an entry there while first and second keep their old state. An unknown id gives no value.
    CompareViewTest()
        : view([this](const QUuid& id) -> std::optional<ClipItem> {
              for (const ClipItem& i : stored)
                  if (i.id == id)
                      return i;
              return std::nullopt;
          })
    {
        first = ClipItem::create(u"a b"_s, QDateTime::currentDateTimeUtc());
        second = ClipItem::create(u"a  b"_s, QDateTime::currentDateTimeUtc());
        stored = {first, second};
    }
    // Waits for the running comparison, before which the summary and the texts are not read. A
    // failed assertion here leaves only this helper, not the test that called it.
    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !view.isBusy(); }));
    }
    QList<ClipItem> stored;
    ClipItem first;
    ClipItem second;
    // Declared after the list its lookup reads, so it is destroyed before it.
    CompareView view;
};

TEST_F(CompareViewTest, SummaryFollowsTheSides)
{
    EXPECT_EQ(CompareView::summary({0, 0}), u"They are the same."_s);
    EXPECT_EQ(CompareView::summary({0, 3}), u"0 added (green), 3 removed (red) going from the first to the second."_s);

    view.show(first, second);
    EXPECT_TRUE(view.isActive());
    settle();
    // Going from "a b" to "a  b" adds one empty token; after the swap below the same token counts
    // as removed.
    EXPECT_EQ(view.summary(), u"1 added (green), 0 removed (red) going from the first to the second."_s);

    view.swap();
    settle();
    EXPECT_EQ(view.summary(), u"0 added (green), 1 removed (red) going from the first to the second."_s);
    std::optional<ClipItem> handed;
    QObject::connect(&view, &CompareView::copyNewRequested, &view, [&](const ClipItem& i) { handed = i; });
    view.copySecond();
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->id, first.id); // after one swap the new side is the first entry

    bool closed = false;
    QObject::connect(&view, &CompareView::closeRequested, &view, [&] { closed = true; });
    view.close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(view.isActive());
}

TEST_F(CompareViewTest, AnEntryThatBecameASecretIsMaskedAtShow)
{
    stored[1].setSensitiveReason(u"Password"_s);
    stored[1].text = u"hunter2 hunter2"_s;
    view.show(first, second); // the ticked copy is still plain
    settle();
    // The view looks the entry up again by id, so it sees the secret although the argument is
    // plain. The mask is 14 bullets for a text of 15 characters, so it is not one bullet for each
    // character.
    EXPECT_EQ(view.newText(), QString(14, QChar(0x2022)));
    EXPECT_FALSE(view.differenceHtml().contains(u"hunter2"_s));
    EXPECT_EQ(view.oldText(), u"a b"_s);
}

} // namespace
} // namespace larkspan::test
