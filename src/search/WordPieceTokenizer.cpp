/*
 * Turns text into the ids of vocabulary pieces, framed by a start and an end marker. encode has
 * words clean, lower-case and split the text, passes each word to pieces, and stops when the
 * length limit is reached. pieces cuts a word greedily into the longest entries the vocabulary
 * has. Vocabulary lines and lookups go through the same canonicalKey, so differently composed
 * spellings of a token meet in one entry. The vocabulary is filled in the constructor, and the
 * const methods only read it.
 */
#include "search/WordPieceTokenizer.h"

#include "base/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace larkspan {

namespace {

// Counted in grapheme clusters, not in UTF-16 units; pieces gives a longer word the unknown id.
constexpr qsizetype kMaxWordCharacters = 100;

QString toQString(const icu::UnicodeString& s)
{
    return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(QStringView s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), int32_t(s.size()));
}

// Canonical key of a vocabulary text: its NFC form. Text below U+0300 is already in NFC.
QString canonicalKey(const QString& text)
{
    bool plain = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x300) {
            plain = false;
            break;
        }
    }
    if (plain)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return text;
    const icu::UnicodeString source = toIcu(text);
    if (nfc->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    status = U_ZERO_ERROR;
    const icu::UnicodeString normal = nfc->normalize(source, status);
    return U_SUCCESS(status) ? toQString(normal) : text;
}

bool isCjkIdeograph(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF)
           || (c >= 0x2A700 && c <= 0x2CEAF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

bool isPunctuation(char32_t c)
{
    // The whole ASCII ranges count, because Unicode classes characters such as "$", "+" and "^" as
    // symbols, which the switch below would not catch.
    if ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E))
        return true;
    switch (u_charType(UChar32(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION: return true;
    default: return false;
    }
}

bool isSeparator(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_WHITE_SPACE) || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

void appendScalar(QString& to, UChar32 c)
{
    if (U_IS_BMP(c)) {
        to.append(QChar(char16_t(c)));
    } else {
        to.append(QChar(char16_t(U16_LEAD(c))));
        to.append(QChar(char16_t(U16_TRAIL(c))));
    }
}

// UTF-16 offsets of the grapheme boundaries of `word`, starting with 0 and ending with its size.
std::vector<qsizetype> graphemeBoundaries(const QString& word)
{
    std::vector<qsizetype> bounds;
    bool ascii = true;
    for (QChar c : word) {
        // ASCII characters are one grapheme each except that CR and LF together form one, so a CR
        // sends the word to the ICU path.
        if (c.unicode() >= 0x80 || c.unicode() == u'\r') {
            ascii = false;
            break;
        }
    }
    bounds.reserve(size_t(word.size()) + 1);
    if (ascii) {
        for (qsizetype i = 0; i <= word.size(); ++i)
            bounds.push_back(i);
        return bounds;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without ICU's break data fall back to scalars.
        bounds.push_back(0);
        // Each scalar adds the offset at which it ends, which keeps the list in the same form as
        // the other paths: a leading 0, then ascending ends.
        TextUnits::forEachScalar(word, [&](char32_t, qsizetype off, qsizetype len) { bounds.push_back(off + len); });
        return bounds;
    }
    const icu::UnicodeString text = toIcu(word);
    it->setText(text);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next())
        bounds.push_back(p);
    if (bounds.empty() || bounds.front() != 0)
        bounds.insert(bounds.begin(), 0);
    return bounds;
}

} // namespace

WordPieceTokenizer::WordPieceTokenizer(const QStringList& lines)
{
    m_vocabulary.reserve(lines.size());
    int32_t n = 0;
    // A token's id is its line position, counted from 0. If two lines have the same key the later
    // id wins, and the counter still advances, so the ids of the following lines keep matching
    // their positions.
    for (const QString& line : lines)
        m_vocabulary.insert(canonicalKey(line), n++);
    m_unknown = m_vocabulary.value(QStringLiteral("[UNK]"), 100);
    m_start = m_vocabulary.value(QStringLiteral("[CLS]"), 101);
    m_end = m_vocabulary.value(QStringLiteral("[SEP]"), 102);
    // The markers are included because their fallback ids can lie beyond a short vocabulary; for
    // an empty list the result is 102.
    m_largestId = std::max({n - 1, m_unknown, m_start, m_end});
}

int32_t WordPieceTokenizer::idOf(const QString& token) const
{
    return m_vocabulary.value(canonicalKey(token), -1);
}

QStringList WordPieceTokenizer::words(QStringView text)
{
    // 1. Cleaning.
    icu::UnicodeString cleaned;
    TextUnits::forEachScalar(text, [&](char32_t c, qsizetype, qsizetype) {
        if (c == 0 || c == 0xFFFD)
            return;
        // Must come before the control check: these three are control characters too, and dropping
        // them would join "a\tb" into "ab".
        if (c == 0x09 || c == 0x0A || c == 0x0D) {
            cleaned.append(UChar(0x20));
            return;
        }
        const int8_t type = u_charType(UChar32(c));
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return;
        // Spaces on both sides make each ideograph a word of its own.
        if (isCjkIdeograph(c)) {
            cleaned.append(UChar(0x20)).append(UChar32(c)).append(UChar(0x20));
            return;
        }
        cleaned.append(UChar32(c));
    });

    // 2. Normalising: full lower case (root locale), NFD, without nonspacing marks.
    cleaned.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(cleaned, status) : cleaned;
    // If decomposition fails, splitting goes on with the cleaned, lower-cased text.
    if (U_FAILURE(status))
        decomposed = cleaned;

    // 3. Splitting.
    QStringList result;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty()) {
            result.append(current);
            current.clear();
        }
    };
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        // Decomposition has parted accents from their letters, so skipping the marks turns "Café"
        // into "cafe".
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        if (isSeparator(char32_t(c))) {
            flush();
        } else if (isPunctuation(char32_t(c))) {
            // Ends the word before the mark and emits the mark as its own word: "don't" gives
            // "don", "'" and "t".
            flush();
            QString mark;
            appendScalar(mark, c);
            result.append(mark);
        } else {
            appendScalar(current, c);
        }
    }
    flush();
    return result;
}

std::vector<int32_t> WordPieceTokenizer::pieces(const QString& word) const
{
    if (word.isEmpty())
        return {};
    const std::vector<qsizetype> bounds = graphemeBoundaries(word);
    const size_t length = bounds.size() - 1; // characters
    if (qsizetype(length) > kMaxWordCharacters)
        return {m_unknown};
    std::vector<int32_t> ids;
    size_t start = 0;
    QString candidate;
    while (start < length) {
        bool found = false;
        // Tries the longest rest first and shortens it by one grapheme. If the vocabulary has
        // "play" and "##ing" but no longer match, "playing" first matches at end 4, then "##ing"
        // covers 4 to 7. A match sets `start` to a larger value, so the outer loop ends.
        for (size_t end = length; end > start; --end) {
            const qsizetype from = bounds[start];
            const qsizetype to = bounds[end];
            candidate.clear();
            if (start > 0)
                candidate.append(QLatin1String("##"));
            candidate.append(QStringView(word).mid(from, to - from));
            const auto it = m_vocabulary.constFind(canonicalKey(candidate));
            if (it != m_vocabulary.constEnd()) {
                ids.push_back(it.value());
                start = end;
                found = true;
                break;
            }
        }
        // One part without a match makes the whole word unknown, and the ids gathered for it so
        // far are discarded.
        if (!found)
            return {m_unknown};
    }
    return ids;
}

std::vector<int32_t> WordPieceTokenizer::encode(QStringView text, qsizetype maxLength) const
{
    std::vector<int32_t> ids{m_start};
    bool full = false;
    for (const QString& word : words(text)) {
        for (int32_t id : pieces(word)) {
            // Keeps one place for the end marker: with a maxLength of 5, the start marker and
            // three pieces fit before it. The cut can fall inside a word. Both markers are present
            // even for empty text or a smaller limit, so the result has at least two ids.
            if (qsizetype(ids.size()) >= maxLength - 1) {
                full = true;
                break;
            }
            ids.push_back(id);
        }
        if (full)
            break;
    }
    ids.push_back(m_end);
    return ids;
}

} // namespace larkspan
