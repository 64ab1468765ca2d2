/*
 * Checks the two questions asked of the paste statistics: which entries to suggest for the front
 * application, and which entry to offer as a snippet. Both work from recorded events that hold
 * only an id, an application and a date, so a lookup into the history supplies the entry itself.
 * The tests build entries with entry(), record pastes at chosen ages with paste() and then ask at
 * a fixed now. suggested() and offered() reduce the answers to texts that are easy to compare.
 */
#include "pasting/PasteStats.h"

#include <gtest/gtest.h>

namespace larkspan {
namespace {

// The statistics in memory only (no folder), over a small history.
class PasteQuestionsTest : public ::testing::Test {
protected:
    // The edit runs before the entry joins items, so the lookup sees the edited form; the copy
    // returned is for its id and text. Without an edit the entry is dated one hour before now.
    ClipItem entry(const QString& text, const std::function<void(ClipItem&)>& edit = {})
    {
        ClipItem item = ClipItem::create(text, now.addSecs(-3600));
        if (edit)
            edit(item);
        items.append(item);
        return item;
    }
    // Pastes of `id` into `app`, each `daysAgo` before now (fractions allowed, negative: after now).
    void paste(const QUuid& id, const QString& app, std::initializer_list<double> daysAgo)
    {
        // For example 0.5 gives 43200 s before now, and -0.1 gives 8640 s after it.
        for (double days : daysAgo)
            stats.record(id, app, now.addSecs(qint64(-days * 86400)));
    }
    QStringList suggested(const std::optional<QString>& app, int limit = 3) const
    {
        QStringList texts;
        for (const ClipItem& item : stats.suggestions(app, PasteStats::lookupIn(items), limit, now))
            texts << item.text;
        return texts;
    }
    std::optional<QString> offered(const QList<Snippet>& snippets = {}) const
    {
        const auto item = stats.snippetOffer(PasteStats::lookupIn(items), snippets, now);
        return item ? std::optional(item->text) : std::nullopt;
    }

    // record() drops pastes older than 60 days before the newest, so tests record oldest first.
    const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QString editor = QStringLiteral("org.gnome.TextEditor");
    const QString terminal = QStringLiteral("org.gnome.Terminal");
    PasteStats stats;
    QList<ClipItem> items;
};

TEST_F(PasteQuestionsTest, SuggestionsNeedTwoPastesIntoTheFrontApplication)
{
    const ClipItem once = entry(QStringLiteral("pasted once"));
    const ClipItem twice = entry(QStringLiteral("pasted twice"));
    const ClipItem elsewhere = entry(QStringLiteral("pasted elsewhere"));
    paste(once.id, editor, {1});
    paste(twice.id, editor, {2, 1});
    // Three pastes into the terminal and one into the editor: the count is per application, so the
    // four together do not make this a suggestion for the editor.
    paste(elsewhere.id, terminal, {2, 1, 0});
    paste(elsewhere.id, editor, {0});
    EXPECT_EQ(suggested(editor), QStringList{QStringLiteral("pasted twice")});
    EXPECT_EQ(suggested(terminal), QStringList{QStringLiteral("pasted elsewhere")});
    EXPECT_EQ(suggested(QStringLiteral("org.gnome.texteditor")), QStringList()) << "identities compare exactly";
    EXPECT_EQ(suggested(std::nullopt), QStringList());
    EXPECT_EQ(suggested(editor, 0), QStringList());
}

TEST_F(PasteQuestionsTest, SuggestionsRankRecentPastesFirstAndBreakTiesByTheLastPaste)
{
    const ClipItem old = entry(QStringLiteral("old"));
    const ClipItem recent = entry(QStringLiteral("recent"));
    // Two pastes each, so only their age can decide the order.
    paste(old.id, editor, {21, 20});
    paste(recent.id, editor, {2, 1});
    EXPECT_EQ(suggested(editor), (QStringList{QStringLiteral("recent"), QStringLiteral("old")}));

    // Pastes dated after now count as now: equal scores, the later last paste first.
    stats.clear();
    const ClipItem first = entry(QStringLiteral("first"));
    const ClipItem later = entry(QStringLiteral("later"));
    paste(first.id, editor, {-0.1, -0.2});
    // The last pastes are 0.2 and 0.5 days after now, so this entry has the later one.
    paste(later.id, editor, {-0.3, -0.5});
    EXPECT_EQ(suggested(editor), (QStringList{QStringLiteral("later"), QStringLiteral("first")}));
}

TEST_F(PasteQuestionsTest, SuggestionsLeaveOutWhatIsNoPlainTextOrLeftTheHistory)
{
    const struct {
        const char* name;
        std::function<void(ClipItem&)> edit;
    } cases[] = {
        {"secret", [](ClipItem& i) { i.setSensitiveReason(QStringLiteral("Password")); }},
        {"picture", [](ClipItem& i) { i.setImageHash(QStringLiteral("abc")); }},
        {"files", [](ClipItem& i) { i.setFileURLs(QStringList{QStringLiteral("/tmp/a")}); }},
        {"empty", [](ClipItem& i) { i.text = QString(); }},
    };
    for (const auto& c : cases) {
        const ClipItem item = entry(QStringLiteral("x"), c.edit);
        // Three pastes are more than the two needed, so only the kind of entry can keep it out.
        paste(item.id, editor, {3, 2, 1});
    }
    paste(QUuid::createUuid(), editor, {2, 1}); // gone from the history
    EXPECT_EQ(suggested(editor), QStringList());

    // More than three ranked: the three best in rank order.
    for (int n = 0; n < 5; ++n)
        paste(entry(QString::number(n)).id, editor, {10.0 - n, 9.0 - n});
    // The entry pasted 6 and 5 days ago comes first. The unfit ones above have more and newer
    // pastes, yet they take none of the three places.
    EXPECT_EQ(suggested(editor), (QStringList{QStringLiteral("4"), QStringLiteral("3"), QStringLiteral("2")}));
}

TEST_F(PasteQuestionsTest, SnippetOfferLengthsAndSnippetBodies)
{
    // The length is taken without the blanks and line breaks around the text and must be 10 to
    // 1000 characters: nine letters c with blanks around them still count as nine.
    const struct {
        QString text;
        bool offered;
    } cases[] = {
        {QString(9, QLatin1Char('a')), false},
        {QString(10, QLatin1Char('b')), true},
        {QStringLiteral("  \n") + QString(9, QLatin1Char('c')) + QStringLiteral(" \n"), false},
        {QString(1000, QLatin1Char('d')), true},
        {QString(1001, QLatin1Char('e')), false},
        // Ten user-perceived characters, twenty UTF-16 units.
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(10), true},
    };
    for (const auto& c : cases) {
        // Fresh statistics and five pastes, more than the three an offer needs, leave the length
        // as the only difference between cases.
        PasteStats fresh;
        items.clear();
        const ClipItem item = entry(c.text);
        for (int n = 0; n < 5; ++n)
            fresh.record(item.id, editor, now);
        const auto offer = fresh.snippetOffer(PasteStats::lookupIn(items), {}, now);
        EXPECT_EQ(offer.has_value(), c.offered) << c.text.size();
    }

    items.clear();
    const ClipItem address = entry(QStringLiteral(" Main Street 12, Springfield \n"));
    paste(address.id, editor, {3, 2, 1});
    Snippet same;
    // Snippet and entry differ only in the blanks around them, which are left out of the
    // comparison, so there is nothing to offer. The other snippet differs in case, which does
    // count.
    same.text = QStringLiteral("\tMain Street 12, Springfield");
    Snippet otherCase;
    otherCase.text = QStringLiteral("main street 12, springfield");
    EXPECT_EQ(offered({same}), std::nullopt);
    EXPECT_EQ(offered({otherCase}), address.text);
}

TEST_F(PasteQuestionsTest, SnippetOfferCountsEveryApplicationWithinThirtyDays)
{
    const ClipItem spread = entry(QStringLiteral("three applications"));
    stats.record(spread.id, editor, now.addSecs(-PasteStats::offerWindowSeconds - 1));
    paste(spread.id, editor, {2});
    paste(spread.id, terminal, {1});
    EXPECT_EQ(offered(), std::nullopt) << "a paste a second before the window does not count";
    stats.record(spread.id, QStringLiteral("firefox"), now.addSecs(-PasteStats::offerWindowSeconds));
    EXPECT_EQ(offered(), spread.text) << "a paste exactly 30 days ago counts";
    // Of the four pastes one lies a second outside 30 days, so 30 days give 3 and 60 give 4. With
    // 0 days only a paste at now itself counts.
    EXPECT_EQ(stats.pasteCount(spread.id, 30, now), 3);
    EXPECT_EQ(stats.pasteCount(spread.id, 60, now), 4);
    EXPECT_EQ(stats.pasteCount(spread.id, 0, now), 0);
    stats.record(spread.id, editor, now);
    EXPECT_EQ(stats.pasteCount(spread.id, 0, now), 1);
}

TEST_F(PasteQuestionsTest, SnippetOfferPrefersTheMostPastedThenTheNewestAndSkipsAnsweredOnes)
{
    // The dates decide the tie at four pastes: this entry is five days old and the other one day.
    // The entry with three pastes is the newest of all, yet the count goes first.
    const ClipItem older =
        entry(QStringLiteral("pasted four times"), [this](ClipItem& i) { i.date = now.addDays(-5); });
    const ClipItem newer = entry(QStringLiteral("pasted three times"));
    const ClipItem tie =
        entry(QStringLiteral("also pasted four times"), [this](ClipItem& i) { i.date = now.addDays(-1); });
    paste(older.id, editor, {4, 3, 2, 1});
    paste(newer.id, editor, {3, 2, 1});
    paste(tie.id, editor, {4, 3, 2, 1});
    EXPECT_EQ(offered(), tie.text);
    stats.dismissOffer(tie.id);
    EXPECT_EQ(offered(), older.text);
    stats.dismissOffer(older.id);
    // Six pastes now, more than the others have.
    paste(older.id, editor, {0.5, 0.2});
    EXPECT_EQ(offered(), newer.text) << "an answered offer never comes back";
    stats.dismissOffer(newer.id);
    EXPECT_EQ(offered(), std::nullopt);
}

} // namespace
} // namespace larkspan
