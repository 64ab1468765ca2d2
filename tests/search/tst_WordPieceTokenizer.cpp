/*
 * Pins down how text becomes token ids. words() normalises and splits text, pieces() matches one
 * word against the vocabulary, and encode() yields the whole framed and shortened id sequence. A
 * token's id is its position in the list given to the constructor, so the expected numbers change
 * if a test's vocabulary is reordered.
 */
#include "search/WordPieceTokenizer.h"

#include <gtest/gtest.h>

using namespace larkspan;

namespace {

// Passes the length explicitly so that an embedded NUL survives; one case below relies on that.
// Scalars above U+FFFF become surrogate pairs.
QString fromUcs4(std::u32string s)
{
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

} // namespace

TEST(WordPieceWords, BasicPassCases)
{
    struct Case {
        QString text;
        QStringList words;
    };
    // Case and accents are removed, yet ß stays. ASCII punctuation and symbols such as $ and ^
    // become words of their own, while € and © stay attached to their neighbours. Each Chinese
    // character stands alone. A zero-width space is deleted and does not separate, so "a", U+200B,
    // "b" gives "ab", whereas a no-break space does separate.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("  \t\n\r "), {}},
        {fromUcs4(U"\u0001\u0007 \u200B"), {}},
        {QStringLiteral("Hello, World!"), {"hello", ",", "world", "!"}},
        {QStringLiteral("don't"), {"don", "'", "t"}},
        {fromUcs4(U"caf\u00E9"), {"cafe"}},
        {fromUcs4(U"cafe\u0301"), {"cafe"}},
        {fromUcs4(U"\u0130stanbul"), {"istanbul"}},
        {fromUcs4(U"\u4E2D\u6587"), {fromUcs4(U"\u4E2D"), fromUcs4(U"\u6587")}},
        {fromUcs4(U"ab\u4E2Dcd"), {"ab", fromUcs4(U"\u4E2D"), "cd"}},
        {fromUcs4(U"a\u200Bb"), {"ab"}},
        {QStringLiteral("5$^x"), {"5", "$", "^", "x"}},
        {fromUcs4(U"10\u20AC \u00A9x"), {fromUcs4(U"10\u20AC"), fromUcs4(U"\u00A9x")}},
        {fromUcs4(U"a\u00A0b\u3000c"), {"a", "b", "c"}}, // Zs / White_Space separators
        {fromUcs4(U"\u00ABquote\u00BB \u2014 x"),
         {fromUcs4(U"\u00AB"), "quote", fromUcs4(U"\u00BB"), fromUcs4(U"\u2014"), "x"}},
        {fromUcs4(std::u32string(U"a\uFFFDb\0c", 5)), {"abc"}},
        {QStringLiteral("ÄRGER Straße"), {"arger", fromUcs4(U"stra\u00DFe")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WordPieceTokenizer::words(c.text), c.words) << c.text.toStdString();
}

TEST(WordPieceWords, UnpairedSurrogateIsDropped)
{
    QString text = QStringLiteral("ab");
    // Inserted as a single UTF-16 unit, because a lone high surrogate is not a valid character to
    // write in a literal. The letters around it must join up again as one word.
    text.insert(1, QChar(0xD800));
    EXPECT_EQ(WordPieceTokenizer::words(text), QStringList{"ab"});
}

class WordPieceTest : public ::testing::Test {
protected:
    // ids: [PAD]=0 … un=5, ##want=6, ##able=7, want=8, a=9, b=10, c=11
    WordPieceTokenizer tok{
        QStringList{"[PAD]", "[UNK]", "[CLS]", "[SEP]", "x", "un", "##want", "##able", "want", "a", "b", "c"}};
};

// These come from where the bracketed tokens stand in the list; the vocabulary test at the end
// shows the values used when they are missing.
TEST_F(WordPieceTest, SpecialIdsFromVocabulary)
{
    EXPECT_EQ(tok.unknown(), 1);
    EXPECT_EQ(tok.start(), 2);
    EXPECT_EQ(tok.end(), 3);
}

TEST_F(WordPieceTest, PiecesGreedyLongestMatch)
{
    // "un" is the longest entry that starts the word; the rest is matched against entries with the
    // ## prefix, giving ##want (6) and ##able (7). At the start of a word "want" is id 8 instead.
    EXPECT_EQ(tok.pieces(QStringLiteral("unwantable")), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(tok.pieces(QStringLiteral("want")), (std::vector<int32_t>{8}));
    // No prefix in the vocabulary: unknown alone, although "want" would match later.
    EXPECT_EQ(tok.pieces(QStringLiteral("zwant")), (std::vector<int32_t>{1}));
    // A first piece found, the rest not: the pieces found are discarded.
    EXPECT_EQ(tok.pieces(QStringLiteral("unzz")), (std::vector<int32_t>{1}));
    // An empty word yields no ids at all, not the unknown id.
    EXPECT_TRUE(tok.pieces(QString()).empty());
}

TEST_F(WordPieceTest, WordLengthLimitInCharacters)
{
    const QString hundred(100, QLatin1Char('x'));
    WordPieceTokenizer t({"[UNK]", "x", "##x"});
    // One "x" and 99 "##x" make exactly the longest word still split. One more character turns the
    // whole word into the unknown token, id 0 in this list.
    EXPECT_EQ(t.pieces(hundred).size(), 100u);
    EXPECT_EQ(t.pieces(hundred + QLatin1Char('x')), (std::vector<int32_t>{0}));
    // Characters are grapheme clusters: 100 flags (each two scalars, four UTF-16 units) still split.
    QString flags;
    // The result is 200 scalars and 400 UTF-16 units, so a limit of 100 counted in either of those
    // would reject it.
    for (int i = 0; i < 100; ++i)
        flags += fromUcs4(U"\U0001F1E9\U0001F1EA");
    WordPieceTokenizer f({"[UNK]", fromUcs4(U"\U0001F1E9\U0001F1EA"), fromUcs4(U"##\U0001F1E9\U0001F1EA")});
    EXPECT_EQ(f.pieces(flags).size(), 100u);
}

TEST_F(WordPieceTest, EncodeFramesAndCuts)
{
    // Text without words still gets the start and end ids, 2 and 3.
    EXPECT_EQ(tok.encode(QString(), 256), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(tok.encode(QStringLiteral(" \t "), 256), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(tok.encode(QStringLiteral("a b c"), 256), (std::vector<int32_t>{2, 9, 10, 11, 3}));
    // The limit includes the two framing ids: 4 leaves room for two pieces, so "c" is dropped.
    EXPECT_EQ(tok.encode(QStringLiteral("a b c"), 4), (std::vector<int32_t>{2, 9, 10, 3}));
    // The frame is kept even when the limit is too small for it, so the result can be longer than
    // the limit asked for.
    EXPECT_EQ(tok.encode(QStringLiteral("a b c"), 1), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(tok.encode(QStringLiteral("a b c"), 0), (std::vector<int32_t>{2, 3}));
    // A word may be cut between its pieces.
    EXPECT_EQ(tok.encode(QStringLiteral("unwantable"), 4), (std::vector<int32_t>{2, 5, 6, 3}));
    // Upper case is folded before matching, and "!" is a word of its own that this vocabulary
    // lacks, hence the 1 before the end id.
    EXPECT_EQ(tok.encode(QStringLiteral("UNWANTABLE!"), 10), (std::vector<int32_t>{2, 5, 6, 7, 1, 3}));
}

TEST(WordPieceVocabulary, DefaultsRepeatsAndCanonicalKeys)
{
    // Holds none of the special tokens, so their ids fall back to fixed numbers. The repeated "a"
    // counts once, which leaves three distinct tokens out of four entries.
    WordPieceTokenizer t({"a", "b", "a", fromUcs4(U"e\u0301")});
    EXPECT_EQ(t.unknown(), 100);
    EXPECT_EQ(t.start(), 101);
    EXPECT_EQ(t.end(), 102);
    EXPECT_EQ(t.distinctTokenCount(), 3);
    EXPECT_EQ(t.idOf(QStringLiteral("a")), 2); // the last occurrence wins
    EXPECT_EQ(t.idOf(fromUcs4(U"\u00E9")), 3); // canonical equivalence
    // The fallback ids count too: the list itself ends at position 3, but the end token's 102 is
    // larger.
    EXPECT_EQ(t.largestId(), 102);
    // An empty last line is a token of its own.
    WordPieceTokenizer e(QStringLiteral("a\nb\n").split(QLatin1Char('\n')));
    EXPECT_EQ(e.distinctTokenCount(), 3);
}
