/*
 * Packs a JSON header and binary parts into one length-prefixed byte string, and takes such
 * strings apart again from a stream that arrives in pieces. encode() writes a frame; FrameDecoder
 * collects bytes through append(), next() yields a frame once all of it is in, and missing() tells
 * how many bytes to read before that. The conversions further down come in pairs, one writing a
 * value as JSON and one checking and reading it back. The reading half returns none for the whole
 * value when a piece of it is wrong, so a partly filled result does not get out.
 */
#include "reader/ReaderWire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <utility>

namespace larkspan::ReaderWire {

namespace {

void appendSize(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

// Reads without a bounds check: callers first make sure that four bytes from `at` on are buffered.
quint32 sizeAt(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// A finite number, or none.
std::optional<double> number(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n))
        return std::nullopt;
    return n;
}

// The range is tested on the double, before the cast, since casting a double that qint64 cannot
// hold is undefined. For 0 to 3, 3.0 gives 3 while 3.5 and 4 give none.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 min, qint64 max)
{
    const std::optional<double> n = number(value);
    if (!n || *n != std::floor(*n) || *n < double(min) || *n > double(max))
        return std::nullopt;
    return qint64(*n);
}

QJsonArray rectToJson(const QRectF& rect)
{
    return QJsonArray{rect.x(), rect.y(), rect.width(), rect.height()};
}

// Needs four values from index `at` on and ignores what follows them: a word's box, at index 2,
// takes 2 to 5.
std::optional<QRectF> rectFromValues(const QJsonArray& array, qsizetype at)
{
    if (array.size() < at + 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const std::optional<double> n = number(array.at(at + i));
        if (!n)
            return std::nullopt;
        v[i] = *n;
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}

// Positions inside a line's text are code units of a QString: bounded well below overflow.
constexpr qint64 kLargestPosition = qint64(1) << 30;

} // namespace

// Layout: 4 magic bytes, the header's size, the part count, one size for each part, then the
// header and the parts back to back; the numbers are big-endian, 32 bits each. An 8-byte header
// with one 5-byte part makes 12 + 4 + 8 + 5 = 29 bytes. A frame over the limits gives an empty
// array, which no valid frame is, so callers must test for it.
QByteArray encode(const Frame& frame)
{
    const QByteArray header = QJsonDocument(frame.header).toJson(QJsonDocument::Compact);
    if (header.size() > kMaxHeaderBytes || frame.parts.size() > kMaxParts)
        return {};
    qint64 total = kFixedPrefixBytes + 4 * frame.parts.size() + header.size();
    for (const QByteArray& part : frame.parts) {
        if (part.size() > kMaxPartBytes)
            return {};
        total += part.size();
    }
    QByteArray out;
    out.reserve(qsizetype(total));
    out.append(kMagic, 4);
    appendSize(out, quint32(header.size()));
    appendSize(out, quint32(frame.parts.size()));
    for (const QByteArray& part : frame.parts)
        appendSize(out, quint32(part.size()));
    out.append(header);
    for (const QByteArray& part : frame.parts)
        out.append(part);
    return out;
}

void FrameDecoder::append(QByteArrayView bytes)
{
    if (!m_error.isEmpty() || bytes.isEmpty())
        return;
    // What earlier frames used is dropped before the buffer grows.
    if (m_start > 0 && (m_start == m_buffer.size() || m_start >= m_buffer.size() / 2)) {
        // Removing shifts the rest to the front, so it waits until about half is used: with 100
        // bytes buffered and m_start at 60, 40 are moved; at 30, nothing is.
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

// `why` must not be empty: a non-empty m_error is what append() and next() take as failed for
// good. There is no resuming, because nothing in the stream marks where a next frame would begin.
FrameDecoder::Step FrameDecoder::fail(const QString& why)
{
    m_error = why;
    m_buffer.clear();
    m_start = 0;
    return Step::malformed;
}

// A lower bound that grows as sizes become known, so reading just this much does not run into the
// next frame. For the 29-byte frame at encode() it is 12 with nothing buffered, 4 once the fixed
// prefix is in, and 13 after the part's size. It is at least 1, even with a whole frame buffered.
qint64 FrameDecoder::missing() const
{
    const qsizetype have = m_buffer.size() - m_start;
    if (have < kFixedPrefixBytes)
        return kFixedPrefixBytes - have;
    const qint64 parts = sizeAt(m_buffer, m_start + 8);
    // An excessive count is left for next() to refuse, and no table of sizes is read on its word.
    if (parts > kMaxParts)
        return 1;
    const qint64 prefix = kFixedPrefixBytes + 4 * parts;
    if (have < prefix)
        return prefix - have;
    qint64 total = prefix + sizeAt(m_buffer, m_start + 4);
    for (qint64 i = 0; i < parts; ++i)
        total += sizeAt(m_buffer, m_start + kFixedPrefixBytes + 4 * qsizetype(i));
    return std::max<qint64>(1, total - have);
}

// Starts again from m_start at every call and keeps no half-parsed state, so it may be called
// after any append(). Several frames can be buffered: call it until it stops returning
// Step::frame. `out` is written only with that result.
FrameDecoder::Step FrameDecoder::next(Frame* out)
{
    if (!m_error.isEmpty())
        return Step::malformed;
    const qsizetype have = m_buffer.size() - m_start;
    // Points into m_buffer, so it holds only while the buffer is unchanged.
    const char* at = m_buffer.constData() + m_start;
    // The magic is checked as soon as its bytes are in, so that a stream of anything else is
    // refused at once rather than waited on.
    if (std::memcmp(at, kMagic, size_t(std::min<qsizetype>(have, 4))) != 0)
        return fail(QStringLiteral("The reader's message does not begin as one."));
    if (have < kFixedPrefixBytes)
        return Step::needMore;
    const qint64 headerBytes = sizeAt(m_buffer, m_start + 4);
    const qint64 parts = sizeAt(m_buffer, m_start + 8);
    // Sizes are refused from the prefix alone, before waiting for the bytes they announce, so a
    // wrong size cannot make the buffer grow to match it.
    if (headerBytes > kMaxHeaderBytes)
        return fail(QStringLiteral("The reader's message has a header larger than allowed."));
    if (parts > kMaxParts)
        return fail(QStringLiteral("The reader's message has more parts than allowed."));
    const qint64 prefix = kFixedPrefixBytes + 4 * parts;
    if (have < prefix)
        return Step::needMore;
    QList<qint64> partBytes;
    qint64 total = prefix + headerBytes;
    for (qint64 i = 0; i < parts; ++i) {
        const qint64 bytes = sizeAt(m_buffer, m_start + kFixedPrefixBytes + 4 * qsizetype(i));
        if (bytes > kMaxPartBytes)
            return fail(QStringLiteral("The reader's message has a part larger than allowed."));
        partBytes << bytes;
        total += bytes;
    }
    if (have < total)
        return Step::needMore;

    QJsonParseError parseError;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(at + prefix, qsizetype(headerBytes)), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("The reader's message has a header that is no JSON object."));
    Frame frame;
    frame.header = document.object();
    qsizetype offset = m_start + qsizetype(prefix + headerBytes);
    for (const qint64 bytes : partBytes) {
        frame.parts << m_buffer.mid(offset, qsizetype(bytes));
        offset += qsizetype(bytes);
    }
    // Marks the frame as used without moving bytes; a following frame begins here, and append()
    // removes the used ones later.
    m_start = offset;
    if (m_start == m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    }
    *out = std::move(frame);
    return Step::frame;
}

std::optional<qint64> integer(const QJsonObject& object, QLatin1StringView key, qint64 min, qint64 max)
{
    return wholeNumber(object.value(key), min, max);
}

// A word is a flat array of 8 values: start, length, x, y, width, height, confidence, and 1 or 0
// for inDictionary. linesFromJson() reads them by index, so both must change together.
QJsonValue linesToJson(const QList<TextObservation>& lines)
{
    QJsonArray array;
    for (const TextObservation& line : lines) {
        QJsonArray words;
        for (const TextObservation::Word& word : line.words) {
            QJsonArray w{double(word.start), double(word.length)};
            for (const QJsonValue& v : rectToJson(word.box))
                w.append(v);
            w.append(double(word.confidence));
            w.append(word.inDictionary ? 1 : 0);
            words.append(w);
        }
        array.append(QJsonObject{{QStringLiteral("c"), QJsonArray::fromStringList(line.candidates)},
                                 {QStringLiteral("b"), rectToJson(line.box)},
                                 {QStringLiteral("w"), words}});
    }
    return array;
}

// One bad line, candidate or word refuses the whole list. Empty arrays are accepted, giving a line
// without candidates or words.
std::optional<QList<TextObservation>> linesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<TextObservation> lines;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        TextObservation line;
        const QJsonValue candidates = object.value(QLatin1String("c"));
        if (!candidates.isArray())
            return std::nullopt;
        for (const QJsonValue& candidate : candidates.toArray()) {
            if (!candidate.isString())
                return std::nullopt;
            line.candidates << candidate.toString();
        }
        const QJsonValue box = object.value(QLatin1String("b"));
        // The exact size is tested here because rectFromValues() would let a longer array pass.
        if (!box.isArray() || box.toArray().size() != 4)
            return std::nullopt;
        const std::optional<QRectF> lineBox = rectFromValues(box.toArray(), 0);
        if (!lineBox)
            return std::nullopt;
        line.box = *lineBox;
        const QJsonValue words = object.value(QLatin1String("w"));
        if (!words.isArray())
            return std::nullopt;
        for (const QJsonValue& w : words.toArray()) {
            if (!w.isArray() || w.toArray().size() != 8)
                return std::nullopt;
            const QJsonArray fields = w.toArray();
            const std::optional<qint64> start = wholeNumber(fields.at(0), 0, kLargestPosition);
            const std::optional<qint64> length = wholeNumber(fields.at(1), 0, kLargestPosition);
            const std::optional<QRectF> wordBox = rectFromValues(fields, 2);
            const std::optional<double> confidence = number(fields.at(6));
            const std::optional<qint64> inDictionary = wholeNumber(fields.at(7), 0, 1);
            if (!start || !length || !wordBox || !confidence || !inDictionary)
                return std::nullopt;
            line.words << TextObservation::Word{qsizetype(*start), qsizetype(*length), *wordBox, float(*confidence),
                                                *inDictionary == 1};
        }
        lines << line;
    }
    return lines;
}

QJsonValue codesToJson(const QList<BarcodeReader::Barcode>& codes)
{
    QJsonArray array;
    for (const BarcodeReader::Barcode& code : codes)
        array.append(QJsonObject{
            {QStringLiteral("t"), code.text}, {QStringLiteral("f"), code.format}, {QStringLiteral("x"), code.isText}});
    return array;
}

// A missing member comes back undefined, which is neither string nor boolean, so all three are
// required in each entry.
std::optional<QList<BarcodeReader::Barcode>> codesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<BarcodeReader::Barcode> codes;
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue text = object.value(QLatin1String("t"));
        const QJsonValue format = object.value(QLatin1String("f"));
        const QJsonValue isText = object.value(QLatin1String("x"));
        if (!entry.isObject() || !text.isString() || !format.isString() || !isText.isBool())
            return std::nullopt;
        codes << BarcodeReader::Barcode{text.toString(), format.toString(), isText.toBool()};
    }
    return codes;
}

// Here "c" is the confident flag, while in linesToJson() it names the candidates.
QJsonValue classificationsToJson(const QList<ImageClassifier::Classification>& classifications)
{
    QJsonArray array;
    for (const ImageClassifier::Classification& c : classifications)
        array.append(QJsonObject{{QStringLiteral("i"), c.identifier}, {QStringLiteral("c"), c.confident}});
    return array;
}

std::optional<QList<ImageClassifier::Classification>> classificationsFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<ImageClassifier::Classification> classifications;
    for (const QJsonValue& entry : value.toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue identifier = object.value(QLatin1String("i"));
        const QJsonValue confident = object.value(QLatin1String("c"));
        if (!entry.isObject() || !identifier.isString() || !confident.isBool())
            return std::nullopt;
        classifications << ImageClassifier::Classification{identifier.toString(), confident.toBool()};
    }
    return classifications;
}

namespace {

// The copy's facts by their names on the wire.
constexpr std::pair<const char*, bool PictureCopyFacts::*> kCopyFacts[] = {
    {"screenshotTool", &PictureCopyFacts::fromScreenshotTool},
    {"screenSized", &PictureCopyFacts::screenSized},
    {"windowSized", &PictureCopyFacts::windowSized},
};

} // namespace

// Writes only the facts that are true: a copy that is just screenSized gives an object with that
// one member. Both directions walk kCopyFacts, so a new row there serves writing and reading
// alike.
QJsonValue copyFactsToJson(const PictureCopyFacts& copy)
{
    QJsonObject object;
    for (const auto& [name, fact] : kCopyFacts)
        if (copy.*fact)
            object.insert(QLatin1String(name), true);
    return object;
}

// A missing name keeps the field's default and an unknown name is ignored, but a known name with a
// value that is not a boolean refuses the lot.
std::optional<PictureCopyFacts> copyFactsFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    PictureCopyFacts copy;
    for (const auto& [name, fact] : kCopyFacts) {
        const QJsonValue member = object.value(QLatin1String(name));
        if (member.isUndefined())
            continue;
        if (!member.isBool())
            return std::nullopt;
        copy.*fact = member.toBool();
    }
    return copy;
}

// One character for each module, in the order of `dark`: a symbol of side 21 gives 21 * 21 = 441
// characters.
QJsonValue symbolToJson(const QRCodeEncoder::Symbol& symbol)
{
    QString modules;
    modules.reserve(symbol.dark.size());
    for (const bool dark : symbol.dark)
        modules.append(dark ? QLatin1Char('1') : QLatin1Char('0'));
    return QJsonObject{{QStringLiteral("side"), symbol.side}, {QStringLiteral("modules"), modules}};
}

std::optional<QRCodeEncoder::Symbol> symbolFromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // The largest QR code has 177 modules a side.
    const std::optional<qint64> side = integer(object, QLatin1String("side"), 0, 177);
    const QJsonValue modules = object.value(QLatin1String("modules"));
    if (!side || !modules.isString())
        return std::nullopt;
    const QString text = modules.toString();
    // Holds `dark` to exactly side * side entries. A side of 0 with an empty string passes, as the
    // symbol without a code.
    if (text.size() != *side * *side)
        return std::nullopt;
    QRCodeEncoder::Symbol symbol;
    symbol.side = int(*side);
    symbol.dark.reserve(text.size());
    for (const QChar c : text) {
        if (c != u'0' && c != u'1')
            return std::nullopt;
        symbol.dark << (c == u'1');
    }
    return symbol;
}

// An unset optional is left out while an empty list is written as an empty array, so the receiver
// can tell a reading that gave no result from one that found nothing. The codes have no such
// distinction and are always written.
void readingToJson(const PictureReading& reading, QJsonObject& header)
{
    if (reading.lines)
        header.insert(QStringLiteral("lines"), linesToJson(*reading.lines));
    if (!reading.textError.isEmpty())
        header.insert(QStringLiteral("textError"), reading.textError);
    if (reading.labels)
        header.insert(QStringLiteral("labels"), classificationsToJson(*reading.labels));
    if (!reading.labelsError.isEmpty())
        header.insert(QStringLiteral("labelsError"), reading.labelsError);
    header.insert(QStringLiteral("codes"), codesToJson(reading.codes));
}

std::optional<PictureReading> readingFromJson(const QJsonObject& header)
{
    PictureReading reading;
    if (header.contains(QLatin1String("lines"))) {
        reading.lines = linesFromJson(header.value(QLatin1String("lines")));
        // Once the key is present, none can only mean bad input; let through, it would look like a
        // reading that has no lines.
        if (!reading.lines)
            return std::nullopt;
    }
    if (header.contains(QLatin1String("labels"))) {
        reading.labels = classificationsFromJson(header.value(QLatin1String("labels")));
        if (!reading.labels)
            return std::nullopt;
    }
    for (const auto& [key, slot] : {std::pair{QLatin1String("textError"), &reading.textError},
                                    std::pair{QLatin1String("labelsError"), &reading.labelsError}}) {
        const QJsonValue value = header.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return std::nullopt;
        *slot = value.toString();
    }
    // The codes are required: a missing member is undefined, hence no array, and is refused. This
    // matches readingToJson(), which writes them even when empty.
    const std::optional<QList<BarcodeReader::Barcode>> codes = codesFromJson(header.value(QLatin1String("codes")));
    if (!codes)
        return std::nullopt;
    reading.codes = *codes;
    return reading;
}

} // namespace larkspan::ReaderWire
