/*
 * Decides what kind of content an entry holds and turns entries into JSON and back. Writing has
 * two paths, toJson() building a QJsonObject and writeJson() appending bytes directly; both emit
 * the same keys and leave unset optional fields out. Reading goes through fromJson(), where small
 * readers check each value's type and report a mismatch through fail(), which throws. The DateForm
 * passed in selects how dates are written, and reading needs the same form that writing used.
 * Equality, hashing and block sharing work on the values of the rare fields, so two entries may be
 * equal without sharing a block. The ClipJson functions at the end supply the number and string
 * literals for writeJson().
 */
#include "store/ClipItem.h"

#include "base/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace larkspan {

namespace {

bool isWhite(QChar c)
{
    return c.isSpace(); // Unicode white space, line feed, carriage return and next line included
}

// A QStringView or a QLatin1StringView (an entry's text as it lies), without white space at its ends.
template <class View> View trimmedView(View text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhite(QChar(text[start])))
        ++start;
    // For a text of white space alone, start has already reached end, so this loop does not run
    // and the result is an empty view.
    while (end > start && isWhite(QChar(text[end - 1])))
        --end;
    return text.mid(start, end - start);
}

template <class View> ClipKind textKind(View text)
{
    const View t = trimmedView(text);
    bool innerWhite = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (isWhite(QChar(t[i]))) {
            innerWhite = true;
            break;
        }
    }
    if (!innerWhite) {
        if (t.startsWith(u"http://") || t.startsWith(u"https://"))
            return ClipKind::link;
        if (t.contains(QChar(u'@')) && t.contains(QChar(u'.')))
            return ClipKind::email;
    }
    if ((t.contains(QChar(u'{')) && t.contains(QChar(u'}'))) || t.contains(u"func ") || t.contains(u"=> ")
        || t.contains(u");"))
        return ClipKind::code;
    return ClipKind::text;
}

// Qt::ISODate writes whole seconds, so milliseconds are dropped and a date read back from this
// form can be slightly earlier than the one written. Converting to UTC first makes the text end in
// "Z", so it does not depend on the local time zone.
QString dateToIso(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

// The toJson() counterpart of appendDate(): both must pick the same form, or the two writers would
// disagree about dates.
QJsonValue dateValue(const QDateTime& date, ClipItem::DateForm form)
{
    if (form == ClipItem::DateForm::iso8601)
        return dateToIso(date);
    return ClipJson::referenceSeconds(date);
}

// Marked noreturn, so the readers below can call it as a plain check and go on as if the value had
// the right type.
[[noreturn]] void fail(const QString& what)
{
    throw ClipItem::DecodingError(QStringLiteral("The entry could not be read: %1.").arg(what));
}

// `form` must match the writer: a number is refused when ISO text is expected, and text when
// seconds are expected. The key serves the error message alone.
QDateTime readDate(const QJsonValue& value, ClipItem::DateForm form, QLatin1String key)
{
    if (form == ClipItem::DateForm::iso8601) {
        if (!value.isString())
            fail(QStringLiteral("\"%1\" is not a date").arg(key));
        // Accepts text with or without milliseconds. Text that names no offset is taken as local
        // time, then converted to UTC below.
        QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!date.isValid())
            fail(QStringLiteral("\"%1\" is not a date").arg(key));
        return date.toUTC();
    }
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        fail(QStringLiteral("\"%1\" is not a date").arg(key));
    return ClipJson::fromReferenceSeconds(value.toDouble());
}

QString readString(const QJsonValue& value, QLatin1String key)
{
    if (!value.isString())
        fail(QStringLiteral("\"%1\" is not a string").arg(key));
    return value.toString();
}

// One element of another type rejects the whole list; nothing is skipped or converted.
QStringList readStrings(const QJsonValue& value, QLatin1String key)
{
    if (!value.isArray())
        fail(QStringLiteral("\"%1\" is not a list").arg(key));
    const QJsonArray array = value.toArray();
    QStringList out;
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isString())
            fail(QStringLiteral("\"%1\" holds a value that is not a string").arg(key));
        out.append(element.toString());
    }
    return out;
}

// A key holding JSON null counts as missing. `value` is written only when the result is true, so a
// caller must not use it after false: it may still hold the previous key's value.
bool present(const QJsonObject& object, QLatin1String key, QJsonValue& value)
{
    auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined())
        return false;
    value = *it;
    return true;
}

// Missing or null gives an unset field, but a value of another type throws instead of being
// ignored.
SharedOptional<QString> optionalString(const QJsonObject& object, QLatin1String key)
{
    QJsonValue value;
    if (present(object, key, value))
        return readString(value, key);
    return std::nullopt;
}

SharedOptional<QStringList> optionalStrings(const QJsonObject& object, QLatin1String key)
{
    QJsonValue value;
    if (present(object, key, value))
        return readStrings(value, key);
    return std::nullopt;
}

// A missing flag reads as false. There is no conversion: the number 1 or the text "true" throws.
bool optionalBool(const QJsonObject& object, QLatin1String key)
{
    QJsonValue value;
    if (!present(object, key, value))
        return false;
    if (!value.isBool())
        fail(QStringLiteral("\"%1\" is not true or false").arg(key));
    return value.toBool();
}

// `first` is shared by all keys of one object and puts the comma before every key but the first,
// so skipped fields leave no stray commas. The key is copied without escaping and must therefore
// contain nothing that JSON would need escaped.
void appendKey(QByteArray& out, const char* key, bool& first)
{
    if (!first)
        out.append(',');
    first = false;
    out.append('"').append(key).append("\":");
}

void appendDate(QByteArray& out, const QDateTime& date, ClipItem::DateForm form)
{
    if (form == ClipItem::DateForm::iso8601)
        ClipJson::appendString(out, dateToIso(date));
    else
        ClipJson::appendNumber(out, ClipJson::referenceSeconds(date));
}

void appendStrings(QByteArray& out, const QStringList& list)
{
    out.append('[');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out.append(',');
        ClipJson::appendString(out, list[i]);
    }
    out.append(']');
}

} // namespace

// The switch has no default, so a compiler can warn when a new kind is not handled. The last
// return covers values outside the enumeration.
QString toString(ClipKind kind)
{
    switch (kind) {
    case ClipKind::link: return QStringLiteral("link");
    case ClipKind::email: return QStringLiteral("email");
    case ClipKind::code: return QStringLiteral("code");
    case ClipKind::text: return QStringLiteral("text");
    case ClipKind::image: return QStringLiteral("image");
    case ClipKind::file: return QStringLiteral("file");
    case ClipKind::secret: return QStringLiteral("secret");
    }
    return QStringLiteral("text");
}

// Kept by hand in the order of the enumeration; a new kind has to be added here as well.
QList<ClipKind> allClipKinds()
{
    return {ClipKind::link,  ClipKind::email, ClipKind::code,  ClipKind::text,
            ClipKind::image, ClipKind::file,  ClipKind::secret};
}

// The order sets the precedence: a picture with a sensitive reason is a secret, not an image. The
// text is examined last, and only when none of the three fields is set.
ClipKind ClipItem::kind() const
{
    if (sensitiveReason())
        return ClipKind::secret;
    if (imageHash())
        return ClipKind::image;
    if (fileURLs())
        return ClipKind::file;
    // visit() hands over the text in the form it is stored in, so textKind() looks at it without
    // first building a QString.
    return text.visit([](auto view) { return textKind(view); });
}

// Image comes before files, as in kind(), but the sensitive reason plays no part: a secret and a
// plain entry with the same text share a key. The prefix keeps contents of different sorts apart,
// as a text "abc" gives "t:abc" and an image hash "abc" gives "i:abc".
QString ClipItem::contentKey() const
{
    if (imageHash())
        return QStringLiteral("i:") + *imageHash();
    if (fileURLs())
        return QStringLiteral("f:") + fileURLs()->join(QLatin1Char('\n'));
    return QStringLiteral("t:") + text.toString();
}

// The keys here, in writeJson() and in fromJson() must stay in step; a field added to one alone
// would be lost on one of the paths.
QJsonObject ClipItem::toJson(DateForm form) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("text"), text.toString());
    o.insert(QStringLiteral("date"), dateValue(date, form));
    o.insert(QStringLiteral("pinned"), pinned);
    if (sourceApp())
        o.insert(QStringLiteral("sourceApp"), *sourceApp());
    if (sourceBundleID())
        o.insert(QStringLiteral("sourceBundleID"), *sourceBundleID());
    if (imageHash())
        o.insert(QStringLiteral("imageHash"), *imageHash());
    if (fileURLs())
        o.insert(QStringLiteral("fileURLs"), QJsonArray::fromStringList(*fileURLs()));
    if (sensitiveReason())
        o.insert(QStringLiteral("sensitiveReason"), *sensitiveReason());
    if (expiresAt())
        o.insert(QStringLiteral("expiresAt"), dateValue(*expiresAt(), form));
    if (collection())
        o.insert(QStringLiteral("collection"), *collection());
    if (richFile())
        o.insert(QStringLiteral("richFile"), *richFile());
    if (note())
        o.insert(QStringLiteral("note"), *note());
    o.insert(QStringLiteral("fromOtherDevice"), fromOtherDevice);
    if (imageText())
        o.insert(QStringLiteral("imageText"), *imageText());
    if (imageLabels())
        o.insert(QStringLiteral("imageLabels"), QJsonArray::fromStringList(*imageLabels()));
    if (readFailure())
        o.insert(QStringLiteral("readFailure"), *readFailure());
    return o;
}

// Appends to `out` without clearing it, so a caller can write several entries into one buffer. The
// text goes out straight from its stored form, without a QJsonObject in between.
void ClipItem::writeJson(QByteArray& out, DateForm form) const
{
    bool first = true;
    out.append('{');
    appendKey(out, "id", first);
    // The id consists of hexadecimal digits and hyphens, so it can be quoted without escaping. It
    // is in upper case, as in toJson().
    out.append('"').append(id.toByteArray(QUuid::WithoutBraces).toUpper()).append('"');
    appendKey(out, "text", first);
    if (text.isLatin1())
        ClipJson::appendString(out, text.latin1());
    else
        ClipJson::appendString(out, text.utf16());
    appendKey(out, "date", first);
    appendDate(out, date, form);
    appendKey(out, "pinned", first);
    out.append(pinned ? "true" : "false");
    // Writes key and value together or nothing at all, which is what keeps unset fields out of the
    // object.
    auto str = [&](const char* key, const SharedOptional<QString>& value) {
        if (value) {
            appendKey(out, key, first);
            ClipJson::appendString(out, *value);
        }
    };
    str("sourceApp", sourceApp());
    str("sourceBundleID", sourceBundleID());
    str("imageHash", imageHash());
    if (fileURLs()) {
        appendKey(out, "fileURLs", first);
        appendStrings(out, *fileURLs());
    }
    str("sensitiveReason", sensitiveReason());
    if (expiresAt()) {
        appendKey(out, "expiresAt", first);
        appendDate(out, *expiresAt(), form);
    }
    str("collection", collection());
    str("richFile", richFile());
    str("note", note());
    appendKey(out, "fromOtherDevice", first);
    out.append(fromOtherDevice ? "true" : "false");
    str("imageText", imageText());
    if (imageLabels()) {
        appendKey(out, "imageLabels", first);
        appendStrings(out, *imageLabels());
    }
    str("readFailure", readFailure());
    out.append('}');
}

// "id", "text" and "date" are required; the other keys may be missing or null. Keys not asked for
// here are ignored. The first bad value throws, so no half-read entry is returned.
ClipItem ClipItem::fromJson(const QJsonObject& object, DateForm form)
{
    QJsonValue value;
    if (!present(object, QLatin1String("id"), value))
        fail(QStringLiteral("\"id\" is missing"));
    const QUuid parsed = QUuid::fromString(readString(value, QLatin1String("id")));
    // QUuid::fromString() returns the null id for text it cannot parse, so a null result is
    // accepted only when the text really spells the null id.
    if (parsed.isNull() && value.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        fail(QStringLiteral("\"id\" is not a UUID"));
    // 32 digits and 4 hyphens make 36 characters. This refuses other spellings that the parser
    // takes, such as the braced one with 38.
    if (value.toString().size() != 36)
        fail(QStringLiteral("\"id\" is not a UUID"));
    ClipItem item(parsed);
    if (!present(object, QLatin1String("text"), value))
        fail(QStringLiteral("\"text\" is missing"));
    item.text = readString(value, QLatin1String("text"));
    if (!present(object, QLatin1String("date"), value))
        fail(QStringLiteral("\"date\" is missing"));
    item.date = readDate(value, form, QLatin1String("date"));
    item.pinned = optionalBool(object, QLatin1String("pinned"));
    // Passing an unset value to a setter allocates nothing while the entry has no block, so an
    // object without rare fields yields an entry without one.
    item.setSourceApp(optionalString(object, QLatin1String("sourceApp")));
    item.setSourceBundleID(optionalString(object, QLatin1String("sourceBundleID")));
    item.setImageHash(optionalString(object, QLatin1String("imageHash")));
    item.setFileURLs(optionalStrings(object, QLatin1String("fileURLs")));
    item.setSensitiveReason(optionalString(object, QLatin1String("sensitiveReason")));
    if (present(object, QLatin1String("expiresAt"), value))
        item.setExpiresAt(readDate(value, form, QLatin1String("expiresAt")));
    item.setCollection(optionalString(object, QLatin1String("collection")));
    item.setRichFile(optionalString(object, QLatin1String("richFile")));
    item.setNote(optionalString(object, QLatin1String("note")));
    item.fromOtherDevice = optionalBool(object, QLatin1String("fromOtherDevice"));
    item.setImageText(optionalString(object, QLatin1String("imageText")));
    item.setImageLabels(optionalStrings(object, QLatin1String("imageLabels")));
    item.setReadFailure(optionalString(object, QLatin1String("readFailure")));
    return item;
}

// setRare() frees the block when this is true. A new rare field must be listed here, or clearing
// another field could discard the block with the new field's value still in it.
bool ClipItem::RareFields::empty() const noexcept
{
    return !sourceApp && !sourceBundleID && !imageHash && !fileURLs && !sensitiveReason && !expiresAt && !collection
           && !richFile && !note && !imageText && !imageLabels && !readFailure;
}

bool ClipItem::operator==(const ClipItem& other) const
{
    // A block holds at least one field, so an entry with one and an entry without differ.
    return id == other.id && text == other.text && date == other.date && pinned == other.pinned
           && fromOtherDevice == other.fromOtherDevice
           && (m_rare == other.m_rare || (m_rare && other.m_rare && m_rare->fields == other.m_rare->fields));
}

// Does nothing when either entry has no block or both already share one. Sharing is harmless to
// later changes, because setRare() detaches before it writes.
void ClipItem::shareRareFieldsWith(const ClipItem& other)
{
    if (m_rare && other.m_rare && m_rare != other.m_rare && m_rare->fields == other.m_rare->fields)
        m_rare = other.m_rare;
}

// Must agree with operator==: the rare fields are hashed by value, not by block address, since
// equal entries can hold separate blocks.
size_t qHash(const ClipItem& item, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    auto opt = [&](const auto& value) {
        // Mixing in whether the field is set marks its position, so the same string as a note or
        // as a collection gives different input to the hash.
        seed = combine(seed, value.has_value());
        if (value)
            seed = combine(seed, *value);
    };
    seed = combine(seed, item.id);
    seed = combine(seed, item.text);
    seed = combine(seed, item.date);
    seed = combine(seed, item.pinned);
    opt(item.sourceApp());
    opt(item.sourceBundleID());
    opt(item.imageHash());
    opt(item.fileURLs());
    opt(item.sensitiveReason());
    opt(item.expiresAt());
    opt(item.collection());
    opt(item.richFile());
    opt(item.note());
    seed = combine(seed, item.fromOtherDevice);
    opt(item.imageText());
    opt(item.imageLabels());
    opt(item.readFailure());
    return seed;
}

namespace ClipJson {

// Midnight UTC on 2 January 2001 is 86400; earlier dates than the reference are negative.
double referenceSeconds(const QDateTime& date)
{
    return ReferenceDate::seconds(date);
}

QDateTime fromReferenceSeconds(double seconds)
{
    return ReferenceDate::fromSeconds(seconds);
}

void appendNumber(QByteArray& out, double value)
{
    // JSON has no form for infinity or NaN, so these are written as 0.
    if (!std::isfinite(value))
        value = 0;
    // In fixed form the largest double has 309 digits before the point and the smallest ones about
    // 324 after it, so 400 bytes are enough and the error code needs no check.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    out.append(buffer, result.ptr - buffer);
}

namespace {

// The JSON string body of UTF-8 bytes: control characters, quotes, backslashes and "/" escaped.
void appendEscaped(QByteArray& out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    const char* run = p; // bytes from here on need no escape: appended in one piece
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Bytes from 0x80 up pass unchanged as parts of UTF-8 sequences. 0xEF is stopped here
        // because it is the first byte of U+FEFF, among other characters; for those others the
        // byte simply stays in the run.
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/' && c != 0xEF)
            continue;
        if (c == 0xEF) {
            // U+FEFF is escaped: a reader that converts UTF-8 in pieces may take it for a
            // byte-order mark and drop it.
            if (end - p < 3 || static_cast<unsigned char>(p[1]) != 0xBB || static_cast<unsigned char>(p[2]) != 0xBF)
                continue;
            out.append(run, p - run);
            out.append("\\ufeff", 6);
            // Two steps here and the loop's own ++p pass the three bytes EF BB BF; the next run
            // starts right after them.
            p += 2;
            run = p + 1;
            continue;
        }
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        case '/': out.append("\\/", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '\t': out.append("\\t", 2); break;
        case '\b': out.append("\\b", 2); break;
        case '\f': out.append("\\f", 2); break;
        default: {
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(escaped, 6);
        }
        }
    }
    // Writes what follows the last escape, or the whole text when nothing needed one.
    out.append(run, end - run);
}

// A high half directly followed by a low half is a pair and is stepped over whole. A low half
// first, or a high half at the end or before another character, counts as lone.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        else
            return true;
    }
    return false;
}

} // namespace

void appendString(QByteArray& out, QLatin1StringView text)
{
    out.append('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    // An empty text passes this test too and comes out as two quotes.
    if (std::all_of(bytes, bytes + text.size(), [](unsigned char c) { return c < 0x80; })) {
        appendEscaped(out, QByteArrayView(text.data(), text.size())); // ASCII: its own UTF-8
    } else {
        QByteArray utf8;
        // Each Latin-1 character takes at most two bytes in UTF-8, so the buffer never has to
        // grow.
        utf8.reserve(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (bytes[i] < 0x80) {
                utf8.append(char(bytes[i]));
            } else {
                // Splits the eight bits into two and six: 0xE9 (é) gives 0xC0 | 3 = 0xC3 and 0x80
                // | 0x29 = 0xA9.
                utf8.append(char(0xC0 | (bytes[i] >> 6)));
                utf8.append(char(0x80 | (bytes[i] & 0x3F)));
            }
        }
        appendEscaped(out, utf8);
    }
    out.append('"');
}

void appendString(QByteArray& out, QStringView text)
{
    // The converted bytes double as a quick test. Without "?" or U+FFFD in them no half was
    // replaced, and the scan for lone halves is skipped; a text with an ordinary question mark is
    // scanned and then takes the usual path.
    const QByteArray utf8 = text.toUtf8();
    out.append('"');
    // A lone surrogate half (a text cut inside an emoji) has no UTF-8 form and comes out of the
    // conversion as "?" or U+FFFD: such a text is written with the half as a JSON escape of its code unit
    // instead, which reads back as the same text.
    if (!((utf8.contains('?') || utf8.contains("\xEF\xBF\xBD")) && hasLoneSurrogate(text))) {
        appendEscaped(out, utf8);
        out.append('"');
        return;
    }
    static const char hex[] = "0123456789abcdef";
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!QChar::isSurrogate(unit))
            continue;
        // A complete pair stays in the current run, so toUtf8() sees both halves together and
        // encodes them as one character.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        appendEscaped(out, text.mid(run, i - run).toUtf8());
        // Four hexadecimal digits, highest first: 0xD83D gives d, 8, 3, d. These bytes bypass
        // appendEscaped(), which would double the backslash.
        const char escaped[] = {'\\',          'u', hex[unit >> 12], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15],
                                hex[unit & 15]};
        out.append(escaped, 6);
        run = i + 1;
    }
    // The rest after the last lone half; empty when the text ends with one.
    appendEscaped(out, text.mid(run).toUtf8());
    out.append('"');
}

} // namespace ClipJson

} // namespace larkspan
