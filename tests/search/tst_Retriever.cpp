#include "search/HybridSearch.h"
#include "search/Lemmatizer.h"
#include "search/Retriever.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringMatcher>
#include <QtConcurrentRun>

#include <cmath>
#include <map>

using namespace larkspan;
using namespace Qt::StringLiterals;

namespace {

ClipItem entry(const QString& text)
{
    ClipItem item;
    item.text = text;
    return item;
}

QStringList texts(const QList<Retriever::Hit>& hits)
{
    QStringList out;
    for (const auto& hit : hits)
        out << hit.item.text;
    return out;
}

// BM25 exactly as defined, term lists taken from Retriever::terms, no cache and no index.
QList<std::pair<QString, double>> reference(const QString& query, const QStringList& expansion,
                                            const QList<ClipItem>& items)
{
    QSet<QString> q, r;
    for (const QString& t : Retriever::terms(query))
        q.insert(t);
    for (const QString& e : expansion)
        for (const QString& t : Retriever::terms(e))
            if (!q.contains(t))
                r.insert(t);
    QList<ClipItem> eligible;
    for (const ClipItem& item : items)
        if (Retriever::isEligible(item))
            eligible << item;
    if ((q.isEmpty() && r.isEmpty()) || eligible.isEmpty())
        return {};
    QList<QStringList> lists;
    QSet<QString> vocabulary;
    double total = 0;
    for (const ClipItem& item : eligible) {
        lists << Retriever::terms(item.text + ' ' + item.note().value_or("") + ' ' + item.collection().value_or("")
                                  + ' ' + item.sourceApp().value_or(""));
        total += lists.back().size();
        for (const QString& t : lists.back())
            vocabulary.insert(t);
    }
    QSet<QString> f = Retriever::misspellings(q, vocabulary) - r;
    const double n = eligible.size();
    const double avg = std::max(1.0, total / n);
    std::map<QString, double> weight;
    for (const QString& t : q)
        weight[t] = 1.0;
    for (const QString& t : r)
        weight[t] = 0.4;
    for (const QString& t : f)
        weight.emplace(t, 0.8);
    std::map<QString, double> frequency; // the documents holding each term
    for (const auto& [t, w] : weight)
        for (const QStringList& l : lists)
            frequency[t] += l.contains(t) ? 1 : 0;
    QList<std::pair<QString, double>> out;
    for (qsizetype i = 0; i < eligible.size(); ++i) {
        double score = 0;
        bool any = false;
        for (const auto& [t, w] : weight) {
            const int tf = int(lists[i].count(t));
            if (!tf)
                continue;
            any = true;
            const double df = frequency[t];
            const double idf = std::log((n - df + 0.5) / (df + 0.5) + 1);
            score += idf * w * tf * 2.4 / (tf + 1.4 * (0.25 + 0.75 * lists[i].size() / avg));
        }
        if (any)
            out.append({eligible[i].text, score});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return out;
}

void expectSameAsReference(Retriever& retriever, const QString& query, const QStringList& expansion,
                           const QList<ClipItem>& items)
{
    const auto expected = reference(query, expansion, items);
    const auto hits = retriever.rank(query, expansion, items, items.size());
    ASSERT_EQ(hits.size(), expected.size()) << query.toStdString();
    for (qsizetype i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].item.text, expected[i].first) << query.toStdString() << " at " << i;
        EXPECT_NEAR(hits[i].score, expected[i].second, 1e-9 * expected[i].second);
    }
    // A short limit gives the first hits of the full ranking, ties in the same order.
    const auto top = retriever.rank(query, expansion, items, 3);
    ASSERT_EQ(top.size(), std::min<qsizetype>(3, expected.size())) << query.toStdString();
    for (qsizetype i = 0; i < top.size(); ++i)
        EXPECT_EQ(top[i].item.text, expected[i].first) << query.toStdString() << " at " << i;
}

class MapLemmatizer final : public Lemmatizer {
public:
    QString lemma(const QString& word) override
    {
        static const QHash<QString, QString> table = {{"running", "run"}, {"ran", "run"}, {"mice", "mouse"}};
        return table.value(word, word);
    }
};

} // namespace

TEST(RetrieverTerms, LemmaFirstStopWordsAndShortWordsDropped)
{
    EXPECT_EQ(Retriever::terms("The dogs were Running, quickly!"),
              QStringList({"dog", "dogs", "run", "running", "quick", "quickly"}));
    EXPECT_EQ(Retriever::terms("a I x 42 é"), QStringList({"42"}));
    EXPECT_EQ(Retriever::terms(""), QStringList());
    EXPECT_EQ(Retriever::terms("\"hello\" ... world's"), QStringList({"hello", "world", "world's"}));
    // Canonically equal spellings give the same term.
    EXPECT_EQ(Retriever::terms(QString::fromUtf8("cafe\u0301")), Retriever::terms(QString::fromUtf8("café")));
    // Only the first 5000 characters are read.
    const QString longText = QString("word ").repeated(1000) + "tail";
    EXPECT_FALSE(Retriever::terms(longText).contains("tail"));
    EXPECT_TRUE(Retriever::terms(QString("word ").repeated(999) + "tail").contains("tail"));
}

TEST(RetrieverEditDistance, OptimalStringAlignment)
{
    struct Case {
        const char* a;
        const char* b;
        int distance;
    };
    for (const Case& c :
         {Case{"", "abc", 3}, Case{"abc", "", 3}, Case{"kitten", "sitting", 3}, Case{"invoice", "invocie", 1},
          Case{"ca", "abc", 3}, Case{"résumé", "resume", 2}, Case{"same", "same", 0}, Case{"ab", "ba", 1}})
        EXPECT_EQ(Retriever::editDistance(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.distance)
            << c.a << " / " << c.b;
}

TEST(RetrieverMisspellings, LengthAndFirstCharacterRules)
{
    const QSet<QString> vocabulary = {"cat",      "invoice", "invoices", "receipt", "recipe",   "meeting",
                                      "meetings", "nvoice",  "payment",  "paymnet", "paymentss"};
    EXPECT_TRUE(Retriever::misspellings({"cot"}, vocabulary).isEmpty()) << "3 characters: no fixes";
    // 6 characters: distance 1 only.
    EXPECT_EQ(Retriever::misspellings({"recipt"}, vocabulary), QSet<QString>({"receipt", "recipe"}));
    EXPECT_EQ(Retriever::misspellings({"invoce"}, vocabulary), QSet<QString>({"invoice"}));
    // 7 characters: distance 2; transpositions count once.
    EXPECT_EQ(Retriever::misspellings({"paymetn"}, vocabulary), QSet<QString>({"payment", "paymnet"}));
    EXPECT_EQ(Retriever::misspellings({"invoicse"}, vocabulary), QSet<QString>({"invoice", "invoices"}));
    // A misspelt first letter is never fixed; a vocabulary word that is a query word is not a fix.
    EXPECT_TRUE(Retriever::misspellings({"onvoice"}, vocabulary).isEmpty());
    EXPECT_EQ(Retriever::misspellings({"ivnoice"}, vocabulary), QSet<QString>({"invoice", "invoices"}));
    EXPECT_EQ(Retriever::misspellings({"meeting", "meetng"}, vocabulary), QSet<QString>({"meetings"}));
}

// ASCII texts are split into words without the general break iterator: the words must be those
// the break iterator finds. A trailing non-ASCII character of one letter (no term of its own) sends
// the same text through the break iterator.
TEST(RetrieverTerms, AsciiWordsAreThoseOfTheBreakIterator)
{
    auto throughBreakIterator = [](const QString& text) {
        return Retriever::terms(text + QString::fromUtf8(" \u00e9"));
    };
    const QStringList named = {"e.g. the U.S.A.",
                               "3.14 and 1,000.5; 2;3 4:5",
                               "can't won't rock'n'roll 'tis ok'",
                               "snake_case _lead trail_ __ a_1 1_a",
                               "ab:cd x.1 1.x a..b 1..2 a.'b",
                               "w17 17w 0x1F",
                               "mail@example.com https://a.b/c?d=e#f",
                               "tab\there\r\nnew-line -- dash",
                               "It's 5 o'clock, isn't it? Yes.",
                               "...dots... 'quoted' \"double\" (paren)"};
    for (const QString& text : named)
        EXPECT_EQ(Retriever::terms(text), throughBreakIterator(text)) << text.toStdString();
    QRandomGenerator rng(5);
    const QString alphabet = QStringLiteral("abcXYZ019_.',;: -\"!?/@#$+\t\n\r()");
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = 1 + int(rng.bounded(30));
        for (int k = 0; k < length; ++k)
            text += alphabet[rng.bounded(alphabet.size())];
        ASSERT_EQ(Retriever::terms(text), throughBreakIterator(text)) << text.toStdString();
    }
}

TEST(RetrieverRank, SmallCorpusOrderAndWeights)
{
    Retriever retriever;
    const QList<ClipItem> items = {
        entry("quarterly invoice for ACME"), entry("lunch menu"),       entry("invoice invoice invoice reminder"),
        entry("the payment receipt"),        entry("shipping address"),
    };
    EXPECT_EQ(texts(retriever.rank("invoice", {}, items, 10)),
              QStringList({"invoice invoice invoice reminder", "quarterly invoice for ACME"}));
    // A spelling fix (weight 0.8) ranks below the exact word, related words (0.4) lower still.
    const auto hits = retriever.rank("recept invoice", {"shipping"}, items, 10);
    EXPECT_EQ(texts(hits), QStringList({"invoice invoice invoice reminder", "quarterly invoice for ACME",
                                        "the payment receipt", "shipping address"}));
    for (const auto& hit : hits)
        EXPECT_GT(hit.score, 0);
    expectSameAsReference(retriever, "recept invoice", {"shipping"}, items);
    EXPECT_TRUE(retriever.rank("invoice", {}, items, 0).isEmpty());
    EXPECT_EQ(retriever.rank("invoice", {}, items, 1).size(), 1);
}

TEST(RetrieverRank, NothingToRank)
{
    Retriever retriever;
    ClipItem secret = entry("invoice password");
    secret.setSensitiveReason("Password");
    ClipItem picture = entry("invoice screenshot");
    picture.setImageHash("h");
    ClipItem file = entry("invoice.pdf");
    file.setFileURLs(QStringList{"/tmp/invoice.pdf"});
    const QList<ClipItem> hidden = {secret, picture, file, entry("")};
    EXPECT_TRUE(retriever.rank("invoice", {}, hidden, 10).isEmpty());
    const QList<ClipItem> items = {entry("invoice"), entry("other words")};
    EXPECT_TRUE(retriever.rank("", {}, items, 10).isEmpty());
    EXPECT_TRUE(retriever.rank("the of a I", {}, items, 10).isEmpty());
    EXPECT_EQ(texts(retriever.rank("the", {"invoice"}, items, 10)), QStringList({"invoice"}))
        << "related words alone rank";
    EXPECT_EQ(texts(retriever.rank("invoice", {}, items + hidden, 10)), QStringList({"invoice"}));
}

TEST(RetrieverRank, EqualScoresKeepGivenOrderAndDuplicatesAreRanked)
{
    Retriever retriever;
    ClipItem a = entry("alpha report");
    ClipItem b = entry("alpha report");
    const QList<ClipItem> items = {b, a, entry("zeta")};
    const auto hits = retriever.rank("alpha", {}, items, 10);
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].item.id, b.id);
    EXPECT_EQ(hits[1].item.id, a.id);
    // One entry twice in the list counts twice, as the plain definition says.
    expectSameAsReference(retriever, "alpha", {}, {a, a, entry("zeta")});
}

TEST(RetrieverRank, NoteCollectionAndApplicationAreSearchedForShortTexts)
{
    Retriever retriever;
    ClipItem item = entry("short text");
    item.setNote("tax");
    item.setCollection("Finance");
    item.setSourceApp("Numbers");
    ClipItem longItem = entry(QString("filler ").repeated(715)); // 5005 characters
    longItem.setNote("tax");
    const QList<ClipItem> items = {item, longItem};
    EXPECT_EQ(retriever.rank("tax", {}, items, 10).size(), 1);
    EXPECT_EQ(retriever.rank("finance", {}, items, 10).size(), 1);
    EXPECT_EQ(retriever.rank("numbers", {}, items, 10).size(), 1);
}

TEST(RetrieverRank, LemmasMatchInflectedForms)
{
    Retriever retriever([] { return std::make_unique<MapLemmatizer>(); });
    const QList<ClipItem> items = {entry("she ran home"), entry("mice everywhere"), entry("nothing here")};
    EXPECT_EQ(texts(retriever.rank("running", {}, items, 10)), QStringList({"she ran home"}));
    EXPECT_EQ(texts(retriever.rank("mouse", {}, items, 10)), QStringList({"mice everywhere"}));
    Retriever stemmed;
    EXPECT_EQ(texts(stemmed.rank("running shoes", {}, {entry("I run daily"), entry("shoe rack")}, 10)).size(), 2);
}

TEST(RetrieverRank, MatchesReferenceOnRandomCorpusAsEntriesChange)
{
    const QStringList words = {"invoice", "invoices", "payment", "paymnet", "meeting",  "notes",   "report",
                               "quarter", "budget",   "travel",  "hotel",   "flight",   "receipt", "recipe",
                               "alpha",   "beta",     "gamma",   "delta",   "meetings", "budgets", "the"};
    QRandomGenerator rng(7);
    auto randomText = [&] {
        QStringList t;
        const int n = 1 + rng.bounded(12);
        for (int i = 0; i < n; ++i)
            t << words[rng.bounded(words.size())];
        return t.join(' ');
    };
    QList<ClipItem> items;
    for (int i = 0; i < 300; ++i)
        items << entry(randomText());
    Retriever retriever;
    retriever.warm(items);
    EXPECT_EQ(retriever.cachedCount(), 300);
    const QList<std::pair<QString, QStringList>> queries = {
        {"invoice payment", {}}, {"budgte", {"travel"}}, {"meetng notes", {"report", "hotel"}}, {"recipt", {}}};
    for (int round = 0; round < 6; ++round) {
        for (const auto& [query, expansion] : queries)
            expectSameAsReference(retriever, query, expansion, items);
        // Edit, remove and add entries; rank a subset so that the index holds more than is ranked.
        items[rng.bounded(items.size())].text = randomText();
        items[rng.bounded(items.size())].setNote("budget");
        items.removeAt(rng.bounded(items.size()));
        items.prepend(entry(randomText()));
        expectSameAsReference(retriever, "invoice budget", {"alpha"}, items.mid(0, 120));
    }
    retriever.warm(items.mid(0, 50));
    EXPECT_EQ(retriever.cachedCount(), 50);
    expectSameAsReference(retriever, "invoice payment", {}, items);
}

TEST(RetrieverWarm, FillsAndForgets)
{
    Retriever retriever;
    ClipItem secret = entry("token");
    secret.setSensitiveReason("Access token");
    const QList<ClipItem> items = {entry("one"), entry(""), secret};
    retriever.warm(items);
    EXPECT_EQ(retriever.cachedCount(), 2) << "the empty text is held, the secret is not";
    retriever.rank("other", {}, {entry("other")}, 5);
    EXPECT_EQ(retriever.cachedCount(), 3) << "ranking caches the terms it computed";
    retriever.forget({items[0].id});
    EXPECT_EQ(retriever.cachedCount(), 1);
    retriever.warm({});
    EXPECT_EQ(retriever.cachedCount(), 0);
}

TEST(RetrieverRank, ConcurrentRankingAndWarming)
{
    Retriever retriever;
    QList<ClipItem> items;
    for (int i = 0; i < 600; ++i)
        items << entry(QStringLiteral("entry %1 about invoice number %2").arg(i).arg(i % 17));
    const auto expected = reference("invoice 5", {}, items);
    QList<QFuture<void>> runs;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        runs << QtConcurrent::run([&] {
            for (int k = 0; k < 5; ++k) {
                const auto hits = retriever.rank("invoice 5", {}, items, items.size());
                if (hits.size() != expected.size() || hits.first().item.text != expected.first().first)
                    ++wrong;
            }
        });
    for (int k = 0; k < 5; ++k) {
        retriever.warm(items.mid(k * 100));
        retriever.warmInBackground(items).waitForFinished();
    }
    for (auto& run : runs)
        run.waitForFinished();
    EXPECT_EQ(wrong.load(), 0);
}

// Thousands of entries: the postings move from the per-term tails into the flat arrays while
// entries are stored, edited and forgotten, and the ranking stays the one defined.
TEST(RetrieverRank, MatchesReferenceWhilePostingsAreRebuiltAndSwept)
{
    QRandomGenerator rng(11);
    auto text = [&](int i) {
        QStringList t;
        for (int k = 0; k < 8; ++k)
            t << QStringLiteral("w%1").arg(rng.bounded(400));
        t << QStringLiteral("invoice%1").arg(i % 7)
          << (i % 3 == 0 ? QStringLiteral("budget") : QStringLiteral("travel"));
        if (i % 317 == 0) // far apart: long gaps between its postings
            t << QStringLiteral("beacon");
        if (i % 41 == 0) // hundreds of times in one entry
            t << QStringLiteral("echo").repeated(1 + i % 300).split(QStringLiteral("o"), Qt::SkipEmptyParts);
        return t.join(' ');
    };
    QList<ClipItem> items;
    for (int i = 0; i < 2500; ++i)
        items << entry(text(i));
    HistorySequence history(items);
    Retriever retriever;
    retriever.warmInBackground(history.snapshot()).waitForFinished();
    EXPECT_EQ(retriever.cachedCount(), 2500);
    expectSameAsReference(retriever, "budget invoice3 w17", {"travel"}, items);
    for (int i = 0; i < 900; ++i) // edited entries: their new terms go to the tails first
        items[i * 2].text = text(i + 1);
    expectSameAsReference(retriever, "budget invoice3 w17", {"travel"}, items);
    expectSameAsReference(retriever, "budgte w1", {}, items); // a spelling fix and a rare word
    expectSameAsReference(retriever, "beacon ech", {}, items);
    items = items.mid(2000); // most of the history goes
    retriever.warm(items);
    EXPECT_EQ(retriever.cachedCount(), 500);
    expectSameAsReference(retriever, "budget invoice3 w17", {"travel"}, items);
    expectSameAsReference(retriever, "beacon ech", {"budgte"}, items);
    expectSameAsReference(retriever, "budgte beacom", {}, items); // fixes from the swept vocabulary
}

// The ranking path on a table of queries: a list handed over shared (recognised as the list ranked
// last without a pass over it) ranks exactly as the same entries handed over as a plain list, and
// both as BM25 is defined; every limit gives the first hits of the whole ranking, equal scores in
// the order of the list. Checked while the index and the history change under the shared list:
// entries stored for another list, a list recognised by its fingerprint first and shared later,
// entries edited, removed and added, tails folded and dead slots swept.
TEST(RetrieverRank, SharedAndPlainListsRankAlikeForEveryLimit)
{
    const QStringList words = {"invoice", "invoices", "payment", "paymnet", "meeting", "notes", "report",
                               "budget",  "travel",   "hotel",   "receipt", "recipe",  "alpha", "beta",
                               "café",    "naïve",    "the",     "of",      "Budget",  "w1",    "w2"};
    QRandomGenerator rng(23);
    auto randomText = [&] {
        QStringList t;
        const int n = 1 + rng.bounded(rng.bounded(4) == 0 ? 30 : 3); // short texts repeat: equal scores
        for (int i = 0; i < n; ++i)
            t << words[rng.bounded(words.size())];
        return t.join(' ');
    };
    auto randomEntry = [&] {
        ClipItem item = entry(randomText());
        if (rng.bounded(10) == 0)
            item.setNote(randomText());
        if (rng.bounded(40) == 0)
            item.setSensitiveReason("password");
        if (rng.bounded(40) == 0)
            item.text = QString();
        return item;
    };
    QList<ClipItem> items;
    for (int i = 0; i < 1500; ++i)
        items << randomEntry();
    Retriever retriever;
    retriever.warm(items.mid(0, 1000)); // the rest is stored by the first query, in the tails
    const QList<std::pair<QString, QStringList>> queries = {{"invoice payment", {}},
                                                            {"budgte", {"travel"}},
                                                            {"meetng notes", {"report", "hotel"}},
                                                            {"cafe", {}},
                                                            {"café naïve", {}},
                                                            {"the of", {}},
                                                            {"w1", {}},
                                                            {"w1 w2 alpha beta", {"invoice"}},
                                                            {"recipt", {"receipts"}},
                                                            {"nothing here", {}},
                                                            {"", {"travel", "hotel"}},
                                                            {"BUDGET, travel!", {}}};
    for (int round = 0; round < 5; ++round) {
        auto shared = std::make_shared<const QList<ClipItem>>(items);
        if (round % 2)
            retriever.rank("alpha", {}, items, 1); // known by its fingerprint before it is shared
        for (const auto& [query, expansion] : queries) {
            const QList<Retriever::Hit> all = retriever.rank(query, expansion, shared, shared->size());
            EXPECT_EQ(all, retriever.rank(query, expansion, items, items.size())) << query.toStdString();
            for (qsizetype limit : {1, 2, 5, 8, 40})
                EXPECT_EQ(retriever.rank(query, expansion, shared, limit), all.mid(0, limit))
                    << query.toStdString() << " limit " << limit;
            expectSameAsReference(retriever, query, expansion, items);
        }
        // Entries of another list stored meanwhile: the shared list is resolved again.
        retriever.rank("invoice", {}, {entry(randomText()), entry("invoice elsewhere")}, 5);
        EXPECT_EQ(retriever.rank("invoice budget", {"alpha"}, shared, 8),
                  retriever.rank("invoice budget", {"alpha"}, items, 8));
        // Half of its entries forgotten: the next query stores them again, in new slots.
        retriever.warm(items.mid(0, items.size() / 2));
        const QList<Retriever::Hit> again = retriever.rank("invoice budget", {"alpha"}, shared, 8);
        EXPECT_EQ(again, retriever.rank("invoice budget", {"alpha"}, items, 8));
        EXPECT_EQ(again.size(), 8);
        for (int i = 0; i < 200; ++i) {
            items[rng.bounded(items.size())] = randomEntry();
            items.removeAt(rng.bounded(items.size()));
            items.insert(rng.bounded(items.size()), randomEntry());
        }
        if (round == 3)
            items = items.mid(0, 400); // most entries go: their slots are swept
        retriever.warm(items);
    }
}

// A few common words over a few thousand entries: the terms most entries hold are read as bitmaps,
// and entries whose terms cannot lift them above the worst hit kept are passed over unscored. The
// hits stay those of the definition for every limit, equal scores in the order of the list: also
// when that order is not the order the entries were stored in, when a word is held twice, and
// while entries are edited, removed and added (new terms in the tails, old slots dead).
TEST(RetrieverRank, CommonWordsRankAsDefinedForEveryLimit)
{
    const QStringList common = {"review", "travel", "budget", "invoice", "meeting"};
    const QStringList other = {"alpha", "beta", "quick", "brown", "fox", "lazy", "dog", "over", "budgets", "reviews"};
    QRandomGenerator rng(31);
    int made = 0;
    auto text = [&] {
        const int i = made++;
        QStringList t = {common[i % 5], common[(i / 5) % 5]};       // every pair, each word twice in some
        const int more = rng.bounded(rng.bounded(6) == 0 ? 14 : 3); // mostly short: many equal scores
        for (int k = 0; k < more; ++k)
            t << other[rng.bounded(other.size())];
        t << QStringLiteral("n%1").arg(i); // one word of its own: the hits can be told apart
        return t.join(' ');
    };
    QList<ClipItem> items;
    for (int i = 0; i < 2000; ++i)
        items << entry(text());
    Retriever retriever;
    retriever.warm(items);
    const QList<std::pair<QString, QStringList>> queries = {
        {"review of the travel budget", {}},          {"budgets", {}},       {"review travel", {"budget"}},
        {"invoice meeting budget travel review", {}}, {"budgte travel", {}}, {"alpha review", {}},
        {"meeting meeting", {"alpha", "dog"}},        {"n17 invoice", {}}};
    auto check = [&](const QList<ClipItem>& list) {
        for (const auto& [query, expansion] : queries) {
            const auto expected = reference(query, expansion, list);
            for (qsizetype limit : {1, 2, 8, 25}) {
                const auto hits = retriever.rank(query, expansion, list, limit);
                ASSERT_EQ(hits.size(), std::min(limit, expected.size())) << query.toStdString();
                for (qsizetype i = 0; i < hits.size(); ++i) {
                    EXPECT_EQ(hits[i].item.text, expected[i].first)
                        << query.toStdString() << " limit " << limit << " at " << i;
                    EXPECT_NEAR(hits[i].score, expected[i].second, 1e-9 * expected[i].second);
                }
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        check(items);
        QList<ClipItem> reversed(items.crbegin(), items.crend()); // equal scores in another order
        check(reversed);
        for (int i = 0; i < 150; ++i) {
            items[rng.bounded(items.size())].text = text();
            items.removeAt(rng.bounded(items.size()));
            items.prepend(entry(text()));
        }
        if (round == 1)
            retriever.warm(items); // the tails folded into the bitmaps
    }
}

// A warm-up in the background can be stopped, superseded, or outlived by nothing: the ranker's end
// waits for it. Whatever it stored before it stopped serves the next query correctly.
TEST(RetrieverWarm, BackgroundWarmUpStopsWhenCancelledOrSuperseded)
{
    QList<ClipItem> items;
    for (int i = 0; i < 6000; ++i)
        items << entry(QStringLiteral("entry %1 about invoice number %2 and budget").arg(i).arg(i % 13));
    HistorySequence history(items);
    {
        Retriever retriever;
        QFuture<void> first = retriever.warmInBackground(history.snapshot());
        retriever.cancelWarming();
        first.waitForFinished();
        EXPECT_LE(retriever.cachedCount(), 6000);
        expectSameAsReference(retriever, "invoice 5", {}, items);
        QFuture<void> older = retriever.warmInBackground(history.snapshot());
        QFuture<void> newer = retriever.warmInBackground(HistorySequence(items.mid(0, 10)).snapshot());
        older.waitForFinished();
        newer.waitForFinished();
        EXPECT_EQ(retriever.cachedCount(), 10) << "the newer warm-up's history is the one kept";
        retriever.warmInBackground(history.snapshot()); // still running when the ranker goes
    }
}

// The background warm-up over histories of every kind ranks as the definition does, right after it
// and after the history changes: each entry's terms wait packed between being lemmatised and being
// stored, the stemmed words are remembered by all the warm-up's threads together, and the postings
// are folded into arrays of their exact size.
TEST(RetrieverWarm, BackgroundWarmUpRanksAsDefinedOverHistoriesOfEveryKind)
{
    QRandomGenerator rng(23);
    auto manyWords = [&](int entries, int distinctPerEntry) {
        QStringList out;
        for (int i = 0; i < entries; ++i) {
            QStringList t;
            for (int k = 0; k < distinctPerEntry; ++k) // own words, with endings the stemmer takes off
                t << QStringLiteral("zor%1k%2ing").arg(i).arg(k) << QStringLiteral("blen%1ded").arg(rng.bounded(50));
            t << (i % 4 == 0 ? QStringLiteral("invoices") : QStringLiteral("meeting notes"));
            out << t.join(' ');
        }
        return out;
    };
    // One word of more than 32,768 UTF-16 units: two letters, the second with thousands of combining
    // accents (one character, so the word stays within the characters read of a text).
    const QString giant = QStringLiteral("ab") + QString(40'000, QChar(0x0301));
    struct Case {
        const char* name;
        QStringList texts;
        QList<std::pair<QString, QStringList>> queries;
    };
    const QList<Case> cases = {
        {"repeated words",
         {QStringLiteral("echo ").repeated(300) + QStringLiteral("budget"), QStringLiteral("echo budget budget"),
          QStringLiteral("budget"), QStringLiteral("travel echo")},
         {{"echo", {}}, {"budget echo", {"travel"}}, {"budgte", {}}}},
        {"other scripts",
         {QStringLiteral("Привет мир и снова мир"), QStringLiteral("γειά σου κόσμε"),
          QStringLiteral("東京 の 天気 予報"), QStringLiteral("café crème brûlée"), QStringLiteral("مرحبا بالعالم"),
          QStringLiteral("party 🎉 time 🎉"), QStringLiteral("Café CRÈME")},
         {{"мир", {}}, {"café crème", {}}, {"κόσμε", {"天気"}}, {"🎉 party", {}}}},
        {"empty and wordless texts",
         {QString(), QStringLiteral("   "), QStringLiteral("!!! ... ???"), QStringLiteral("the of and"),
          QStringLiteral("a word at last"), QString()},
         {{"word", {}}, {"last", {"the"}}}},
        {"a giant word",
         {giant + QStringLiteral(" marker"), QStringLiteral("marker alone"), giant},
         {{"marker", {}}, {"alone marker", {}}}},
        {"more entries than the warm-up takes at a time",
         manyWords(1100, 1),
         {{"invoice", {}},
          {"meetings blen7ded", {"notes"}},
          {"zor77k0ing", {}},
          // More terms than are merged one by one: their postings go through a heap.
          {"invoice meeting notes zor1k0ing zor2k0ing zor3k0ing zor4k0ing zor5k0ing zor6k0ing blen7ded",
           {"blen3ded", "zor9k0ing"}}}},
        {"more words than the stemmers remember",
         manyWords(400, 55),
         {{"invoice", {}}, {"meetings blen7ded", {"notes"}}, {"zor77k3ing", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ClipItem> items;
        for (const QString& text : c.texts)
            items << entry(text);
        Retriever retriever;
        retriever.warmInBackground(HistorySequence(items).snapshot()).waitForFinished();
        EXPECT_EQ(retriever.cachedCount(), items.size());
        for (const auto& [query, expansion] : c.queries)
            expectSameAsReference(retriever, query, expansion, items);
        // Changes after the warm-up: an edited text, a removed entry, a new one.
        items[0].text = items.last().text;
        items.removeAt(items.size() / 2);
        items.prepend(entry(c.texts.value(1) + QStringLiteral(" added")));
        for (const auto& [query, expansion] : c.queries)
            expectSameAsReference(retriever, query, expansion, items);
        // A second warm-up over the changed history keeps exactly its entries.
        retriever.warmInBackground(HistorySequence(items).snapshot()).waitForFinished();
        EXPECT_EQ(retriever.cachedCount(), items.size());
        for (const auto& [query, expansion] : c.queries)
            expectSameAsReference(retriever, query, expansion, items);
    }
}

namespace {

// Whether one of the entry's searched texts holds the query, compared as the connector compares.
bool holdsLiterally(const ClipItem& item, const QString& query)
{
    const QStringMatcher matcher(query, Qt::CaseInsensitive);
    auto holds = [&](const std::optional<QString>& text) { return text && matcher.indexIn(*text) >= 0; };
    return matcher.indexIn(item.text.toString()) >= 0 || holds(item.sourceApp()) || holds(item.collection())
           || holds(item.note());
}

// The positions of the entries holding the query: every entry tested, and only the index's
// candidates tested (all of them when it cannot narrow).
std::vector<qsizetype> scanned(const HistorySequence::Snapshot& chunks, const QString& query)
{
    std::vector<qsizetype> out;
    qsizetype position = 0;
    for (const QList<ClipItem>& chunk : chunks)
        for (const ClipItem& item : chunk) {
            if (holdsLiterally(item, query))
                out.push_back(position);
            ++position;
        }
    return out;
}

std::vector<qsizetype> narrowed(const Retriever& retriever, const HistorySequence::Snapshot& chunks,
                                const QString& query, bool* wasNarrowed = nullptr)
{
    QList<ClipItem> all;
    for (const QList<ClipItem>& chunk : chunks)
        all += chunk;
    const std::optional<std::vector<qsizetype>> candidates = retriever.literalCandidates(chunks, query);
    if (wasNarrowed)
        *wasNarrowed = candidates && qsizetype(candidates->size()) < all.size();
    std::vector<qsizetype> out;
    for (qsizetype position = 0; position < all.size(); ++position) {
        const bool candidate = !candidates || std::binary_search(candidates->begin(), candidates->end(), position);
        if (candidate && holdsLiterally(all[position], query))
            out.push_back(position);
    }
    return out;
}

ClipItem entryWith(const QString& text, const QString& note = {}, const QString& collection = {},
                   const QString& app = {})
{
    ClipItem item = entry(text);
    if (!note.isEmpty())
        item.setNote(note);
    if (!collection.isEmpty())
        item.setCollection(collection);
    if (!app.isEmpty())
        item.setSourceApp(app);
    return item;
}

} // namespace

TEST(RetrieverLiteral, LookupPiecesAreTheQuerysRunsOfLettersAndDigits)
{
    // Runs of two or more, folded, none inside a stop word; a character folding outside ASCII
    // leaves nothing to look up (no ASCII text holds it).
    EXPECT_EQ(Retriever::lookupPieces(u"lo wor"_s), (QStringList{u"lo"_s, u"wor"_s}));
    EXPECT_EQ(Retriever::lookupPieces(u"Hello World!"_s), (QStringList{u"hello"_s, u"world"_s}));
    EXPECT_EQ(Retriever::lookupPieces(u"review of the travel budget"_s),
              (QStringList{u"review"_s, u"travel"_s, u"budget"_s}));
    EXPECT_EQ(Retriever::lookupPieces(u"a b-c d2"_s), QStringList{u"d2"_s});
    EXPECT_EQ(Retriever::lookupPieces(u"Kelvin"_s), QStringList{u"kelvin"_s});
    EXPECT_TRUE(Retriever::lookupPieces(u"café au lait"_s).isEmpty());
    EXPECT_TRUE(Retriever::lookupPieces(u"Привет мир"_s).isEmpty());
    EXPECT_TRUE(Retriever::lookupPieces(u"  "_s).isEmpty());
    EXPECT_TRUE(Retriever::lookupPieces(QString()).isEmpty());
}

TEST(RetrieverLiteral, IndexedAndScanningSearchesFindTheSameEntries)
{
    QString longText;
    for (int i = 0; i < 700; ++i)
        longText += u"filler "_s;
    longText += u"needle at the end"_s;
    QList<ClipItem> items{
        entry(u"hello world"_s),
        entry(u"Hello, World!"_s),
        entry(u"say hello   world"_s),
        entry(u"othello worldly affairs"_s),
        entry(u"the cafe\u0301 latte"_s), // a decomposed é: "cafe" is in the text, the word is café
        entry(u"café crème"_s),
        entry(u"ſtraße ſun"_s),
        entry(u"\u212Aelvin scale"_s), // the Kelvin sign folds to k
        entry(u"İstanbul trip"_s),
        entry(u"ΟΔΟΣ οδός"_s),
        entry(u"Привет мир"_s),
        entry(u"東京タワー tokyo tower"_s),
        entry(u"รถไฟฟ้า skytrain"_s),
        entry(u"don't stop, e.g. example 3.14 pi"_s),
        entry(u"foo_bar baz"_s),
        entry(u"invoice 2024-03 total"_s),
        entry(u"abc123def ghi"_s),
        entry(u"budget review travel"_s),
        entry(u"review of the travel budget"_s),
        entry(u"the the the"_s),
        entry(u"a b c"_s),
        entry(longText),
        entryWith(u"x"_s, u"secret meeting notes"_s, u"Travel Plans"_s, u"Text Editor"_s),
        entryWith(QString(), u"note of an empty entry"_s),
    };
    ClipItem secret = entry(u"hello world password"_s);
    secret.setSensitiveReason(u"password"_s);
    items.append(secret);

    Retriever retriever;
    retriever.warm(items);
    // Changed since the index was made: entries added, removed and given a note.
    items.insert(0, entry(u"a new hello world copy"_s));
    items.append(entry(u"travel budget added later"_s));
    items.removeAt(3);
    items[1].setNote(u"worldwide review"_s);

    const QStringList queries{
        u"lo wor"_s,
        u"hello world"_s,
        u"HELLO WORLD"_s,
        u"o w"_s,
        u"ello"_s,
        u"world!"_s,
        u", wor"_s,
        u"cafe"_s,
        u"café"_s,
        u"caf"_s,
        u"CAFE LATTE"_s,
        u"sun"_s,
        u"SUN"_s,
        u"ſun"_s,
        u"kelvin"_s,
        u"KELVIN S"_s,
        u"stanbul"_s,
        u"istanbul"_s,
        u"οδος"_s,
        u"ΟΔΟΣ"_s,
        u"мир"_s,
        u"ПРИВЕТ"_s,
        u"tokyo"_s,
        u"タワー"_s,
        u"skytrain"_s,
        u"don"_s,
        u"n't st"_s,
        u"e.g"_s,
        u"g. ex"_s,
        u"3.14"_s,
        u"foo_b"_s,
        u"bar"_s,
        u"review of the travel"_s,
        u"the travel budget"_s,
        u"of the"_s,
        u"the"_s,
        u"he"_s,
        u"needle"_s,
        u"needle at the end"_s,
        u"meeting notes"_s,
        u"travel plans"_s,
        u"text editor"_s,
        u"  "_s,
        QString(),
        u" hello"_s,
        u"hello "_s,
        u"\n"_s,
        u"xyz"_s,
        u"lo   wor"_s,
        u"ldly"_s,
        u"worldwide"_s,
        u"new hello"_s,
        u"added later"_s,
        u"password"_s,
        u"empty entry"_s,
        u"b c"_s,
        u"the the"_s,
        u"budget review travel"_s,
        u"travel budget review"_s,
        u"hello zzzq"_s,
        u"wor lo"_s,
        u"world world"_s,
        u"TRAVEL Budget"_s,
        u"2024"_s,
        u"24-0"_s,
        u"03 tot"_s,
        u"c123d"_s,
        u"123"_s,
        u"ABC1"_s,
        u"3def g"_s,
    };
    const HistorySequence::Snapshot chunks{items.mid(0, 7), items.mid(7)};
    for (const QString& query : queries)
        EXPECT_EQ(narrowed(retriever, chunks, query), scanned(chunks, query)) << query.toStdString();

    // The index does narrow: a query of whole words leaves out the entries without them.
    bool wasNarrowed = false;
    EXPECT_EQ(narrowed(retriever, chunks, u"lo wor"_s, &wasNarrowed), scanned(chunks, u"lo wor"_s));
    EXPECT_TRUE(wasNarrowed);
    EXPECT_FALSE(scanned(chunks, u"lo wor"_s).empty());
}

TEST(RetrieverLiteral, IndexedAndScanningSearchesAgreeAsTheWordsAreSweptAndAdded)
{
    // Entries of words of their own; most are forgotten, so their words are swept from the index
    // and the rest renumbered; then new entries bring new words. Each query's pieces must be found
    // among the words as they stand at every step.
    auto text = [](int i) { return u"lot%1 part%1x code%2"_s.arg(i).arg(i * 37 % 1000); };
    QList<ClipItem> items;
    for (int i = 0; i < 3000; ++i)
        items.append(entry(text(i)));
    Retriever retriever;
    retriever.warm(items);
    const QStringList queries{u"lot12"_s, u"t12 p"_s,   u"part2999x"_s,   u"de37"_s,   u"t1"_s,
                              u"99x"_s,   u"fresh"_s,   u"fresh12 lot"_s, u"sh120"_s,  u"lot2990 part"_s,
                              u"ot29"_s,  u"code999"_s, u"zzz"_s,         u"x code"_s, u"t3100"_s};
    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        const HistorySequence::Snapshot chunks{items.mid(0, items.size() / 3), items.mid(items.size() / 3)};
        for (const QString& query : queries)
            EXPECT_EQ(narrowed(retriever, chunks, query), scanned(chunks, query)) << query.toStdString();
        bool wasNarrowed = false;
        EXPECT_EQ(narrowed(retriever, chunks, u"part2999x"_s, &wasNarrowed), scanned(chunks, u"part2999x"_s));
        EXPECT_TRUE(wasNarrowed);
    };
    agree("warmed");

    items = items.mid(2500);
    QSet<QUuid> keeping;
    for (const ClipItem& item : items)
        keeping.insert(item.id);
    retriever.forget(keeping);
    EXPECT_EQ(retriever.cachedCount(), items.size());
    agree("most forgotten");

    for (int i = 0; i < 300; ++i)
        items.insert(i * 2, entry(u"fresh%1 "_s.arg(i) + text(3000 + i)));
    EXPECT_FALSE(retriever.rank(u"fresh"_s, {}, items, 5).isEmpty()); // stores the new entries' terms
    EXPECT_EQ(retriever.cachedCount(), items.size());
    agree("new words");
}

TEST(RetrieverLiteral, IndexedAndScanningSearchesAgreeOverCommonWords)
{
    // Words many entries hold (kept as bitmaps over the entries), pairs of them, a word twice in
    // some entries; entries edited, removed and added after the index was made (their words in the
    // tails, their old slots dead), then warmed again (the tails folded into the bitmaps).
    const QStringList common{u"review"_s, u"travel"_s, u"budget"_s, u"invoice"_s, u"meeting"_s};
    auto text = [&](int i) {
        return u"%1 %2 number %3: the quick brown fox"_s.arg(common[i % 5], common[(i / 5) % 5]).arg(i);
    };
    QList<ClipItem> items;
    for (int i = 0; i < 1500; ++i)
        items.append(entry(text(i)));
    Retriever retriever;
    retriever.warm(items);
    const QStringList queries{u"review of the travel budget"_s,
                              u"review travel"_s,
                              u"Travel Review"_s,
                              u"budget budget"_s,
                              u"iew tra"_s,
                              u"get number 12"_s,
                              u"meeting invoice number"_s,
                              u"quick brown"_s,
                              u"brown fox"_s,
                              u"fox jumps"_s,
                              u"number 1499"_s,
                              u"el bu"_s};
    auto agree = [&](const char* step) {
        SCOPED_TRACE(step);
        const HistorySequence::Snapshot chunks{items.mid(0, items.size() / 2), items.mid(items.size() / 2)};
        for (const QString& query : queries)
            EXPECT_EQ(narrowed(retriever, chunks, query), scanned(chunks, query)) << query.toStdString();
        bool wasNarrowed = false;
        const std::vector<qsizetype> pairs = scanned(chunks, u"review travel"_s);
        EXPECT_EQ(narrowed(retriever, chunks, u"review travel"_s, &wasNarrowed), pairs);
        EXPECT_TRUE(wasNarrowed);
        EXPECT_FALSE(pairs.empty());
    };
    agree("warmed");
    for (int i = 0; i < 200; ++i) {
        items[(i * 7) % items.size()] = entry(text(1500 + i));
        items.removeAt((i * 13) % items.size());
        items.insert(i * 3, entry(text(2000 + i)));
    }
    EXPECT_FALSE(retriever.rank(u"review"_s, {}, items, 5).isEmpty()); // stores the changed entries' terms
    agree("changed");
    retriever.warm(items);
    agree("warmed again");
}

TEST(RetrieverLiteral, IndexedAndScanningSearchesAgreeOnRandomTexts)
{
    // Texts of letters that fold alike (ſ and s, the Kelvin sign and k), marks that join the letter
    // before them, punctuation, stop words and other scripts, and texts of ASCII alone (which the
    // index answers for); queries cut from them with their case changed.
    const QStringList mixed{u"s"_s, u"S"_s, u"ſ"_s, u"k"_s, u"K"_s,  u"\u212A"_s, u"e"_s,   u"\u0301"_s,
                            u"é"_s, u"a"_s, u"n"_s, u"1"_s, u" "_s,  u"."_s,      u"'"_s,   u"_"_s,
                            u"ß"_s, u"σ"_s, u"ς"_s, u"Σ"_s, u"東"_s, u"-"_s,      u"the"_s, u"\u00AD"_s};
    const QStringList ascii{u"s"_s, u"S"_s, u"k"_s, u"e"_s, u"a"_s, u"n"_s,   u"1"_s,  u"2"_s,  u" "_s,
                            u"."_s, u"'"_s, u"_"_s, u"@"_s, u","_s, u"the"_s, u"of"_s, u"an"_s, u"-"_s};
    for (const QStringList& pieces : {mixed, ascii}) {
        QRandomGenerator random(42);
        auto text = [&](int length) {
            QString out;
            for (int i = 0; i < length; ++i)
                out += pieces.at(random.bounded(int(pieces.size())));
            return out;
        };
        QList<ClipItem> items;
        for (int i = 0; i < 300; ++i)
            items.append(entry(text(4 + random.bounded(30))));
        Retriever retriever;
        retriever.warm(items);
        for (int i = 0; i < 20; ++i)
            items.insert(random.bounded(int(items.size())), entry(text(10)));
        const HistorySequence::Snapshot chunks{items};
        for (int q = 0; q < 400; ++q) {
            const QString source = items.at(random.bounded(int(items.size()))).text.toString();
            const qsizetype from = random.bounded(int(source.size()));
            QString query = source.mid(from, 1 + random.bounded(8));
            if (random.bounded(2))
                query = query.toUpper();
            EXPECT_EQ(narrowed(retriever, chunks, query), scanned(chunks, query)) << query.toStdString();
        }
    }
}

// "zephyr budget invoice" over a history where budget is a common word, zephyr a rare one and
// invoice in between: entries holding all three once each, in a sentence of ordinary length, and
// short entries holding only zephyr and invoice, each of them several times. BM25 weighs a word by
// its rarity and lets repeats of a word count (up to a point), so the short entries with the two
// rarer words repeated outrank entries that hold all three words but the rarer ones once: the
// ranking the search gives (word ranking alone, as the connector's search asks for it, with a
// shared list and its limit of 30) is exactly that of the definition, computed plainly.
TEST(RetrieverRank, RareWordsRepeatedOutrankAllWordsOnceAsDefined)
{
    QRandomGenerator rng(56);
    QStringList vocabulary;
    for (int i = 0; i < 600; ++i)
        vocabulary << QStringLiteral("word%1").arg(i);
    auto filler = [&](int words) {
        QStringList t;
        for (int k = 0; k < words; ++k) // Zipf-like: a few words are in most entries
            t << vocabulary[qsizetype(std::pow(rng.generateDouble(), 3.0) * double(vocabulary.size() - 1))];
        return t;
    };
    QList<ClipItem> items;
    QSet<QString> allThree;
    for (int i = 0; i < 4000; ++i) {
        QStringList t = filler(10 + int(rng.bounded(50)));
        if (i % 3 == 0) // a common word
            t.insert(rng.bounded(t.size() + 1), QStringLiteral("budget"));
        if (i % 40 == 0) // a less common one
            t.insert(rng.bounded(t.size() + 1), QStringLiteral("invoice"));
        if (i % 100 == 7) { // the three words once each, in a sentence of ordinary length
            t.insert(rng.bounded(t.size() + 1), QStringLiteral("zephyr"));
            if (!t.contains(QStringLiteral("budget")))
                t.insert(rng.bounded(t.size() + 1), QStringLiteral("budget"));
            if (!t.contains(QStringLiteral("invoice")))
                t.insert(rng.bounded(t.size() + 1), QStringLiteral("invoice"));
        } else if (i % 100 == 57) { // the two rarer words, each two to four times, in a short text
            t = filler(2 + int(rng.bounded(6)));
            const int repeats = 2 + int(rng.bounded(3));
            for (int k = 0; k < repeats; ++k) {
                t.insert(rng.bounded(t.size() + 1), QStringLiteral("zephyr"));
                t.insert(rng.bounded(t.size() + 1), QStringLiteral("invoice"));
            }
        }
        t << QStringLiteral("n%1").arg(i); // a word of its own: every text differs
        items << entry(t.join(' '));
        if (i % 100 == 7)
            allThree.insert(items.last().text);
    }
    const QString query = QStringLiteral("zephyr budget invoice");
    const auto expected = reference(query, {}, items);
    ASSERT_GE(expected.size(), 30);

    // The connector's way: word ranking alone (no meaning snapshot), a shared list, 30 answers.
    Retriever retriever;
    retriever.warm(items);
    const auto shared = std::make_shared<const QList<ClipItem>>(items);
    const QList<ClipItem> answers = HybridSearch::rank(retriever, query, {}, shared, 30, std::nullopt, false);
    ASSERT_EQ(answers.size(), 30);
    for (qsizetype i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].text.toString(), expected[i].first) << "at " << i;
    const auto hits = retriever.rank(query, {}, items, 30);
    ASSERT_EQ(hits.size(), 30);
    for (qsizetype i = 0; i < hits.size(); ++i)
        EXPECT_NEAR(hits[i].score, expected[i].second, 1e-9 * expected[i].second) << "at " << i;

    // What the definition gives here: answers without "budget" (the short entries with the two
    // rarer words repeated), while entries holding all three words are left out.
    const QStringList answered = texts(hits);
    qsizetype withoutBudget = 0, allThreeLeftOut = 0;
    for (const QString& text : answered)
        withoutBudget += text.contains(QStringLiteral("budget")) ? 0 : 1;
    for (const QString& text : std::as_const(allThree))
        allThreeLeftOut += answered.contains(text) ? 0 : 1;
    EXPECT_GT(withoutBudget, 0);
    EXPECT_GT(allThreeLeftOut, 0);
    // The reason: in the definition's own terms, zephyr and invoice twice each in a short text
    // score more than the three words once each in a text of average length.
    const QList<ClipItem> pair = {entry("zephyr invoice zephyr invoice n1"),
                                  entry("zephyr budget invoice " + filler(30).join(' ') + " n2")};
    QList<ClipItem> withPair = items;
    withPair << pair;
    const auto ranked = reference(query, {}, withPair);
    const auto at = [&](const QString& text) {
        return std::find_if(ranked.cbegin(), ranked.cend(), [&](const auto& hit) { return hit.first == text; })
               - ranked.cbegin();
    };
    EXPECT_LT(at(pair[0].text), at(pair[1].text));
}
