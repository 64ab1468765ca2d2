#include "search/FilterPipeline.h"
#include "search/FoldedHistory.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThreadPool>

namespace larkspan::test {
namespace {

// The two noncharacters read as U+FFFD in fields and terms alike.
QString plain(QString text)
{
    text.replace(QChar(0xFFFF), QChar::ReplacementCharacter);
    text.replace(QChar(0xFFFE), QChar::ReplacementCharacter);
    return text;
}

// The plain way to search the fields, kept as the reference: every field of the entry folded into
// UTF-16 on its own, the term looked for in each, the picture labels with the trimmed term.
bool plainMatches(const ClipItem& item, const QString& foldedTerm)
{
    QStringList fields;
    if (!item.sensitiveReason())
        fields << item.text.toString();
    for (const auto* field : {&item.sourceApp(), &item.collection(), &item.note(), &item.imageText()}) {
        if (*field)
            fields << **field;
    }
    for (const QString& field : std::as_const(fields)) {
        if (plain(field.toCaseFolded()).contains(plain(foldedTerm)))
            return true;
    }
    const QString trimmed = foldedTerm.trimmed();
    if (trimmed.isEmpty() || !item.imageLabels())
        return false;
    for (const QString& label : *item.imageLabels()) {
        if (label.toCaseFolded().contains(trimmed))
            return true;
    }
    return false;
}

QList<qsizetype> plainSearch(const QList<ClipItem>& items, const QString& foldedTerm, const QList<qsizetype>& rows)
{
    QList<qsizetype> out;
    for (const qsizetype row : rows) {
        if (plainMatches(items.at(row), foldedTerm))
            out << row;
    }
    return out;
}

// Cuts the entries into chunks of the given sizes, as the history keeps them.
QList<QList<ClipItem>> chunked(const QList<ClipItem>& items, qsizetype size)
{
    QList<QList<ClipItem>> chunks;
    for (qsizetype at = 0; at < items.size(); at += size)
        chunks << items.mid(at, size);
    return chunks;
}

ClipItem entry(const QString& text)
{
    return ClipItem::create(text, QDateTime::fromSecsSinceEpoch(1700000000));
}

QList<qsizetype> allRows(qsizetype n)
{
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < n; ++i)
        rows << i;
    return rows;
}

void expectSameAsPlain(const QList<ClipItem>& items, const FoldedFields& fields, const QString& term)
{
    const QString folded = term.toCaseFolded();
    const FoldedFields::Term searched(folded);
    const QList<qsizetype> every = allRows(items.size());
    SCOPED_TRACE(("term: " + term.toUtf8().toPercentEncoding(" ")).toStdString());
    EXPECT_EQ(fields.search(searched), plainSearch(items, folded, every));
    // Rows in order, many of them (searched in one pass) and few; rows out of order.
    QList<qsizetype> even, few, odd;
    for (qsizetype row = 0; row < items.size(); row += 2)
        even << row;
    for (qsizetype row = 1; row < items.size(); row += 7)
        few << row;
    for (qsizetype row = items.size() - 1; row >= 0; row -= 2)
        odd << row;
    for (const QList<qsizetype>* rows : {&even, &few, &odd})
        EXPECT_EQ(fields.search(searched, rows), plainSearch(items, folded, *rows));
    for (qsizetype row = 0; row < items.size(); ++row)
        EXPECT_EQ(fields.matches(row, searched), plainMatches(items.at(row), folded)) << "row " << row;
}

// Texts that stay one byte a character once folded and texts that do not, side by side: every
// search finds what folding each field apart and searching it finds.
TEST(FoldedFieldsTest, FindsWhatSearchingEachFieldFoldedFinds)
{
    QList<ClipItem> items;
    items << entry(QStringLiteral("Hello World"));
    items << entry(QStringLiteral("STRASSE and Straße in Zürich"));
    items << entry(QStringLiteral("µ-law and ÆØÅ æøå ÿ")); // 'µ' folds out of Latin-1
    items << entry(QStringLiteral("Ÿes \u212Aelvin"));     // fold into Latin-1
    items << entry(QStringLiteral("Ελληνικά ΣΊΣΥΦΟΣ 😀 emoji"));
    items << entry(QStringLiteral("nul\u0000inside"));
    items << entry(QStringLiteral("noncharacter\uFFFFhere\uFFFEtoo"));
    items << entry(QString());
    ClipItem app = entry(QStringLiteral("from an app"));
    app.setSourceApp(QStringLiteral("Text Editor"));
    app.setNote(QStringLiteral("Remember THIS"));
    app.setCollection(QStringLiteral("Wörk"));
    items << app;
    ClipItem greekNote = entry(QStringLiteral("plain latin"));
    greekNote.setNote(QStringLiteral("ΝΌΤΑ"));
    items << greekNote;
    ClipItem secret = entry(QStringLiteral("hunter2 password"));
    secret.setSensitiveReason(QStringLiteral("password"));
    secret.setSourceApp(QStringLiteral("Vault App"));
    items << secret;
    ClipItem picture = entry(QString());
    picture.setImageText(QStringLiteral("INVOICE 42"));
    picture.setImageLabels(QStringList{QStringLiteral("Cat"), QStringLiteral("Sofa  ")});
    items << picture;

    for (const qsizetype size : {1, 3, 64}) {
        SCOPED_TRACE(size);
        const auto fields = FoldedFields::make(chunked(items, size), nullptr, 1);
        ASSERT_EQ(fields->size(), items.size());
        // One byte a character for every entry whose fields fold into Latin-1 without a NUL: all but
        // the 'µ', Greek, NUL and noncharacter ones.
        EXPECT_EQ(fields->latin1Entries(), 7);
        for (const QString& term : {QStringLiteral("hello"),
                                    QStringLiteral("o w"),
                                    QStringLiteral("STRASSE"),
                                    QStringLiteral("straße"),
                                    QStringLiteral("ZÜRICH"),
                                    QStringLiteral("µ"),
                                    QStringLiteral("Μ-LAW"),
                                    QStringLiteral("æøå"),
                                    QStringLiteral("ÿes"),
                                    QStringLiteral("kelvin"),
                                    QStringLiteral("σίσυφος"),
                                    QStringLiteral("😀"),
                                    QStringLiteral("l\u0000i"),
                                    QStringLiteral("\u0000"),
                                    QStringLiteral("\uFFFD"),
                                    QStringLiteral("noncharacter\uFFFFhere"),
                                    QStringLiteral("r\uFFFEt"),
                                    QStringLiteral("editor"),
                                    QStringLiteral("app"),
                                    QStringLiteral("this"),
                                    QStringLiteral("wörk"),
                                    QStringLiteral("νότα"),
                                    QStringLiteral("hunter"),
                                    QStringLiteral("vault"),
                                    QStringLiteral("invoice"),
                                    QStringLiteral("cat"),
                                    QStringLiteral(" sofa "),
                                    QStringLiteral("app\u0000text"),
                                    QStringLiteral("text editor\u0000"),
                                    QStringLiteral(" "),
                                    QStringLiteral("e")})
            expectSameAsPlain(items, *fields, term);
    }
}

// Random entries over an alphabet that mixes the hard cases, searched for parts of them and for
// random terms: the same rows as the reference, in every order and chunking.
TEST(FoldedFieldsTest, RandomHistoriesFindTheSameRowsAsThePlainSearch)
{
    const QString alphabet = QStringLiteral("aAbBsSßẞkK\u212AÿŸµΜμ ΣσςéÉ\u0000\uFFFF\uFFFD😀-");
    QRandomGenerator random(42);
    const auto randomText = [&](int maxLength) {
        QString text;
        const int length = int(random.bounded(maxLength + 1));
        for (int i = 0; i < length; ++i) {
            const QChar c = alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
            if (c.isHighSurrogate()) // the emoji: both halves
                text += QStringLiteral("😀");
            else if (!c.isLowSurrogate())
                text += c;
        }
        return text;
    };
    for (int round = 0; round < 20; ++round) {
        QList<ClipItem> items;
        const int n = 1 + int(random.bounded(120));
        for (int i = 0; i < n; ++i) {
            // Most entries plain ASCII, as most copies are.
            ClipItem item = entry(random.bounded(3) == 0 ? randomText(12) : QStringLiteral("ab ks %1").arg(i));
            if (random.bounded(4) == 0)
                item.setSourceApp(randomText(5));
            if (random.bounded(6) == 0)
                item.setNote(randomText(6));
            if (random.bounded(10) == 0)
                item.setSensitiveReason(QStringLiteral("secret"));
            if (random.bounded(10) == 0)
                item.setImageLabels(QStringList{randomText(4), randomText(4)});
            items << item;
        }
        const auto fields = FoldedFields::make(chunked(items, 1 + random.bounded(40)), nullptr, 1);
        for (int t = 0; t < 30; ++t) {
            QString term = randomText(3);
            if (t % 3 == 0) {
                const QString text = items.at(random.bounded(n)).text.toString();
                term = text.mid(random.bounded(int(text.size()) + 1), 1 + random.bounded(4));
            }
            if (term.isEmpty())
                continue;
            expectSameAsPlain(items, *fields, term);
        }
    }
}

// Texts the history keeps one byte a character are searched where they lie, sixteen characters at
// a time: long texts over the characters whose folds a byte-wise shortcut would get wrong ('@' and
// '`', '[' and '{' differ by the case bit but fold apart; 'ß' and 'ÿ' have no other case in
// Latin-1; '×' and '÷' stand among letters), with terms at every place across the blocks' edges.
TEST(FoldedFieldsTest, TextsSearchedInPlaceFindWhatTheirFoldedCopyFinds)
{
    const QString alphabet = QStringLiteral("aAkKsS@`[{ßÿÀàÞþ×÷Éé 0");
    QRandomGenerator random(7);
    QList<ClipItem> items;
    for (const int length : {1, 2, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 100, 257}) {
        for (int copy = 0; copy < 3; ++copy) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
            items << entry(text);
        }
    }
    ClipItem micro = entry(QStringLiteral("5 µm AND 5 MM")); // 'µ' folds out of Latin-1: copied
    items << micro;
    ClipItem noted = entry(QStringLiteral("Text kept where it lies"));
    noted.setNote(QStringLiteral("A NOTE about @Mentions"));
    noted.setSourceApp(QStringLiteral("Ÿ-App")); // folds into Latin-1 only once folded
    items << noted;

    const auto fields = FoldedFields::make(chunked(items, 16), nullptr, 1);
    EXPECT_EQ(fields->inPlaceEntries(), items.size() - 2);
    EXPECT_EQ(fields->latin1Entries(), items.size() - 1); // the "µ" one in UTF-16

    QStringList terms{QStringLiteral("@"),   QStringLiteral("`"),     QStringLiteral("{"),
                      QStringLiteral("["),   QStringLiteral("ß"),     QStringLiteral("SS"),
                      QStringLiteral("×"),   QStringLiteral("÷"),     QStringLiteral("Þþ"),
                      QStringLiteral("µm"),  QStringLiteral("mm"),    QStringLiteral("kept WHERE"),
                      QStringLiteral("t@m"), QStringLiteral("ÿ-app"), QStringLiteral("lies\u0000a")};
    // Pieces of the texts, from every place and of several lengths, in both cases, and the same
    // pieces with their last character changed.
    for (const ClipItem& item : std::as_const(items)) {
        const QString text = item.text.toString();
        for (qsizetype at = 0; at < text.size(); at += 5) {
            for (const qsizetype n : {1, 2, 3, 17, 40}) {
                const QString piece = text.mid(at, n);
                terms << piece.toUpper() << piece.toLower();
                terms << piece.chopped(1) + alphabet.at(qsizetype(random.bounded(int(alphabet.size()))));
            }
        }
    }
    terms.removeDuplicates();
    for (const QString& term : std::as_const(terms)) {
        if (!term.isEmpty())
            expectSameAsPlain(items, *fields, term);
    }
}

// A history changed in one chunk is folded again in that chunk only; the result equals a fold
// made afresh.
TEST(FoldedFieldsTest, ChunksTheHistoryStillHoldsAreKept)
{
    QList<ClipItem> items;
    for (int i = 0; i < 200; ++i)
        items << entry(QStringLiteral("entry %1").arg(i));
    QList<QList<ClipItem>> history = chunked(items, 50);
    const auto first = FoldedFields::make(history, nullptr, 1);
    history[2][10] = entry(QStringLiteral("changed Ünïcode"));
    items[110] = history[2][10];
    const auto second = FoldedFields::make(history, first.get(), 2);
    EXPECT_EQ(second->version(), 2u);
    for (const QString& term : {QStringLiteral("ünï"), QStringLiteral("entry 11"), QStringLiteral("entry 1")})
        expectSameAsPlain(items, *second, term);
}

class FoldedHistoryTest : public StoreTest {
protected:
    FoldedHistoryTest()
    {
        makeStore();
        insertText(QStringLiteral("banana split"), 500);
        insertText(QStringLiteral("apple pie"), 400);
    }
};

// One fold for every pipeline over a store, following its changes; a search right after a change
// sees it.
TEST_F(FoldedHistoryTest, PipelinesShareOneFoldThatFollowsTheStore)
{
    FilterPipeline first(*store);
    FilterPipeline second(*store);
    FoldedHistory& folded = FoldedHistory::of(*store);
    EXPECT_EQ(&folded, &FoldedHistory::of(*store));

    const auto fields = folded.current();
    EXPECT_TRUE(folded.isCurrent());
    EXPECT_EQ(fields->size(), 2);
    EXPECT_TRUE(first.isPrepared());
    EXPECT_TRUE(second.isPrepared());

    insertText(QStringLiteral("cherry BANANA"));
    EXPECT_FALSE(folded.isCurrent());
    EXPECT_FALSE(first.isPrepared());
    FilterPipeline::Inputs inputs;
    inputs.now = clock.now();
    inputs.query = QStringLiteral("banana");
    inputs.literalSearch = true;
    EXPECT_EQ(first.evaluate(inputs).rows, (QList<qsizetype>{0, 2}));
    EXPECT_TRUE(second.isPrepared()); // the first pipeline's search folded it for both

    store->deleteItem(store->at(0));
    QCoreApplication::processEvents(); // the fold after a change starts without a search
    folded.current();
    EXPECT_EQ(second.evaluate(inputs).rows, (QList<qsizetype>{1}));
    EXPECT_EQ(folded.last()->size(), 2);
}

// A store that goes while its history is folded on the pool's threads takes the end of that fold
// with it: nothing of it reaches the folded fields that went with the store, nor the next store
// made over the same folder, which folds its own history.
TEST_F(FoldedHistoryTest, AStoreThatGoesDuringItsFoldLeavesNothingBehind)
{
    for (int round = 0; round < 200; ++round) {
        insertText(QStringLiteral("round %1 first").arg(round));
        insertText(QStringLiteral("round %1 second").arg(round));
        FoldedHistory::of(*store);
        QCoreApplication::processEvents(); // the fold starts on the pool's threads
        // The store goes at another moment of the fold each round.
        QElapsedTimer waited;
        waited.start();
        while (waited.nsecsElapsed() < (round % 25) * 4000) {
        }
        makeStore();
    }
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    insertText(QStringLiteral("after the last round"));
    FoldedHistory& folded = FoldedHistory::of(*store);
    QCoreApplication::processEvents();
    EXPECT_EQ(folded.current()->size(), store->count());
    EXPECT_TRUE(folded.isCurrent());
}

} // namespace
} // namespace larkspan::test
