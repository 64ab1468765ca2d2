#include "store/HistoryFile.h"

#include "base/StringHash.h"
#include "base/TextUnits.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace larkspan {

namespace {

// The entry's keys, in field order; a bit each in the set of keys an object has shown (and one
// more, 32 places up, for a key whose value was null).
enum Field : quint8 {
    fId,
    fText,
    fDate,
    fPinned,
    fSourceApp,
    fSourceBundleID,
    fImageHash,
    fFileURLs,
    fSensitiveReason,
    fExpiresAt,
    fCollection,
    fRichFile,
    fNote,
    fFromOtherDevice,
    fImageText,
    fImageLabels,
    fReadFailure,
    fUnknown,
};

// The field a key names, told apart by the key's size first: one or two comparisons of a few bytes.
Field fieldNamed(const char* key, qsizetype size)
{
    const auto is = [key](std::string_view name) { return std::memcmp(key, name.data(), name.size()) == 0; };
    switch (size) {
    case 2: return is("id") ? fId : fUnknown;
    case 4: return is("text") ? fText : is("date") ? fDate : is("note") ? fNote : fUnknown;
    case 6: return is("pinned") ? fPinned : fUnknown;
    case 8: return is("fileURLs") ? fFileURLs : is("richFile") ? fRichFile : fUnknown;
    case 9:
        return is("sourceApp")   ? fSourceApp
               : is("imageHash") ? fImageHash
               : is("expiresAt") ? fExpiresAt
               : is("imageText") ? fImageText
                                 : fUnknown;
    case 10: return is("collection") ? fCollection : fUnknown;
    case 11: return is("imageLabels") ? fImageLabels : is("readFailure") ? fReadFailure : fUnknown;
    case 14: return is("sourceBundleID") ? fSourceBundleID : fUnknown;
    case 15: return is("sensitiveReason") ? fSensitiveReason : is("fromOtherDevice") ? fFromOtherDevice : fUnknown;
    default: return fUnknown;
    }
}

// Thrown inside the direct reader when the bytes leave the forms it takes; caught at its top.
struct NotTaken { };

// One pass over the bytes, straight into entries. Every check here is at least as strict as the
// general reader's: what passes reads exactly as the general reader would read it.
class DirectReader {
public:
    explicit DirectReader(QByteArrayView json) : m_p(json.data()), m_end(json.data() + json.size()) { }

    // The array; with `opens` false the bytes after its "[", with `closes` false those before its
    // "]": read as they would be with the brackets they lack put around them. The entries go to
    // `sink` in order (sink.reserve(a likely count), sink.append(entry)).
    template <class Sink> void read(Sink& sink, bool opens = true, bool closes = true)
    {
        if (opens) {
            // A byte-order mark is skipped by the general reader; rare enough to leave to it.
            if (m_p < m_end && static_cast<unsigned char>(*m_p) == 0xEF)
                throw NotTaken{};
            skipSpace();
            expect('[');
        }
        // The array's end: the bytes' end stands for it when they lack it, and then a "]" of their
        // own would leave bytes (the one put after them) after the array.
        const auto closing = [&] {
            if (!closes && m_p == m_end)
                return true;
            if (peek() != ']')
                return false;
            if (!closes)
                throw NotTaken{};
            ++m_p;
            return true;
        };
        skipSpace();
        if (!closing()) {
            // About 400 bytes of JSON per entry: the list is sized once.
            sink.reserve(qsizetype((m_end - m_p) / 300) + 1);
            for (;;) {
                expect('{');
                sink.append(readEntry());
                skipSpace();
                if (closing())
                    break;
                if (next() != ',')
                    throw NotTaken{};
                skipSpace();
            }
        }
        skipSpace();
        if (m_p != m_end)
            throw NotTaken{};
    }

    // The UTF-8 size of the texts read, as TextUnits::utf8Size counts them.
    qint64 textUtf8Bytes() const { return m_textUtf8Bytes; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    char peek() const
    {
        if (m_p >= m_end)
            throw NotTaken{};
        return *m_p;
    }
    char next()
    {
        const char c = peek();
        ++m_p;
        return c;
    }
    void expect(char c)
    {
        if (next() != c)
            throw NotTaken{};
    }
    bool literal(const char* word)
    {
        const qsizetype n = qsizetype(std::strlen(word));
        if (m_end - m_p < n || std::memcmp(m_p, word, size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }
    // null
    bool readNull()
    {
        if (peek() != 'n')
            return false;
        if (!literal("null"))
            throw NotTaken{};
        return true;
    }

    ClipItem readEntry()
    {
        ClipItem item{QUuid()};
        quint64 seen = 0;
        skipSpace();
        if (peek() == '}')
            throw NotTaken{}; // no "id": the general reader reports it
        for (;;) {
            expect('"');
            // A key is plain ASCII up to its closing quote.
            const char* key = m_p;
            m_p = skipPlainAscii(m_p, m_end);
            if (m_p >= m_end || *m_p != '"')
                throw NotTaken{};
            const Field field = fieldNamed(key, m_p - key);
            ++m_p;
            // Unknown keys and repeated keys are read by the general reader (it keeps the last).
            if (field == fUnknown || (seen & ((1ull << field) | (1ull << (field + 32)))))
                throw NotTaken{};
            skipSpace();
            expect(':');
            skipSpace();
            if (readValue(item, field))
                seen |= 1ull << field;
            else
                seen |= 1ull << (field + 32); // present but null
            skipSpace();
            const char c = next();
            if (c == '}')
                break;
            if (c != ',')
                throw NotTaken{};
            skipSpace();
        }
        // "id", "text" and "date" present and not null; the general reader fails such an entry.
        constexpr quint64 required = (1ull << fId) | (1ull << fText) | (1ull << fDate);
        if ((seen & required) != required)
            throw NotTaken{};
        // Entries whose only rare fields are names (most name their source application) share one
        // block for them with the entries read before them that hold the same names.
        constexpr quint64 names =
            (1ull << fSourceApp) | (1ull << fSourceBundleID) | (1ull << fSensitiveReason) | (1ull << fCollection);
        constexpr quint64 otherRare =
            ((1ull << fUnknown) - 1) & ~names & ~required & ~(1ull << fPinned) & ~(1ull << fFromOtherDevice);
        if (seen & names)
            setNames(item, !(seen & otherRare));
        return item;
    }

    // An entry's names (source application and its id, sensitive reason, collection) as read: held
    // apart until the entry's end so that entries with the same names and no other rare field take
    // the block of the first of them instead of building one of their own.
    // Each points at the reader's own copy (see readShared()), null for a name not given: taking
    // a name costs no reference count until an entry keeps it.
    struct Names {
        const SharedOptional<QString>* names[4] = {};
    };
    // The blocks readShared() made for a set of names: equal blocks, equal names.
    struct NameSet {
        const void* names[4];
        bool operator==(const NameSet& other) const noexcept
        {
            return std::equal(std::begin(names), std::end(names), std::begin(other.names));
        }
        friend size_t qHash(const NameSet& set, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, set.names[0], set.names[1], set.names[2], set.names[3]);
        }
    };

    void setNames(ClipItem& item, bool alone)
    {
        const Names names = std::exchange(m_names, Names());
        if (alone) {
            NameSet set;
            for (int i = 0; i < 4; ++i)
                set.names[i] = names.names[i] ? &**names.names[i] : nullptr;
            const auto it = m_nameSets.constFind(set);
            if (it != m_nameSets.constEnd()) {
                item.setRareFieldsFrom(*it);
                return;
            }
            giveNames(item, names);
            if (m_nameSets.size() < 4096)
                m_nameSets.insert(set, item);
            return;
        }
        giveNames(item, names);
    }
    static void giveNames(ClipItem& item, const Names& names)
    {
        const auto name = [&](int i) { return names.names[i] ? *names.names[i] : SharedOptional<QString>(); };
        item.setSourceApp(name(0));
        item.setSourceBundleID(name(1));
        item.setSensitiveReason(name(2));
        item.setCollection(name(3));
    }

    // False when the value was null (the field stays absent).
    bool readValue(ClipItem& item, Field field)
    {
        if (readNull())
            return false;
        switch (field) {
        case fId: item.id = readId(); break;
        case fText: item.text = readText(&m_textUtf8Bytes); break;
        case fDate: item.date = ClipJson::fromReferenceSeconds(readNumber()); break;
        case fPinned: item.pinned = readBool(); break;
        case fSourceApp: m_names.names[0] = readShared(0); break;
        case fSourceBundleID: m_names.names[1] = readShared(1); break;
        case fImageHash: item.setImageHash(readString()); break;
        case fFileURLs: item.setFileURLs(readStrings()); break;
        case fSensitiveReason: m_names.names[2] = readShared(2); break;
        case fExpiresAt: item.setExpiresAt(ClipJson::fromReferenceSeconds(readNumber())); break;
        case fCollection: m_names.names[3] = readShared(3); break;
        case fRichFile: item.setRichFile(readString()); break;
        case fNote: item.setNote(readString()); break;
        case fFromOtherDevice: item.fromOtherDevice = readBool(); break;
        case fImageText: item.setImageText(readString()); break;
        case fImageLabels: item.setImageLabels(readStrings()); break;
        case fReadFailure: item.setReadFailure(readString()); break;
        case fUnknown: throw NotTaken{};
        }
        return true;
    }

    bool readBool()
    {
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        throw NotTaken{};
    }

    // A number in the strict JSON grammar; the general reader also takes a few looser spellings.
    double readNumber()
    {
        const char* start = m_p;
        const bool negative = m_p < m_end && *m_p == '-';
        if (negative)
            ++m_p;
        // The digits of the integer and fraction parts as one integer, while it fits.
        std::uint64_t digits = 0;
        int count = 0;
        int fraction = 0;
        const auto take = [&] {
            if (count < 19)
                digits = digits * 10 + std::uint64_t(*m_p - '0');
            ++count;
            ++m_p;
        };
        if (m_p < m_end && *m_p == '0') {
            take();
        } else {
            if (m_p >= m_end || *m_p < '1' || *m_p > '9')
                throw NotTaken{};
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                take();
        }
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (m_p >= m_end || *m_p < '0' || *m_p > '9')
                throw NotTaken{};
            const int before = count;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                take();
            fraction = count - before;
        }
        bool exponent = false;
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            exponent = true;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || *m_p < '0' || *m_p > '9')
                throw NotTaken{};
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
        }
        // Long spellings, and values at the edges of the double range (where readers differ on
        // what counts as out of range), are the general reader's.
        if (m_p - start > 40)
            throw NotTaken{};
        // The dates' spelling: a digit string a double holds exactly over a power of ten a double
        // holds exactly. One division of exact values rounds once, to the nearest double, as
        // std::from_chars rounds the decimal value: the same double.
        static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        if (!exponent && count <= 19 && digits <= (std::uint64_t(1) << 53)) {
            const double value = double(digits) / powersOfTen[fraction];
            return negative ? -value : value;
        }
        double value = 0;
        const auto result = std::from_chars(start, m_p, value);
        if (result.ec != std::errc() || result.ptr != m_p || !std::isfinite(value)
            || (value != 0 && std::fabs(value) < 1e-300))
            throw NotTaken{};
        return value;
    }

    // The canonical 36-character form, as the general reader takes it.
    QUuid readId()
    {
        expect('"');
        // Most ids are written in the canonical form: read in place, without a scan first.
        if (m_end - m_p > 36 && m_p[36] == '"') {
            if (const std::optional<QUuid> id = canonicalId(m_p)) {
                m_p += 37;
                return *id;
            }
        }
        const char* start = m_p;
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '\\' || c < 0x20 || c >= 0x80)
                throw NotTaken{};
            ++m_p;
        }
        const qsizetype size = m_p - start;
        expect('"');
        if (size != 36)
            throw NotTaken{};
        if (const std::optional<QUuid> id = canonicalId(start))
            return *id;
        // Anything but hexadecimal digits and dashes in their places: as QUuid reads it.
        const QLatin1StringView text(start, size);
        const QUuid id = QUuid::fromString(text);
        if (id.isNull() && text != QLatin1StringView("00000000-0000-0000-0000-000000000000"))
            throw NotTaken{};
        return id;
    }

    // The 36 characters at `p` as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hexadecimal digits of
    // either case, read as QUuid::fromString reads them; none for any other spelling.
    static std::optional<QUuid> canonicalId(const char* p)
    {
        // The value of each hexadecimal digit, 0xFF for any other byte.
        static constexpr auto digits = [] {
            std::array<quint8, 256> table{};
            for (int c = 0; c < 256; ++c)
                table[size_t(c)] = c >= '0' && c <= '9'   ? quint8(c - '0')
                                   : c >= 'a' && c <= 'f' ? quint8(c - 'a' + 10)
                                   : c >= 'A' && c <= 'F' ? quint8(c - 'A' + 10)
                                                          : quint8(0xFF);
            return table;
        }();
        // Where each byte's two digits start.
        static constexpr quint8 starts[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
        if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-')
            return std::nullopt;
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        quint8 bytes[16];
        unsigned bad = 0;
        for (int i = 0; i < 16; ++i) {
            const quint8 high = digits[u[starts[i]]];
            const quint8 low = digits[u[starts[i] + 1]];
            bad |= high | low;
            bytes[i] = quint8(high << 4 | low);
        }
        if (bad & 0xF0)
            return std::nullopt;
        return QUuid(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3],
                     quint16(bytes[4] << 8 | bytes[5]), quint16(bytes[6] << 8 | bytes[7]), bytes[8], bytes[9],
                     bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    }

    // A string, spelled without escapes or with the standard ones. Raw bytes are well-formed
    // UTF-8 without control characters and non-characters. The size of its UTF-8 form is added
    // to `*utf8` when given: for a string without escapes, its raw bytes.
    QString readString(qint64* utf8 = nullptr)
    {
        const char* start;
        qsizetype size;
        bool ascii;
        if (scanPlain(start, size, ascii)) {
            if (utf8)
                *utf8 += size;
            return ascii ? QString::fromLatin1(start, size) : fromUtf8(start, size);
        }
        return readEscaped(utf8);
    }

    // An entry's text: an ASCII one goes from the file's bytes to its compact form directly.
    CompactText readText(qint64* utf8)
    {
        const char* start;
        qsizetype size;
        bool ascii;
        if (scanPlain(start, size, ascii)) {
            *utf8 += size;
            return ascii ? CompactText(QLatin1StringView(start, size)) : CompactText(fromUtf8(start, size));
        }
        return CompactText(readEscaped(utf8));
    }

    // Strings that repeat across entries (application names, collections, reasons) share one
    // copy, and the entries one block holding it.
    // The value is held by the reader: in its table of names, or, for a name spelled with escapes
    // or beyond the table's bound, in the place of the entry's name `slot`.
    const SharedOptional<QString>* readShared(int slot)
    {
        const char* start;
        qsizetype size;
        bool ascii;
        if (!scanPlain(start, size, ascii)) {
            // A block of its own (never the last one's, reused): its address tells it apart.
            m_ownNames[slot] = SharedOptional<QString>(readEscaped());
            return &m_ownNames[slot];
        }
        const auto it = m_shared.constFind(BytesKey{QByteArray::fromRawData(start, size)});
        if (it != m_shared.constEnd())
            return *it;
        SharedOptional<QString> value(ascii ? QString::fromLatin1(start, size) : fromUtf8(start, size));
        if (m_shared.size() >= 4096) {
            m_ownNames[slot] = std::move(value);
            return &m_ownNames[slot];
        }
        const SharedOptional<QString>* kept = &m_sharedValues.emplace_back(std::move(value));
        m_shared.insert(BytesKey{QByteArray(start, size)}, kept);
        return kept;
    }

    QStringList readStrings()
    {
        expect('[');
        QStringList list;
        skipSpace();
        if (peek() == ']') {
            ++m_p;
            return list;
        }
        for (;;) {
            if (peek() != '"')
                throw NotTaken{}; // null or another type in the list: the general reader fails it
            list.append(readString());
            skipSpace();
            const char c = next();
            if (c == ']')
                return list;
            if (c != ',')
                throw NotTaken{};
            skipSpace();
        }
    }

    // Scans a string without escapes; false (at the opening quote again) when it has one.
    bool scanPlain(const char*& start, qsizetype& size, bool& ascii)
    {
        expect('"');
        start = m_p;
        ascii = true;
        const char* p = m_p;
        for (;;) {
            // Plain ASCII runs first, the bulk of most texts.
            p = skipPlainAscii(p, m_end);
            if (p >= m_end)
                throw NotTaken{};
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                size = p - start;
                m_p = p + 1;
                return true;
            }
            if (c == '\\') {
                m_p = start - 1;
                return false;
            }
            if (c < 0x20)
                throw NotTaken{};
            ascii = false;
            p = skipUtf8(p);
        }
    }

    // The first byte from `p` on that ends a plain ASCII run (a quote, a backslash, a control
    // character or a byte of a multi-byte sequence), or `end`. Sixteen bytes at a time where SSE2
    // is there (every x86-64 processor).
    static const char* skipPlainAscii(const char* p, const char* end)
    {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        // Compared as signed bytes, those from 0x80 on are negative: "below a space" takes them
        // with the control characters.
        const auto stops = [&](const char* at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                _mm_cmplt_epi8(bytes, space));
        };
        // Keys and names end in their first block; texts run on for hundreds of bytes, two blocks
        // a step with one test for both.
        if (end - p >= 16) {
            if (const int mask = _mm_movemask_epi8(stops(p)))
                return p + __builtin_ctz(unsigned(mask));
            p += 16;
        }
        while (end - p >= 32) {
            const __m128i first = stops(p);
            const __m128i second = stops(p + 16);
            if (_mm_movemask_epi8(_mm_or_si128(first, second))) {
                const unsigned mask = unsigned(_mm_movemask_epi8(first)) | unsigned(_mm_movemask_epi8(second)) << 16;
                return p + __builtin_ctz(mask);
            }
            p += 32;
        }
        if (end - p >= 16) {
            if (const int mask = _mm_movemask_epi8(stops(p)))
                return p + __builtin_ctz(unsigned(mask));
            p += 16;
        }
#endif
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80)
                break;
            ++p;
        }
        return p;
    }

    // One well-formed UTF-8 sequence that is not a non-character; the next byte after it.
    const char* skipUtf8(const char* p) const
    {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        const auto* end = reinterpret_cast<const unsigned char*>(m_end);
        const unsigned char b = u[0];
        auto cont = [&](qsizetype i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            if (u + i >= end || u[i] < lo || u[i] > hi)
                throw NotTaken{};
        };
        char32_t code = 0;
        int length = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            cont(1);
            return p + 2;
        } else if (b == 0xE0) {
            cont(1, 0xA0), cont(2), length = 3;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            cont(1), cont(2), length = 3;
        } else if (b == 0xED) {
            cont(1, 0x80, 0x9F), cont(2), length = 3;
        } else if (b == 0xF0) {
            cont(1, 0x90), cont(2), cont(3), length = 4;
        } else if (b >= 0xF1 && b <= 0xF3) {
            cont(1), cont(2), cont(3), length = 4;
        } else if (b == 0xF4) {
            cont(1, 0x80, 0x8F), cont(2), cont(3), length = 4;
        } else {
            throw NotTaken{};
        }
        if (length == 3)
            code = char32_t(b & 0x0F) << 12 | char32_t(u[1] & 0x3F) << 6 | char32_t(u[2] & 0x3F);
        else
            code = char32_t(b & 0x07) << 18 | char32_t(u[1] & 0x3F) << 12 | char32_t(u[2] & 0x3F) << 6
                   | char32_t(u[3] & 0x3F);
        // Non-characters: readers disagree on them, so they are the general reader's.
        if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
            throw NotTaken{};
        return p + length;
    }

    // QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; the general reader keeps
    // it inside a string. Such strings are left to the general reader.
    static QString fromUtf8(const char* start, qsizetype size)
    {
        if (size >= 3 && static_cast<unsigned char>(start[0]) == 0xEF && static_cast<unsigned char>(start[1]) == 0xBB
            && static_cast<unsigned char>(start[2]) == 0xBF)
            throw NotTaken{};
        return QString::fromUtf8(start, size);
    }

    // A string with escapes, from its opening quote. Each escaped code unit stands for one UTF-16
    // unit, surrogate halves included, as the general reader has it. Its UTF-8 size goes to
    // `*utf8` when given, counted as TextUnits::utf8Size does: raw runs by their bytes (whole
    // well-formed sequences), each escaped unit by its value (a lone surrogate half as U+FFFD,
    // 3), and an escaped high half followed at once by an escaped low one as the 4 of its pair.
    QString readEscaped(qint64* utf8 = nullptr)
    {
        expect('"');
        QString out;
        qint64 bytes = 0;
        bool afterHigh = false; // the last unit appended was an escaped high surrogate half
        const char* run = m_p;
        auto flush = [&](const char* upTo) {
            if (upTo > run) {
                out.append(fromUtf8(run, upTo - run));
                bytes += upTo - run;
                afterHigh = false;
            }
        };
        for (;;) {
            if (m_p >= m_end)
                throw NotTaken{};
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                flush(m_p);
                ++m_p;
                if (utf8)
                    *utf8 += bytes;
                return out;
            }
            if (c < 0x20)
                throw NotTaken{};
            if (c >= 0x80) {
                m_p = skipUtf8(m_p);
                continue;
            }
            if (c != '\\') {
                ++m_p;
                continue;
            }
            flush(m_p);
            ++m_p;
            const char e = next();
            switch (e) {
            case '"': out.append(u'"'); break;
            case '\\': out.append(u'\\'); break;
            case '/': out.append(u'/'); break;
            case 'b': out.append(QChar(0x08)); break;
            case 'f': out.append(QChar(0x0C)); break;
            case 'n': out.append(u'\n'); break;
            case 'r': out.append(u'\r'); break;
            case 't': out.append(u'\t'); break;
            case 'u': {
                if (m_end - m_p < 4)
                    throw NotTaken{};
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = TextUnits::hexValue(m_p[i]);
                    if (digit < 0)
                        throw NotTaken{};
                    unit = unit * 16 + digit;
                }
                m_p += 4;
                out.append(QChar(char16_t(unit)));
                if (afterHigh && QChar::isLowSurrogate(char16_t(unit))) {
                    bytes += 1; // 3 + 1: the pair's 4
                    afterHigh = false;
                } else {
                    bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
                    afterHigh = QChar::isHighSurrogate(char16_t(unit));
                }
                run = m_p;
                continue;
            }
            default: throw NotTaken{}; // the general reader takes "\x" as "x"; left to it
            }
            bytes += 1; // the single-character escapes all stand for ASCII
            afterHigh = false;
            run = m_p;
        }
    }

    const char* m_p;
    const char* m_end;
    qint64 m_textUtf8Bytes = 0;
    // The names read so far, each once; a deque keeps them where they are as it grows.
    std::deque<SharedOptional<QString>> m_sharedValues;
    QHash<BytesKey, const SharedOptional<QString>*> m_shared;
    SharedOptional<QString> m_ownNames[4]; // the entry's names that the table does not hold
    Names m_names;                         // the entry's being read
    // The first entry read with each set of names alone (see setNames()).
    QHash<NameSet, ClipItem> m_nameSets;
};

} // namespace

namespace HistoryFile {

std::optional<QList<ClipItem>> decodeDirect(QByteArrayView json, qint64* textUtf8Bytes)
{
    try {
        DirectReader reader(json);
        QList<ClipItem> items;
        reader.read(items);
        if (textUtf8Bytes)
            *textUtf8Bytes = reader.textUtf8Bytes();
        return items;
    } catch (const NotTaken&) {
        return std::nullopt;
    }
}

std::optional<std::vector<QList<ClipItem>>> decodeDirectRun(QByteArrayView run, bool opens, bool closes,
                                                            qsizetype listSize, qint64* textUtf8Bytes)
{
    // Fills lists of `listSize` entries one after another, each sized once.
    struct Lists {
        std::vector<QList<ClipItem>> lists;
        qsizetype size;
        void reserve(qsizetype expected) { lists.reserve(size_t(expected / size + 1)); }
        void append(ClipItem&& item)
        {
            if (lists.empty() || lists.back().size() == size) {
                lists.emplace_back();
                lists.back().reserve(size);
            }
            lists.back().append(std::move(item));
        }
    };
    try {
        DirectReader reader(run);
        Lists sink{{}, std::max<qsizetype>(listSize, 1)};
        reader.read(sink, opens, closes);
        if (textUtf8Bytes)
            *textUtf8Bytes = reader.textUtf8Bytes();
        return std::move(sink.lists);
    } catch (const NotTaken&) {
        return std::nullopt;
    }
}

std::optional<QList<ClipItem>> decodeGeneral(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<ClipItem> items;
    items.reserve(array.size());
    try {
        for (const QJsonValue& value : array) {
            if (!value.isObject())
                return std::nullopt;
            items.append(ClipItem::fromJson(value.toObject(), ClipItem::DateForm::referenceSeconds));
        }
    } catch (const ClipItem::DecodingError&) {
        return std::nullopt;
    }
    return items;
}

std::optional<QList<ClipItem>> decode(QByteArrayView json, std::optional<qint64>* textUtf8Bytes)
{
    qint64 counted = 0;
    if (auto items = decodeDirect(json, &counted)) {
        if (textUtf8Bytes)
            *textUtf8Bytes = counted;
        return items;
    }
    if (textUtf8Bytes)
        textUtf8Bytes->reset();
    return decodeGeneral(json.toByteArray());
}

QByteArray encode(const QList<ClipItem>& items)
{
    qsizetype estimate = 2;
    for (const ClipItem& item : items)
        estimate += item.text.size() * 3 / 2 + 200;
    QByteArray json;
    json.reserve(estimate);
    json.append('[');
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            json.append(',');
        items[i].writeJson(json, ClipItem::DateForm::referenceSeconds);
    }
    json.append(']');
    return json;
}

} // namespace HistoryFile

} // namespace larkspan
