/*
 * Tests a text against an ordered table of secret patterns, then as a card number, and answers
 * with the reason string of the first hit or nothing. Both steps sit in detectInPrefix(), which
 * looks at a bounded prefix only. detect() follows it with a bare-code rule that depends on the
 * source application, and detectInPictureText() with a card test on every line. The regexes and
 * tables are function-local statics, built on first use and read-only afterwards, so calls share
 * no changing state and need no set-up.
 */
#include "privacy/SensitiveDetector.h"

#include "base/TextUnits.h"

#include <unicode/uchar.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace larkspan::SensitiveDetector {

namespace {

// SensitiveFinder::scan compares these two reasons as literal text to choose the finding kind, so
// a changed wording here must be changed there and in the pattern table too.
const QString cardReason = QStringLiteral("Card number");
const QString codeReason = QStringLiteral("One-time code");

bool isWhiteSpaceOrNewline(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE);
}

// Returns a view into the caller's buffer, so it lives no longer than that text. Surrogate pairs
// are read as one scalar from both ends. For a text of white space alone the first loop reaches
// the end, the second does not run, and the view is empty.
QStringView trimmedOfWhiteSpace(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end) {
        char32_t scalar = text[start].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(scalar) && start + 1 < end && text[start + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[start], text[start + 1]);
            width = 2;
        }
        if (!isWhiteSpaceOrNewline(scalar))
            break;
        start += width;
    }
    while (end > start) {
        char32_t scalar = text[end - 1].unicode();
        qsizetype width = 1;
        if (QChar::isLowSurrogate(scalar) && end - 2 >= start && text[end - 2].isHighSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[end - 2], text[end - 1]);
            width = 2;
        }
        if (!isWhiteSpaceOrNewline(scalar))
            break;
        end -= width;
    }
    return text.sliced(start, end - start);
}

// Whether the text holds a character that "\\d" matches (a Unicode decimal digit).
bool containsDecimalDigit(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            if (unit >= u'0' && unit <= u'9')
                return true;
            continue;
        }
        // Digits outside the basic plane take two code units, so a pair is joined and its second
        // half skipped; an unpaired surrogate is looked up as it stands and is no digit.
        UChar32 scalar = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < n && text[i + 1].isLowSurrogate())
            scalar = UChar32(QChar::surrogateToUcs4(unit, text[++i].unicode()));
        if (u_isdigit(scalar))
            return true;
    }
    return false;
}

QStringView examinedPrefix(QStringView text)
{
    // A cluster has at least one code unit, so a short text is examined whole.
    if (text.size() <= examinedCharacters)
        return text;
    return text.left(TextUnits::graphemeBoundary(text, examinedCharacters));
}

} // namespace

const QList<PatternRow>& patterns()
{
    static const QList<PatternRow> table = [] {
        struct Row {
            const char16_t* reason;
            const char16_t* pattern;
            QStringList mustContainOneOf;
        };
        // The order decides the reason: "password=" followed by a GitHub token is reported as the
        // token, because that row comes before the password row. The literals are compared
        // case-sensitively, so the rows that ignore case can't list their keywords; they rely on
        // ":" or "=", or on the digit test. A literal that some match lacks would silently hide
        // that match.
        const Row rows[] = {
            {u"Private key", u"-----BEGIN [A-Z ]*PRIVATE KEY-----", {u"-----BEGIN "_s}},
            {u"AWS access key", u"\\bAKIA[0-9A-Z]{16}\\b", {u"AKIA"_s}},
            {u"GitHub token", u"\\bgh[pousr]_[A-Za-z0-9]{36,}\\b", {u"gh"_s}},
            {u"Slack token", u"\\bxox[abpr]-[A-Za-z0-9-]{10,}\\b", {u"xox"_s}},
            {u"Stripe key", u"\\b(?:sk|rk)_live_[A-Za-z0-9]{16,}\\b", {u"_live_"_s}},
            {u"API key", u"\\bsk-[A-Za-z0-9_-]{20,}\\b", {u"sk-"_s}},
            {u"Google API key", u"\\bAIza[0-9A-Za-z_-]{35}\\b", {u"AIza"_s}},
            {u"JSON web token", u"\\beyJ[A-Za-z0-9_-]{8,}\\.eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}", {u".eyJ"_s}},
            {u"One-time code", u"(?i)\\b(?:code|otp|passcode)\\b[^\\d\\n]{0,30}\\b\\d{4,8}\\b", {}},
            {u"One-time code", u"(?i)\\b\\d{4,8}\\b[^\\d\\n]{0,30}\\b(?:code|otp|passcode)\\b", {}},
            {u"Password",
             u"(?i)\\b(password|passwd|pwd|secret|api[_-]?key|access[_-]?token|auth[_-]?token)\\b\\s*[:=]\\s*\\S{8,}",
             {u":"_s, u"="_s}},
        };
        QList<PatternRow> built;
        for (const Row& row : rows) {
            // A pattern that fails to compile is left out, and the other rows keep working.
            if (auto regex = IcuRegex::compile(QStringView(row.pattern)))
                built.append({QString::fromUtf16(row.reason), *regex, row.mustContainOneOf});
        }
        return built;
    }();
    return table;
}

const AppIdentitySet& codeSourceApps()
{
    static const AppIdentitySet apps{
        // Messages and Mail on the other system.
        u"com.apple.MobileSMS", u"com.apple.mail",
        // Mail clients: desktop-entry ids, then lower-cased WM_CLASS classes.
        u"thunderbird", u"org.mozilla.Thunderbird", u"net.thunderbird.Thunderbird", u"org.gnome.Evolution",
        u"evolution", u"org.gnome.Geary", u"geary", u"org.kde.kmail2", u"kmail", u"claws-mail", u"mailspring",
        u"betterbird", u"eu.betterbird.Betterbird",
        // Messengers that deliver text messages and login codes.
        u"org.kde.kdeconnect.sms", u"kdeconnect.sms", u"sm.puri.Chatty", u"chatty", u"org.telegram.desktop",
        u"telegramdesktop", u"telegram-desktop", u"signal-desktop", u"org.signal.Signal", u"signal",
        u"whatsapp-for-linux", u"com.github.eneshecan.WhatsAppForLinux"};
    return apps;
}

bool isCardNumber(QStringView text)
{
    // Checks the characters and the overall length, separators included. The digits are counted
    // again below, since "1234-5678-9012" has 14 characters but only 12 digits.
    static const std::optional<IcuRegex> shape = IcuRegex::compile(u"^[\\d -]{13,23}$");
    const QStringView trimmed = trimmedOfWhiteSpace(text);
    // 23 characters are at most 46 code units; anything longer is no card, whatever it holds.
    if (trimmed.size() < 13 || trimmed.size() > 46 || !shape || !shape->contains(trimmed))
        return false;
    int digits[24];
    int count = 0;
    bool tooMany = false;
    TextUnits::forEachScalar(trimmed, [&](char32_t scalar, qsizetype, qsizetype) {
        // Gives -1 for blanks and hyphens, which are skipped, and the numeric value for decimal
        // digits of any script, matching what "\\d" accepts.
        const int32_t value = u_charDigitValue(UChar32(scalar));
        if (value < 0)
            return;
        if (count < 24)
            digits[count] = value;
        else
            tooMany = true;
        ++count;
    });
    if (tooMany || count < 13 || count > 19)
        return false;
    // Luhn sum from the right: every second digit is doubled, and 9 is taken off a two-digit
    // result, so 8 gives 16 and then 7. For "4111 1111 1111 1111" the plain digits add 8, the
    // doubled ones 14 and the doubled 4 another 8; 30 is a multiple of 10, so it passes.
    int sum = 0;
    for (int position = 0; position < count; ++position) {
        int digit = digits[count - 1 - position];
        if (position % 2 == 1)
            digit = digit > 4 ? digit * 2 - 9 : digit * 2;
        sum += digit;
    }
    return sum % 10 == 0;
}

std::optional<QString> detectInPrefix(QStringView text)
{
    const QStringView prefix = examinedPrefix(text);
    // Filled by the first row without literals and reused by the next, so the prefix is scanned
    // for digits once at most.
    std::optional<bool> hasDigit;
    for (const PatternRow& row : patterns()) {
        bool possible = false;
        if (row.mustContainOneOf.isEmpty()) {
            if (!hasDigit)
                hasDigit = containsDecimalDigit(prefix);
            possible = *hasDigit;
        } else {
            possible = std::any_of(row.mustContainOneOf.cbegin(), row.mustContainOneOf.cend(),
                                   [&](const QString& literal) { return prefix.contains(literal); });
        }
        if (possible && row.expression.contains(prefix))
            return row.reason;
    }
    // Succeeds only when the whole prefix is a card number; one inside other text is left to
    // callers that pass in smaller pieces.
    if (isCardNumber(prefix))
        return cardReason;
    return std::nullopt;
}

std::optional<QString> detect(QStringView text, const std::optional<QString>& sourceApp)
{
    if (auto reason = detectInPrefix(text))
        return reason;
    return oneTimeCode(text, sourceApp);
}

std::optional<QString> oneTimeCode(QStringView text, const std::optional<QString>& sourceApp)
{
    if (!codeSourceApps().contains(sourceApp))
        return std::nullopt;
    const QStringView trimmed = trimmedOfWhiteSpace(text);
    // Eight digits of two code units each make 16, so a longer text can't match and skips the
    // regex.
    if (trimmed.size() < 4 || trimmed.size() > 16)
        return std::nullopt;
    // The anchors demand that nothing else remains after trimming: "482913" is a code, "482 913"
    // is not.
    static const std::optional<IcuRegex> bareCode = IcuRegex::compile(u"^\\d{4,8}$");
    if (bareCode && bareCode->contains(trimmed))
        return codeReason;
    return std::nullopt;
}

QList<TextRange> lineRanges(QStringView text)
{
    // Ranges are half-open code-unit offsets into the text. "a\r\nb" gives {0,1} and {3,4}, as CR
    // LF counts as one break. An empty text gives one empty range, and a final break leaves an
    // empty last line.
    QList<TextRange> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const bool isBreak =
            c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
        if (!isBreak)
            continue;
        lines.append({start, i});
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    lines.append({start, n});
    return lines;
}

std::optional<QString> detectInPictureText(QStringView text)
{
    if (auto reason = detectInPrefix(text))
        return reason;
    // The test above sees the text as a whole, so a card number between other lines fails its
    // shape check; here each line is tried alone. This loop covers the full text, beyond the
    // examined prefix as well.
    for (const TextRange& line : lineRanges(text)) {
        if (!line.isEmpty() && isCardNumber(text.sliced(line.start, line.length())))
            return cardReason;
    }
    return std::nullopt;
}

} // namespace larkspan::SensitiveDetector
