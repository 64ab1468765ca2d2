#include "pictures/RtfText.h"

#include "base/TextUnits.h"

#include <QHash>
#include <QList>

#include <unicode/ucnv.h>

#include <memory>

namespace larkspan::RtfText {

namespace {

// What a group carries from its parent and may change for itself.
struct GroupState {
    int fallbackCount = 1; // \ucN: characters that stand for a \uN in readers without Unicode
    bool skipped = false;  // a destination whose text is not part of the body
};

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Destinations that hold no body text. Any destination marked \* is skipped as well.
bool isSkippedDestination(QByteArrayView word)
{
    // The comparison is case-sensitive, and controlWord() asks only about the first word of a
    // group.
    static const QList<QByteArrayView> names = {"fonttbl",
                                                "colortbl",
                                                "stylesheet",
                                                "info",
                                                "pict",
                                                "object",
                                                "header",
                                                "headerl",
                                                "headerr",
                                                "headerf",
                                                "footer",
                                                "footerl",
                                                "footerr",
                                                "footerf",
                                                "fldinst",
                                                "themedata",
                                                "colorschememapping",
                                                "datastore",
                                                "latentstyles",
                                                "listtable",
                                                "listoverridetable",
                                                "rsidtbl",
                                                "generator",
                                                "xmlnstbl",
                                                "filetbl",
                                                "revtbl",
                                                "pgdsctbl",
                                                "listtext",
                                                "pntext",
                                                "pntxta",
                                                "pntxtb",
                                                "ftnsep",
                                                "ftnsepc",
                                                "ftncn",
                                                "aftnsep",
                                                "aftnsepc",
                                                "aftncn",
                                                "footnote",
                                                "annotation",
                                                "atnid",
                                                "atnauthor",
                                                "bkmkstart",
                                                "bkmkend",
                                                "nonshppict",
                                                "shppict",
                                                "shpinst",
                                                "sp",
                                                "sn",
                                                "sv",
                                                "template",
                                                "userprops",
                                                "docvar",
                                                "fchars",
                                                "lchars"};
    return names.contains(word);
}

// Control words that stand for text.
QString textOfWord(QByteArrayView word)
{
    static const QHash<QByteArray, QString> texts = {
        {"par", QStringLiteral("\n")},           {"line", QStringLiteral("\n")},
        {"sect", QStringLiteral("\n")},          {"page", QStringLiteral("\n")},
        {"row", QStringLiteral("\n")},           {"tab", QStringLiteral("\t")},
        {"cell", QStringLiteral("\t")},          {"emdash", QStringLiteral("\u2014")},
        {"endash", QStringLiteral("\u2013")},    {"bullet", QStringLiteral("\u2022")},
        {"lquote", QStringLiteral("\u2018")},    {"rquote", QStringLiteral("\u2019")},
        {"ldblquote", QStringLiteral("\u201C")}, {"rdblquote", QStringLiteral("\u201D")},
        {"emspace", QStringLiteral("\u2003")},   {"enspace", QStringLiteral("\u2002")},
        {"qmspace", QStringLiteral("\u2005")},
    };
    // An empty result tells controlWord() that the word stands for no text.
    return texts.value(word.toByteArray());
}

// Good for one run() only, since the position, the group stack and the output are never set back.
class Reader {
public:
    Reader(QByteArrayView input, qsizetype maxUnits) : m_in(input), m_max(maxUnits) { }

    QString run()
    {
        if (!m_in.startsWith("{\\rtf"))
            return {};
        // This bottom state belongs to no brace. closeGroup() never removes it, so state() stays
        // valid even when the input has more closing braces than opening ones.
        m_groups.append(GroupState());
        // Bytes still waiting in m_bytes are not counted here, so the output can pass the limit
        // and is cut after the loop.
        while (m_pos < m_in.size() && m_out.size() < m_max) {
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                openGroup();
            } else if (c == '}') {
                ++m_pos;
                closeGroup();
            } else if (c == '\\') {
                ++m_pos;
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // m_groupStart stays set here, so a destination word on the line after its brace
                // still counts as the first of its group.
                ++m_pos; // line breaks in the source are not text
            } else {
                ++m_pos;
                m_groupStart = false;
                byteOfText(uchar(c));
            }
        }
        flushBytes();
        // The cut comes before the surrogate check because it can itself split a pair.
        if (m_out.size() > m_max)
            m_out.truncate(m_max);
        // A surrogate left alone by a \uN pair that was cut off is not text.
        for (qsizetype i = 0; i < m_out.size(); ++i) {
            const QChar ch = m_out.at(i);
            if (ch.isHighSurrogate() && i + 1 < m_out.size() && m_out.at(i + 1).isLowSurrogate())
                ++i;
            else if (ch.isSurrogate())
                m_out[i] = QChar::ReplacementCharacter;
        }
        return m_out;
    }

private:
    GroupState& state() { return m_groups.last(); }

    void openGroup()
    {
        flushBytes();
        if (m_depth >= kMaxDepth) {
            // Braces past the limit are only counted, so that their closing braces do not remove a
            // real level. Three opened at depth 256 make the count 3, and the next three closing
            // braces bring it back to 0 with the stack untouched.
            ++m_flattened;
            return;
        }
        ++m_depth;
        m_groups.append(m_groups.last());
        m_groupStart = true;
    }

    void closeGroup()
    {
        flushBytes();
        m_pendingFallback = 0;
        m_groupStart = false;
        if (m_flattened > 0) {
            --m_flattened;
            return;
        }
        if (m_depth > 0) {
            --m_depth;
            m_groups.removeLast();
        }
    }

    void controlSequence()
    {
        if (m_pos >= m_in.size())
            return;
        const char c = m_in[m_pos];
        // The flag is cleared for whatever follows, but \* and destination words need its old
        // value.
        const bool groupStart = m_groupStart;
        m_groupStart = false;
        if (isLetter(c)) {
            controlWord(groupStart);
            return;
        }
        ++m_pos;
        switch (c) {
        case '\'': {
            // With a missing or wrong digit only the backslash and the quote are consumed, and
            // reading goes on right after them. The value -1 also stands for the end of the input.
            const int high = m_pos < m_in.size() ? TextUnits::hexValue(m_in[m_pos]) : -1;
            const int low = m_pos + 1 < m_in.size() ? TextUnits::hexValue(m_in[m_pos + 1]) : -1;
            if (high < 0 || low < 0)
                return;
            m_pos += 2;
            // For \'e9 this is 14 * 16 + 9 = 233, still a byte of the code page and not yet a
            // character.
            byteOfText(uchar(high * 16 + low));
            return;
        }
        case '*':
            if (groupStart)
                state().skipped = true;
            return;
        // Escaped backslashes and braces take the same way as plain bytes, so they too can be used
        // up as fallback characters.
        case '\\':
        case '{':
        case '}': byteOfText(uchar(c)); return;
        case '~': characters(QStringLiteral("\u00A0")); return;
        case '_': characters(QStringLiteral("\u2011")); return;
        case '\r':
        case '\n': characters(QStringLiteral("\n")); return; // "\" before a line break is \par
        case '\t': characters(QStringLiteral("\t")); return;
        default: return; // \- (optional hyphen), \| and \: (formulas and index entries)
        }
    }

    void controlWord(bool groupStart)
    {
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]) && m_pos - start < 32)
            ++m_pos;
        const QByteArrayView word = m_in.sliced(start, m_pos - start);
        while (m_pos < m_in.size() && isLetter(m_in[m_pos]))
            ++m_pos; // an overlong word is read as its first 32 letters
        bool hasParameter = false;
        bool negative = false;
        qint64 parameter = 0;
        // A hyphen belongs to the word only when a digit follows. In \par-x it stays in the input
        // and becomes text after the line break.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && isDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && isDigit(m_in[m_pos])) {
            // Digits after the tenth are consumed but not added, so the value cannot overflow and
            // the surplus does not turn into text.
            if (digits < 10)
                parameter = parameter * 10 + (m_in[m_pos] - '0');
            ++digits;
            ++m_pos;
            hasParameter = true;
        }
        if (negative)
            parameter = -parameter;
        // Just one space is taken: after \tab, a second space is part of the text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos; // the delimiting space belongs to the word

        if (word == "bin") {
            // Binary data follows: its bytes are never text and may contain any value.
            flushBytes();
            // A missing or negative length skips nothing, and one past the end is limited to the
            // bytes left, so m_pos never passes the input's size. The jump is made in skipped
            // groups as well, since a brace among the data would upset the group count.
            const qint64 length = hasParameter ? std::max<qint64>(0, parameter) : 0;
            m_pos += qsizetype(std::min<qint64>(length, m_in.size() - m_pos));
            return;
        }
        if (word == "u" && hasParameter) {
            qint64 unit = parameter;
            if (unit < 0)
                unit += 65536;
            if (unit >= 0 && unit <= 0xFFFF) {
                flushBytes();
                if (!state().skipped)
                    m_out.append(QChar(char16_t(unit)));
            }
            m_pendingFallback = state().fallbackCount;
            return;
        }
        if (word == "uc") {
            state().fallbackCount = int(std::clamp<qint64>(hasParameter ? parameter : 1, 0, 16));
            return;
        }
        if (word == "ansicpg" && hasParameter) {
            useCodePage(parameter);
            return;
        }
        // The same word later in a group is no destination and falls through to the code below.
        // The mark ends when closeGroup() removes this state.
        if (groupStart && isSkippedDestination(word)) {
            state().skipped = true;
            return;
        }
        const QString text = textOfWord(word);
        if (!text.isEmpty()) {
            characters(text);
            return;
        }
        // Any other control word changes formatting only; as a fallback character it still counts.
        if (m_pendingFallback > 0)
            --m_pendingFallback;
    }

    // A character of the document's code page (or plain ASCII text).
    void byteOfText(uchar byte)
    {
        if (m_pendingFallback > 0) {
            --m_pendingFallback;
            return;
        }
        if (state().skipped)
            return;
        m_bytes.append(char(byte));
        // Decoding in portions lets run() notice the output limit during a long stretch of plain
        // text.
        if (m_bytes.size() >= 4096)
            flushBytes();
    }

    void characters(const QString& text)
    {
        flushBytes();
        if (m_pendingFallback > 0) {
            // The whole text of a control word or symbol counts as one fallback character.
            --m_pendingFallback;
            return;
        }
        if (!state().skipped)
            m_out.append(text);
    }

    void useCodePage(qint64 page)
    {
        // The bytes collected so far belong to the previous code page.
        flushBytes();
        // 65001 is UTF-8, which Qt decodes without a converter. Zero, negative and too large
        // numbers go back to Windows-1252.
        if (page == 65001 || page <= 0 || page > 65535) {
            m_converter.reset();
            m_utf8 = page == 65001;
            return;
        }
        m_utf8 = false;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> converter;
        // ICU lists code pages under differing names, so page 932 is tried as windows-932, cp932
        // and ibm-932 until one opens. The status is reset each time because ICU functions do
        // nothing when given a failure.
        for (const char* prefix : {"windows-", "cp", "ibm-"}) {
            const QByteArray name = prefix + QByteArray::number(page);
            status = U_ZERO_ERROR;
            converter.reset(ucnv_open(name.constData(), &status));
            if (U_SUCCESS(status) && converter)
                break;
            converter.reset();
        }
        m_converter = std::move(converter); // an unknown code page reads as Windows-1252
    }

    // Decodes the collected bytes together, so that a character of two bytes (written as two
    // \'hh in East Asian code pages) stays one character.
    void flushBytes()
    {
        if (m_bytes.isEmpty())
            return;
        if (m_utf8) {
            m_out.append(QString::fromUtf8(m_bytes));
        } else if (!m_converter) {
            m_out.append(windows1252(m_bytes));
        } else {
            QString decoded(m_bytes.size() * 2 + 4, Qt::Uninitialized);
            UErrorCode status = U_ZERO_ERROR;
            // The converter is reused between runs, so anything left from the previous run is
            // dropped first.
            ucnv_resetToUnicode(m_converter.get());
            const int32_t length =
                ucnv_toUChars(m_converter.get(), reinterpret_cast<UChar*>(decoded.data()), int32_t(decoded.size()),
                              m_bytes.constData(), int32_t(m_bytes.size()), &status);
            if (U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
                decoded.truncate(length);
                m_out.append(decoded);
            } else {
                // When ICU reports an error, the run is kept as Windows-1252 instead of being
                // lost.
                m_out.append(windows1252(m_bytes));
            }
        }
        m_bytes.clear();
    }

    // The code page of documents that name none.
    static QString windows1252(const QByteArray& bytes)
    {
        static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                          0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
        QString text(bytes.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            // Only 0x80 to 0x9F need the table; the other bytes equal their code points, as in
            // Latin-1. Byte 0x93 takes entry 19, which is 0x201C.
            text[i] = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(char16_t(b));
        }
        return text;
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // A view, so the caller's bytes must stay alive while run() works.
    QByteArrayView m_in;
    qsizetype m_max;
    qsizetype m_pos = 0;
    QList<GroupState> m_groups;
    // Groups open on the stack; m_groups holds one state more, the bottom one.
    int m_depth = 0;
    int m_flattened = 0; // groups opened past kMaxDepth, read into the deepest one
    // True from an opening brace until the first text byte or control sequence after it.
    bool m_groupStart = false;
    int m_pendingFallback = 0;
    // Body bytes not decoded yet, all of the current code page.
    QByteArray m_bytes;
    bool m_utf8 = false;
    // Null means Windows-1252, unless m_utf8 is set.
    std::unique_ptr<UConverter, ConverterCloser> m_converter;
    QString m_out;
};

} // namespace

QString plainText(QByteArrayView rtf, qsizetype maxUnits)
{
    // A negative limit becomes 0, which gives the empty text.
    return Reader(rtf, std::max<qsizetype>(0, maxUnits)).run();
}

} // namespace larkspan::RtfText
