/*
 * Checks CompactText against QString, which serves as the reference for content, size, UTF-8,
 * equality, hashing and searching. Most tests draw on one table, cases(), built afresh at each
 * call, so a text added there is run through all of those checks at once. Two tests stand apart:
 * one follows the ownership of the block that copies share, and one compares the JSON written from
 * a Latin-1 view with the JSON written from a UTF-16 view of the same text.
 */
#include "store/CompactText.h"

#include "base/TextUnits.h"
#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

using namespace larkspan;

namespace {

struct Case {
    const char* name;
    QString text;
};

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Texts at the edges of the two forms: the Latin-1 range's ends, the first character beyond it,
// surrogate pairs and lone halves, embedded NULs, and lengths around the 16-unit steps of the
// narrowing and past the hash's 512-character stack buffer.
QList<Case> cases()
{
    // Starts with U+0000 and ends with U+00FF, so it also holds a NUL and the control characters
    // U+0080 to U+009F.
    QString allLatin1;
    for (int c = 0; c < 256; ++c)
        allLatin1 += QChar(c);
    // Built from a count, since a literal read up to its terminator would come out empty.
    QString nuls(3, QChar(0));
    QString highSurrogate(1, QChar(0xD83D));
    QString lowSurrogate(1, QChar(0xDE00));
    // The names label failures. The three texts of 15, 16 and 17 units end in ÿ (0xFF), so the
    // highest Latin-1 unit falls just before, at and just past the end of the first 16-unit step.
    // The piece "Ünïcødé tëxt " has 13 units, so 100 of them make 1300, and "long utf16" differs
    // from "long latin1" by its last unit alone.
    return {
        {"null", QString()},
        {"empty", QStringLiteral("")},
        {"ascii", QStringLiteral("Meeting notes: https://example.com/a?b=c")},
        {"latin1 accents", QStringLiteral("Crème brûlée, façade, Ærø, ÿ")},
        {"no-break space and soft hyphen", QStringLiteral("a\u00A0b\u00ADc")},
        {"every latin1 unit", allLatin1},
        {"first unit beyond latin1", QStringLiteral("\u0100")},
        {"euro sign late", repeated(QStringLiteral("abcdefgh"), 40) + QStringLiteral("\u20AC")},
        {"cjk", QStringLiteral("日本語のテキスト")},
        {"surrogate pair", QStringLiteral("smile \U0001F600 done")},
        {"lone high surrogate", QStringLiteral("cut ") + highSurrogate},
        {"lone low surrogate", lowSurrogate + QStringLiteral(" tail")},
        {"embedded nuls", QStringLiteral("a") + nuls + QStringLiteral("b")},
        {"nul then non-latin1", nuls + QStringLiteral("\u0394")},
        {"15 units", QStringLiteral("abcdefghijklmnÿ")},
        {"16 units", QStringLiteral("abcdefghijklmnoÿ")},
        {"17 units", QStringLiteral("abcdefghijklmnopÿ")},
        {"long latin1", repeated(QStringLiteral("Ünïcødé tëxt "), 100)},
        {"long utf16", repeated(QStringLiteral("Ünïcødé tëxt "), 100) + QStringLiteral("\u2603")},
        {"line breaks and tabs", QStringLiteral("one\ntwo\r\nthree\tfour")},
    };
}

// True for an empty text too, so a CompactText without content is expected to report Latin-1.
bool allBelow256(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

} // namespace

TEST(CompactTextTest, HoldsEveryTextExactlyInTheFormItsContentAllows)
{
    // Shared by all cases and filled from the start, so that characters left by an earlier text
    // would show up in a later, shorter one.
    QString scratch(QStringLiteral("left over from an earlier, longer text in the scratch buffer"));
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const CompactText text(c.text);
        EXPECT_EQ(text.toString(), c.text);
        EXPECT_EQ(QString(text), c.text);
        EXPECT_EQ(text.size(), c.text.size());
        EXPECT_EQ(text.isEmpty(), c.text.isEmpty());
        EXPECT_EQ(text.isLatin1(), allBelow256(c.text));
        EXPECT_EQ(text.utf16(scratch).toString(), c.text);
        EXPECT_EQ(text.view().toString(), c.text);
        EXPECT_EQ(text.toUtf8(), c.text.toUtf8());
        EXPECT_EQ(text.utf8Size(), TextUnits::utf8Size(c.text));
        // toLatin1() can't represent units above 0xFF, so the round trip through a Latin-1 view
        // holds only for these texts.
        if (text.isLatin1()) {
            EXPECT_EQ(CompactText(QLatin1StringView(c.text.toLatin1())), text);
        }
    }
}

TEST(CompactTextTest, ReadsUtf8AsQStringDoes)
{
    QList<QByteArray> bytes;
    for (const Case& c : cases())
        bytes << c.text.toUtf8();
    // Adds well-formed sequences of two and four bytes, a lead byte without its continuation, and
    // a surrogate encoded as three bytes.
    bytes << QByteArray("\xC3\xA9t\xC3\xA9") << QByteArray("bad \xC3 byte") << QByteArray("\xF0\x9F\x98\x80")
          << QByteArray("\xED\xA0\x80 encoded surrogate") << QByteArray("ascii only");
    for (const QByteArray& utf8 : bytes) {
        SCOPED_TRACE(utf8.toHex().toStdString());
        // Decoded from the bytes, not taken from the case's text: a lone surrogate half has no
        // valid UTF-8 form, so toUtf8() has already replaced it.
        const QString expected = QString::fromUtf8(utf8);
        const CompactText text = CompactText::fromUtf8(utf8);
        EXPECT_EQ(text.toString(), expected);
        EXPECT_EQ(text, CompactText(expected));
    }
}

// Equality with another CompactText, a QString, a QStringView and a Latin-1 view agrees with
// QString's, and equal texts hash alike whichever type the hash starts from.
TEST(CompactTextTest, ComparesAndHashesAsTheQStringItHolds)
{
    const QList<Case> all = cases();
    for (const Case& a : all) {
        const CompactText ca(a.text);
        for (const Case& b : all) {
            SCOPED_TRACE(std::string(a.name) + " / " + b.name);
            // Besides each text with itself, only "null" and "empty" are equal here, as QString's
            // == ignores the difference between them.
            const bool equal = a.text == b.text;
            EXPECT_EQ(ca == CompactText(b.text), equal);
            EXPECT_EQ(ca == b.text, equal);
            EXPECT_EQ(b.text == ca, equal);
            EXPECT_EQ(ca == QStringView(b.text), equal);
            EXPECT_EQ(ca != b.text, !equal);
            if (allBelow256(b.text)) {
                EXPECT_EQ(ca == QLatin1StringView(b.text.toLatin1()), equal);
            }
        }
        for (size_t seed : {size_t(0), size_t(42), size_t(0x9E3779B97F4A7C15ull)}) {
            SCOPED_TRACE(a.name);
            // The same text is hashed from its stored form and from a QString's 16-bit units; a
            // lookup by QString relies on both giving one value for the same seed.
            EXPECT_EQ(qHash(ca, seed), CompactText::hash(a.text, seed));
            EXPECT_EQ(qHash(CompactText(CompactText(a.text).toString()), seed), qHash(ca, seed));
        }
    }
}

TEST(CompactTextTest, WorksAsAHashKey)
{
    QSet<CompactText> set;
    for (const Case& c : cases())
        set.insert(CompactText(c.text));
    // "null" and "empty" are one text.
    EXPECT_EQ(set.size(), cases().size() - 1);
    // The keys are built anew, so they are found by hash and content, not by sharing a block with
    // the stored ones.
    for (const Case& c : cases())
        EXPECT_TRUE(set.contains(CompactText(c.text))) << c.name;
    EXPECT_FALSE(set.contains(CompactText(QStringLiteral("not among them"))));
}

TEST(CompactTextTest, CopiesShareOneBlockAndOutliveTheOriginal)
{
    CompactText copy;
    {
        CompactText original(QStringLiteral("shared text, façade"));
        copy = original;
        EXPECT_TRUE(copy.sharesWith(original));
        // Moving hands over the block itself, so the new owner still shares it with the earlier
        // copy.
        CompactText moved(std::move(original));
        EXPECT_TRUE(moved.sharesWith(copy));
        EXPECT_TRUE(original.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from text is empty
        const CompactText& same = copy;
        copy = same; // assigning a text to itself keeps it
    }
    // Both other holders ended with the scope above, so the block now lives through this copy
    // alone.
    EXPECT_EQ(copy, QStringLiteral("shared text, façade"));
    // Sharing comes from copying, not from equal content: two texts built separately get a block
    // each.
    EXPECT_FALSE(CompactText(QStringLiteral("a")).sharesWith(CompactText(QStringLiteral("a"))));
    EXPECT_TRUE(CompactText().sharesWith(CompactText(QString()))); // the empty text holds no block
}

TEST(CompactTextTest, FindsPartsAsQStringDoes)
{
    // "tëxt Ü" matches only across the joint of two repeated pieces, "FAÇADE" needs case folding
    // beyond ASCII, and "https" occurs inside a text but not at its start.
    const QStringList parts = {QStringLiteral("FAÇADE"), QStringLiteral("façade"), QStringLiteral("\U0001F600"),
                               QStringLiteral(""),       QStringLiteral("tëxt Ü"), QStringLiteral("https")};
    for (const Case& c : cases()) {
        const CompactText text(c.text);
        // The empty text is never null: it answers as an empty, not a null, QString does.
        const QString reference = c.text.isNull() ? QStringLiteral("") : c.text;
        for (const QString& part : parts) {
            SCOPED_TRACE(std::string(c.name) + " / " + part.toStdString());
            for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
                EXPECT_EQ(text.contains(part, cs), reference.contains(part, cs));
                EXPECT_EQ(text.startsWith(part, cs), reference.startsWith(part, cs));
            }
        }
    }
}

// The history file's writer gives a Latin-1 text the very bytes it gives the same text in UTF-16:
// every Latin-1 character alone and among others (escapes, "/", bytes that start U+FEFF in UTF-8).
TEST(CompactTextTest, JsonStringOfALatin1TextIsByteIdentical)
{
    QStringList texts;
    for (int c = 0; c < 256; ++c)
        texts << QString(QChar(c)) << QStringLiteral("a") + QChar(c) + QStringLiteral("/\"z");
    // These are three separate characters whose values equal the bytes of U+FEFF in UTF-8. Encoded
    // properly they become six bytes, C3 AF C2 BB C2 BF, so a writer copying Latin-1 units
    // straight through would differ here.
    texts << QStringLiteral("\u00EF\u00BB\u00BF") << QString() << QStringLiteral("plain ascii text");
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toUtf8().toHex().toStdString());
        QByteArray wide;
        QByteArray narrow;
        ClipJson::appendString(wide, QStringView(text));
        ClipJson::appendString(narrow, QLatin1StringView(text.toLatin1()));
        EXPECT_EQ(narrow, wide);
    }
}
