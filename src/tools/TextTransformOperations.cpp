// What each text transform produces, and the small readers it rests on.
#include "tools/TextTransform.h"

#include "tools/Calculator.h"
#include "tools/JsonFormat.h"
#include "tools/KeyboardLayoutFix.h"
#include "tools/TableConverter.h"
#include "tools/TextTransformPrivacy.h"
#include "tools/ToolText.h"
#include "tools/UnitConverter.h"

#include "base/TextUnits.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace larkspan {

namespace {

// The length is passed along because a view need not end in a null character. ICU copies the
// units, so the view may go away afterwards.
icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// getBuffer() gives no terminating null, so the length must go with it; QString makes its own
// copy.
QString fromIcu(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// The root locale keeps the result independent of the user's language: under Turkish rules an
// initial "i" would become a dotted capital.
QString titleCased(const QString& text)
{
    icu::UnicodeString s = toIcu(text);
    s.toTitle(nullptr, icu::Locale::getRoot()); // word boundaries; the rest of each word lower-cased
    return fromIcu(s);
}

// Judges a grapheme by its first scalar, so a letter followed by combining marks counts as a
// letter and is kept or dropped as a whole.
bool isAlphanumeric(const QString& character)
{
    const char32_t s = ToolText::firstScalar(character);
    return ToolText::isLetter(s) || ToolText::isNumber(s);
}

// Case folding goes further than lower-casing: "Straße" becomes "strasse". Separators in a row
// yield one hyphen because an empty run is never added, so "Hello, World 42!" gives
// "hello-world-42". Text without letters or digits gives an empty string, not nothing.
QString slugOf(const QString& text)
{
    icu::UnicodeString folded = toIcu(ToolText::withoutDiacritics(text));
    folded.foldCase();
    const QString lowered = ToolText::lower(fromIcu(folded));
    QStringList runs;
    QString run;
    for (const QString& ch : ToolText::graphemes(lowered)) {
        if (isAlphanumeric(ch)) {
            run += ch;
        } else if (!run.isEmpty()) {
            runs.append(run);
            run.clear();
        }
    }
    if (!run.isEmpty())
        runs.append(run);
    return runs.join(u'-');
}

// Letters, marks and numbers of every script stay readable; other characters are written as their
// UTF-8 bytes, apart from the four signs listed below. "a b&c" gives "a%20b%26c", and "€" gives
// "%E2%82%AC".
std::optional<QString> percentEncoded(const QString& text)
{
    QString out;
    bool ok = true;
    TextUnits::forEachScalar(text, [&](char32_t s, qsizetype offset, qsizetype) {
        // A lone surrogate has no UTF-8 form and makes the whole result nothing. Looking at the
        // original unit tells it from a genuine U+FFFD in the text, which is encoded like other
        // symbols.
        if (s == 0xFFFD && text[offset].isSurrogate()) {
            ok = false;
            return;
        }
        const bool keep = ToolText::isLetter(s) || ToolText::isMark(s) || ToolText::isNumber(s) || s == U'-'
                          || s == U'.' || s == U'_' || s == U'~';
        const QString ch = QString::fromUcs4(&s, 1);
        if (keep) {
            out += ch;
            return;
        }
        for (const char byte : ch.toUtf8())
            out += QStringLiteral("%%1").arg(uint(uchar(byte)), 2, 16, QChar(u'0')).toUpper();
    });
    if (!ok)
        return std::nullopt;
    return out;
}

// Nothing for malformed bytes, instead of text with replacement characters. Stateless makes a
// sequence cut off at the end an error too; otherwise the decoder would hold it back and wait for
// more input.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // The decoder does its work when its result is converted to the QString above, so the error
    // flag means something only from here on.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Decodes at byte level, since one character may be spread over several escapes: "%C3%A9" yields
// the bytes C3 and A9, which only together read as "é". A plus sign stays a plus sign. One broken
// escape, or bytes that are not UTF-8 such as "%FF", make the whole result nothing.
std::optional<QString> percentDecoded(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            out += bytes[i];
            continue;
        }
        // Both digits must lie inside the text: for "%41" the size is 3 and i + 2 is 2, which
        // passes, while "%4" stops here.
        if (i + 2 >= bytes.size())
            return std::nullopt;
        const int hi = TextUnits::hexValue(bytes[i + 1]);
        const int lo = TextUnits::hexValue(bytes[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return strictUtf8(out);
}

QStringList sortedLines(const QString& text)
{
    QStringList lines = ToolText::lines(text);
    UErrorCode status = U_ZERO_ERROR;
    // A C or POSIX environment leaves ICU with "en_US_POSIX", whose order is raw code order: the
    // root order sorts as people expect instead.
    const icu::Locale& current = icu::Locale::getDefault();
    const QByteArray language = QByteArray(current.getLanguage()).toLower();
    const bool posix = QByteArray(current.getVariant()) == "POSIX" || language == "c" || language == "posix";
    std::unique_ptr<icu::Collator> collator(
        icu::Collator::createInstance(posix ? icu::Locale::getRoot() : current, status));
    // Without a usable collator the lines are still sorted, by a plain comparison that ignores
    // case but does not read digit runs as numbers.
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        return lines;
    }
    // Like a file manager: case-insensitive, digit runs by value.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    // "file2" comes before "file10". Lines that differ only in case compare as equal, and the
    // stable sort leaves them in the order of the text.
    std::stable_sort(lines.begin(), lines.end(), [&](const QString& a, const QString& b) {
        // Each comparison starts with a fresh status, because ICU calls do nothing once they are
        // handed a failed one.
        UErrorCode s = U_ZERO_ERROR;
        return collator->compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                 reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), s)
               == UCOL_LESS;
    });
    return lines;
}

// The first of several equal lines stays, in its own spelling and place. Comparing in NFC makes a
// composed "é" equal to "e" with a combining accent; case and blanks still tell lines apart.
QStringList uniqueLinesOf(const QString& text)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& line : ToolText::lines(text)) {
        const QString key = ToolText::nfc(line);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(line);
    }
    return out;
}

QString singleLineOf(const QString& text)
{
    QStringList pieces;
    for (const QString& line : ToolText::nonEmptyLines(text)) {
        const QString piece = ToolText::trimmedBlanks(line);
        // A line of blanks trims to nothing and would otherwise leave two spaces in a row in the
        // joined text.
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces.join(u' ');
}

// Takes the first grapheme, not the first UTF-16 unit, so surrogate pairs and combining marks stay
// whole. The rest is lower-cased: "HTTP" becomes "Http".
QString capitalizedWord(const QString& word)
{
    const QStringList characters = ToolText::graphemes(word);
    if (characters.isEmpty())
        return word;
    return ToolText::upper(characters.first()) + ToolText::lower(QStringView(word).mid(characters.first().size()));
}

// The bytes of a Base64 or Base64url piece, padded as needed.
std::optional<QByteArray> base64Bytes(QString piece)
{
    // The URL alphabet is mapped to the standard one, so both forms go through one decoder.
    // Padding is then filled up to a multiple of four: "SGk" becomes "SGk=" and decodes to "Hi". A
    // length one over such a multiple gets three signs, which the decoder refuses.
    piece.replace(u'-', u'+');
    piece.replace(u'_', u'/');
    while (piece.size() % 4 != 0)
        piece += u'=';
    // Without the abort option Qt skips characters outside the alphabet, and damaged input would
    // still give bytes.
    const auto result = QByteArray::fromBase64Encoding(piece.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// One part of a token: ASCII Base64url, then UTF-8, then JSON, with nothing as soon as one step
// fails. The shape is wanted for the header only; the payload passes null.
std::optional<QString> decodedJSONPiece(const QString& piece, JsonFormat::Shape* shape)
{
    for (QChar c : piece)
        if (c.unicode() > 127)
            return std::nullopt;
    const auto bytes = base64Bytes(piece);
    if (!bytes)
        return std::nullopt;
    const auto text = strictUtf8(*bytes);
    if (!text)
        return std::nullopt;
    return JsonFormat::pretty(*text, shape);
}

// Converted to UTC first, because the Z is a quoted literal in the format and would be put after a
// local time just the same. 1700000000 seconds give "2023-11-14T22:13:20Z".
QString isoInternet(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

} // namespace

// Entries must be lower-case, since strippedLink lower-cases a parameter name before looking it
// up.
const QSet<QString>& TextTransform::trackingNames()
{
    static const QSet<QString> names = {
        u"fbclid"_s, u"gclid"_s, u"dclid"_s,  u"msclkid"_s, u"yclid"_s,   u"twclid"_s,  u"mc_cid"_s, u"mc_eid"_s,
        u"igshid"_s, u"igsh"_s,  u"_hsenc"_s, u"_hsmi"_s,   u"mkt_tok"_s, u"ref_src"_s, u"_ga"_s,    u"vero_id"_s,
    };
    return names;
}

std::optional<QUrl> TextTransform::webLink(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.isEmpty() || ToolText::containsWhiteSpace(trimmed))
        return std::nullopt;
    // Tested on the text, not on the parsed URL, because QUrl lower-cases the scheme and the
    // difference would be lost.
    if (!trimmed.startsWith(QStringLiteral("http:"))
        && !trimmed.startsWith(QStringLiteral("https:"))) // the scheme exactly, as written
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // The prefix alone does not make a web link: "http:/path" has a scheme and a path but no host.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// QUrl serves only as a validity check. The result is cut from the text itself, so everything that
// stays keeps its spelling, escapes and order. "?id=7&utm_source=x#top" becomes "?id=7#top".
std::optional<QString> TextTransform::strippedLink(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.isEmpty() || ToolText::containsWhiteSpace(trimmed))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const qsizetype colon = trimmed.indexOf(u':');
    if (colon <= 0 || !trimmed.startsWith(QStringLiteral("http")))
        return std::nullopt;
    const qsizetype hash = trimmed.indexOf(u'#');
    const qsizetype question = trimmed.indexOf(u'?');
    // A question mark after the hash belongs to the fragment, so there is no query to clean and
    // the trimmed link is returned as it is.
    if (question < 0 || (hash >= 0 && question > hash))
        return trimmed;
    const qsizetype queryEnd = hash >= 0 ? hash : trimmed.size();
    const QString query = trimmed.mid(question + 1, queryEnd - question - 1);
    QStringList kept;
    for (const QString& item : query.split(u'&')) {
        const QString rawName = item.section(u'=', 0, 0);
        // Only the name is decoded, and only for the comparison: "UTM%5Fsource" is recognised as
        // "utm_source", while a kept item goes back as written.
        const QString name = ToolText::lower(QUrl::fromPercentEncoding(rawName.toUtf8()));
        if (name.startsWith(QStringLiteral("utm_")) || trackingNames().contains(name))
            continue;
        kept.append(item);
    }
    QString result = trimmed.left(question);
    // When no parameter is left the question mark goes too: "?utm_source=x#top" becomes "#top".
    if (!kept.isEmpty())
        result += u'?' + kept.join(u'&');
    result += QStringView(trimmed).mid(queryEnd);
    return result;
}

// The length decides the unit: 10 digits are seconds, 13 are milliseconds, so 1700000000 and
// 1700000000000 name the same moment. Checking the length first also bounds the number, and
// neither the loop nor the later factor of 1000 can overflow 64 bits.
std::optional<QDateTime> TextTransform::timestampDate(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.size() != 10 && trimmed.size() != 13)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return std::nullopt; // other scripts' digits do not read as a number
        value = value * 10 + (c.unicode() - u'0');
    }
    const qint64 millis = trimmed.size() == 13 ? value : value * 1000;
    // Both bounds are inclusive and compared in milliseconds, whichever unit was read. 0900000000
    // has the right length but lies below the lower bound.
    if (millis < 978307200LL * 1000 || millis > 4102444800LL * 1000)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
}

// Only the first two pieces are decoded. The third is merely counted, so the result shows what the
// token says and tells nothing about whether its signature holds.
std::optional<QString> TextTransform::jwtJSON(const QString& text)
{
    const QStringList pieces = ToolText::trimmed(text).split(u'.');
    if (pieces.size() != 3)
        return std::nullopt;
    JsonFormat::Shape headerShape;
    const auto header = decodedJSONPiece(pieces[0], &headerShape);
    // Text with two dots is common, so the header must be a JSON object with an "alg" key before
    // the text counts as a token. The payload may be other JSON.
    if (!header || !headerShape.isObject || headerShape.keys.isEmpty()
        || !headerShape.keys.contains(QStringLiteral("alg")))
        return std::nullopt;
    const auto payload = decodedJSONPiece(pieces[1], nullptr);
    if (!payload)
        return std::nullopt;
    return QStringLiteral("Header\n") + *header + QStringLiteral("\n\nPayload\n") + *payload;
}

// Many ordinary words fit the Base64 alphabet, so the decoded bytes have to look like text as
// well. "password" passes the length and alphabet tests, but its first byte is A5, which cannot
// start a UTF-8 character, and the result is nothing.
std::optional<QString> TextTransform::base64Decoded(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.size() < 8)
        return std::nullopt;
    static const auto alphabet = IcuRegex::compile(QStringLiteral("^[A-Za-z0-9+/_-]+={0,2}$"));
    if (!ToolText::matches(alphabet, trimmed))
        return std::nullopt;
    const auto bytes = base64Bytes(trimmed);
    if (!bytes)
        return std::nullopt;
    const auto decoded = strictUtf8(*bytes);
    // An empty result must leave here, since the share of printable characters below divides by
    // the number of scalars.
    if (!decoded || decoded->isEmpty())
        return std::nullopt;
    qsizetype total = 0;
    qsizetype printable = 0;
    TextUnits::forEachScalar(*decoded, [&](char32_t s, qsizetype, qsizetype) {
        ++total;
        const int8_t type = u_charType(UChar32(s));
        // Line breaks such as "\n" are control characters by category and have to be let through
        // by name. A tab counts as not printable.
        if (ToolText::isLineBreak(s) || (type != U_CONTROL_CHAR && type != U_FORMAT_CHAR))
            ++printable;
    });
    // Of 20 scalars one may be unprintable (19 / 20 = 0.95 passes), but two may not (0.9).
    if (double(printable) / double(total) < 0.95)
        return std::nullopt;
    return decoded;
}

// Words end at characters that are neither letters nor numbers, and before an upper-case letter
// that directly follows a lower-case one. "parseHTTPRequest2" gives "parse" and "HTTPRequest2": a
// run of capitals is not divided. The camelCase and snakeCase transforms both build on this split.
QStringList TextTransform::words(const QString& text)
{
    QStringList out;
    QString current;
    bool previousLower = false;
    for (const QString& ch : ToolText::graphemes(text)) {
        const char32_t s = ToolText::firstScalar(ch);
        if (!ToolText::isLetter(s) && !ToolText::isNumber(s)) {
            if (!current.isEmpty())
                out.append(current);
            current.clear();
            previousLower = false;
            continue;
        }
        if (u_isUUppercase(UChar32(s)) && previousLower && !current.isEmpty()) {
            out.append(current);
            current.clear();
        }
        current += ch;
        previousLower = u_isULowercase(UChar32(s));
    }
    if (!current.isEmpty())
        out.append(current);
    return out;
}

// The counterpart of isApplicable: a change to what a case accepts has to be made in both, or
// share a reader. A result may equal the input, as when trimming text without outer blanks.
std::optional<QString> TextTransform::apply(const QString& text, const TextTransformContext& context) const
{
    switch (m_case) {
    case upper: return ToolText::upper(text);
    case lower: return ToolText::lower(text);
    case title: return titleCased(text);
    case trim: return ToolText::trimmed(text);
    case singleLine: return singleLineOf(text);
    case slug: return slugOf(text);
    case urlEncode: return percentEncoded(text);
    case prettyJSON: return JsonFormat::pretty(text);
    case stripTracking: return strippedLink(text);
    case quote: {
        QStringList lines = ToolText::lines(text);
        for (QString& line : lines)
            line.prepend(QStringLiteral("> "));
        return lines.join(u'\n');
    }
    case jsonString: return JsonFormat::escapedString(text);
    case markdownLink: {
        const auto link = webLink(text);
        if (!link)
            return std::nullopt;
        // The label comes from the parsed host, but the target is the trimmed text, so the link
        // keeps the spelling it was given.
        QString label = link->host();
        label.remove(QStringLiteral("www."));
        return u'[' + label + QStringLiteral("](") + ToolText::trimmed(text) + u')';
    }
    case camelCase: {
        const QStringList w = words(text);
        if (w.isEmpty())
            return std::nullopt;
        QString out = ToolText::lower(w.first());
        for (qsizetype i = 1; i < w.size(); ++i)
            out += capitalizedWord(w[i]);
        return out;
    }
    case snakeCase: {
        const QStringList w = words(text);
        if (w.isEmpty())
            return std::nullopt;
        QStringList lowered;
        for (const QString& word : w)
            lowered.append(ToolText::lower(word));
        return lowered.join(u'_');
    }
    case sortLines: return sortedLines(text).join(u'\n');
    case uniqueLines: return uniqueLinesOf(text).join(u'\n');
    case plainText: return text;
    case base64Encode: return QString::fromLatin1(text.toUtf8().toBase64());
    case base64Decode: return base64Decoded(text);
    case urlDecode: return percentDecoded(text);
    // The hash covers the UTF-8 bytes of the untrimmed text, so a line break at the end changes
    // it.
    case sha256:
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
    case timestamp: {
        const auto date = timestampDate(text);
        if (!date)
            return std::nullopt;
        return ToolText::localDateTime(*date, true) + QStringLiteral(" (") + isoInternet(*date) + u')';
    }
    case jwt: return jwtJSON(text);
    case calculate: return Calculator::evaluate(text);
    case convertUnits: return UnitConverter::convert(text);
    // The format found by parse is not looked at here or in the next two cases: a table already in
    // the target format is written anew, though isApplicable does not offer that.
    case tableToCSV: {
        const auto table = TableConverter::parse(text);
        if (!table)
            return std::nullopt;
        return TableConverter::csv(table->rows);
    }
    case tableToMarkdown: {
        const auto table = TableConverter::parse(text);
        if (!table)
            return std::nullopt;
        return TableConverter::markdown(table->rows);
    }
    case tableToHTML: {
        const auto table = TableConverter::parse(text);
        if (!table)
            return std::nullopt;
        return TableConverter::html(table->rows);
    }
    case fixKeyboardGreek:
    case fixKeyboardRussian:
    case fixKeyboardHebrew: {
        if (!context.keyboards)
            return std::nullopt;
        const KeyboardLayout& layout = m_case == fixKeyboardGreek     ? KeyboardLayout::greek()
                                       : m_case == fixKeyboardRussian ? KeyboardLayout::russian()
                                                                      : KeyboardLayout::hebrew();
        return KeyboardLayoutFix::fix(text, layout, context.keyboards->languages());
    }
    // The map is required, as masking records its placeholders there. The name recogniser may be
    // null, and then names do not count.
    case maskPrivate:
        if (!context.placeholders)
            return std::nullopt;
        return TextTransformPrivacy::masked(text, *context.placeholders, context.names.get());
    // Nothing, instead of an unchanged copy, when there is no hidden character to remove;
    // isApplicable uses the same count.
    case stripInvisible:
        if (TextTransformPrivacy::invisibleCount(text) == 0)
            return std::nullopt;
        return TextTransformPrivacy::withoutInvisible(text);
    }
    return std::nullopt;
}

} // namespace larkspan
