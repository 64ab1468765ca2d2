/*
 * Text helpers over UTF-16 views, in which ICU supplies character properties, case mapping and
 * normalization, and Qt the grapheme boundaries. Text travels to ICU and back through two private
 * conversions that copy, so results do not depend on the caller's buffer. Character tests take
 * whole scalars, which is why trimming joins surrogate pairs before it asks them. A failed
 * normalization still gives the caller text to work with, not an error.
 */
#include "tools/ToolText.h"

#include "base/TextUnits.h"

#include <QTextBoundaryFinder>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace larkspan::ToolText {

namespace {
// ICU counts in 32-bit lengths, so `text` must be shorter than 2^31 code units.
icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}
// The length goes along because ICU's buffer need not end in a null character.
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}
} // namespace

bool isWhiteSpace(char32_t s)
{
    return u_isUWhiteSpace(UChar32(s));
}

bool isLetter(char32_t s)
{
    // The mask turns the one category of a character into a single bit, so one AND tests for the
    // whole L* group.
    return (U_GET_GC_MASK(UChar32(s)) & U_GC_L_MASK) != 0;
}

bool isNumber(char32_t s)
{
    return (U_GET_GC_MASK(UChar32(s)) & U_GC_N_MASK) != 0;
}

bool isMark(char32_t s)
{
    return (U_GET_GC_MASK(UChar32(s)) & U_GC_M_MASK) != 0;
}

char32_t firstScalar(QStringView text)
{
    if (text.isEmpty())
        return 0;
    const char16_t c = text[0].unicode();
    if (QChar::isHighSurrogate(c) && text.size() > 1 && QChar::isLowSurrogate(text[1].unicode()))
        return QChar::surrogateToUcs4(c, text[1].unicode());
    if (QChar::isSurrogate(c))
        return 0xFFFD;
    return c;
}

namespace {
template <typename Pred> QString trimBy(QStringView text, Pred drop)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        char32_t s = firstScalar(text.mid(start));
        if (!drop(s))
            break;
        // Only a joined pair gives a value above 0xFFFF; an unpaired surrogate comes back as
        // U+FFFD and moves the start by one unit.
        start += s > 0xFFFF ? 2 : 1;
    }
    while (end > start) {
        qsizetype len = 1;
        char32_t s = text[end - 1].unicode();
        // The low half comes first when walking backwards. The check against `start` keeps a pair
        // from reaching into what the front loop already dropped.
        if (QChar::isLowSurrogate(char16_t(s)) && end - 2 >= start && QChar::isHighSurrogate(text[end - 2].unicode())) {
            s = QChar::surrogateToUcs4(text[end - 2].unicode(), char16_t(s));
            len = 2;
        }
        if (!drop(s))
            break;
        end -= len;
    }
    return text.mid(start, end - start).toString();
}
} // namespace

QString trimmed(QStringView text)
{
    return trimBy(text, isWhiteSpace);
}

// Tab is a control character, not a space separator, so it is named on its own. No-break spaces go
// too; U+2028 and U+2029 have categories of their own and stay.
QString trimmedBlanks(QStringView text)
{
    return trimBy(text, [](char32_t s) { return s == U'\t' || u_charType(UChar32(s)) == U_SPACE_SEPARATOR; });
}

bool containsWhiteSpace(QStringView text)
{
    bool found = false;
    TextUnits::forEachScalar(text, [&](char32_t s, qsizetype, qsizetype) { found = found || isWhiteSpace(s); });
    return found;
}

// Each line-break character fits in one UTF-16 unit, so surrogate pairs need no joining here.
bool containsLineBreak(QStringView text)
{
    for (QChar c : text)
        if (isLineBreak(c.unicode()))
            return true;
    return false;
}

QStringList graphemes(QStringView text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype last = 0;
    // The end of the text is a boundary too, so the last cluster is added inside the loop.
    while (finder.toNextBoundary() != -1) {
        const qsizetype pos = finder.position();
        out.append(text.mid(last, pos - last).toString());
        last = pos;
    }
    return out;
}

// "a\r\nb\n" gives "a", "b" and "": a break at the very end leaves an empty last piece, and empty
// text gives one empty piece.
QStringList lines(QStringView text)
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isLineBreak(c))
            continue;
        out.append(text.mid(start, i - start).toString());
        // Runs after the piece is cut at the carriage return, so skipping the line feed only moves
        // the next start.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    out.append(text.mid(start).toString());
    return out;
}

// Only pieces of length zero go; a line of spaces stays. The list can be empty, unlike that of
// lines().
QStringList nonEmptyLines(QStringView text)
{
    QStringList out;
    for (const QString& line : lines(text))
        if (!line.isEmpty())
            out.append(line);
    return out;
}

// With the root locale "i" becomes "I" even on a Turkish system. The result can be longer than the
// input: "ß" becomes "SS".
QString upper(QStringView text)
{
    icu::UnicodeString s = toIcu(text);
    s.toUpper(icu::Locale::getRoot());
    return fromIcu(s);
}

QString lower(QStringView text)
{
    icu::UnicodeString s = toIcu(text);
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

QString nfc(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text.toString();
    icu::UnicodeString out = n->normalize(toIcu(text), status);
    return U_SUCCESS(status) ? fromIcu(out) : text.toString();
}

QString withoutDiacritics(QStringView text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfcN = icu::Normalizer2::getNFCInstance(status);
    // ICU calls do nothing once `status` holds a failure, so one check covers both lookups.
    if (U_FAILURE(status))
        return text.toString();
    const icu::UnicodeString decomposed = nfd->normalize(toIcu(text), status);
    if (U_FAILURE(status))
        return text.toString();
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // "é" splits into "e" and U+0301, and only the "e" is kept. Spacing and enclosing marks
        // stay, as do letters without a decomposition, such as "ø".
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    // Puts back together what the decomposition split for other reasons, such as Hangul syllables.
    const icu::UnicodeString out = nfcN->normalize(kept, status);
    return U_SUCCESS(status) ? fromIcu(out) : fromIcu(kept);
}

QString replaceAll(const std::optional<IcuRegex>& regex, QStringView text, QStringView replacement)
{
    if (!regex)
        return text.toString();
    QString out;
    qsizetype last = 0;
    // Ranges refer to the original `text`, so pieces are cut from it and never from `out`;
    // inserted replacements are not searched again. This relies on matches that come in ascending
    // order without overlap.
    for (const IcuRegex::Match& m : regex->allMatches(text)) {
        out += text.mid(last, m.range.start - last);
        out += replacement;
        last = m.range.end;
    }
    out += text.mid(last);
    return out;
}

bool matches(const std::optional<IcuRegex>& regex, QStringView text)
{
    return regex && regex->contains(text);
}

} // namespace larkspan::ToolText

#include <unicode/datefmt.h>

namespace larkspan::ToolText {

QString localDateTime(const QDateTime& date, bool withSeconds)
{
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, withSeconds ? icu::DateFormat::kMedium : icu::DateFormat::kShort,
        icu::Locale::getDefault()));
    if (!formatter)
        return date.toLocalTime().toString(Qt::ISODate);
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, so the zone stored in `date` has no effect; the
    // formatter applies the default one.
    formatter->format(UDate(date.toMSecsSinceEpoch()), out);
    return fromIcu(out);
}

} // namespace larkspan::ToolText
