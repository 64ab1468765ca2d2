/*
 * Dispatches a decoded frame on the kind in its header: the members that kind needs are checked,
 * the single part goes to DirectReading, and the result is put into a reply begun as id plus ok.
 * Limits are tested here before the numbers are narrowed to int or cast to an enum, so
 * DirectReading gets values in range. Small results travel as JSON in the header, pictures as
 * binary parts. The functions here keep nothing between requests.
 */
#include "reader/ReaderService.h"

#include "base/Error.h"
#include "reader/DirectReading.h"

#include <cmath>

namespace larkspan::ReaderService {

namespace {

QString malformed()
{
    return QStringLiteral("The reader was asked something it does not know.");
}

// The id is copied back as it came, unchecked, so the reply to a malformed request still carries
// whatever id that had. The ok set here is provisional: failure() overwrites it.
QJsonObject answered(const QJsonObject& request)
{
    return QJsonObject{{QStringLiteral("id"), request.value(QLatin1String("id"))}, {QStringLiteral("ok"), true}};
}

// Takes 0 < n <= max, and gives none for a missing member, a string or a number outside that
// range. With max 20, 20 passes while 0 and 20.5 do not.
std::optional<double> positive(const QJsonObject& header, QLatin1StringView key, double max)
{
    const QJsonValue value = header.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n) || n <= 0 || n > max)
        return std::nullopt;
    return n;
}

// A missing member, or one that is not a boolean, counts as false, so leaving a flag out is the
// same as not asking for that reading.
bool flag(const QJsonObject& header, QLatin1StringView key)
{
    return header.value(key).toBool();
}

} // namespace

ReaderWire::Frame failure(const QJsonObject& header, const QString& sentence)
{
    QJsonObject reply = answered(header);
    reply.insert(QStringLiteral("ok"), false);
    reply.insert(QStringLiteral("error"), sentence);
    return ReaderWire::Frame{reply, {}};
}

ReaderWire::Frame answer(const ReaderWire::Frame& request)
{
    const QJsonObject& header = request.header;
    // A double holds whole numbers exactly up to 2^53, so an id in this range comes back
    // unchanged. After this check parts.first() is sure to exist.
    if (!ReaderWire::integer(header, QLatin1String("id"), 1, qint64(1) << 52) || request.parts.size() != 1)
        return failure(header, malformed());
    const QString kind = header.value(QLatin1String("kind")).toString();
    const QByteArray& bytes = request.parts.first();
    QJsonObject reply = answered(header);
    try {
        if (kind == ReaderWire::Kind::read) {
            // What the picture's copy told, for its labels: nothing when not given.
            PictureCopyFacts copy;
            // Only an absent member means no facts: a JSON null is present but no object, and
            // makes the request malformed.
            if (const QJsonValue given = header.value(QLatin1String("copy")); !given.isUndefined()) {
                const std::optional<PictureCopyFacts> facts = ReaderWire::copyFactsFromJson(given);
                if (!facts)
                    return failure(header, malformed());
                copy = *facts;
            }
            ReaderWire::readingToJson(DirectReading::read(bytes, flag(header, QLatin1String("text")),
                                                          flag(header, QLatin1String("labels")),
                                                          flag(header, QLatin1String("codes")), copy),
                                      reply);
            return ReaderWire::Frame{reply, {}};
        }
        if (kind == ReaderWire::Kind::prepare) {
            const auto maxPixels =
                ReaderWire::integer(header, QLatin1String("maxPixels"), 1, DirectReading::kMaxPixels);
            const auto maxBytes = ReaderWire::integer(header, QLatin1String("maxBytes"), 1, ReaderWire::kMaxPartBytes);
            const auto side = ReaderWire::integer(header, QLatin1String("thumbnailSide"), 1, 4096);
            if (!maxPixels || !maxBytes || !side)
                return failure(header, malformed());
            const PictureDecoder::Prepared prepared = DirectReading::prepare(bytes, *maxPixels, *maxBytes, int(*side));
            if (!prepared.problem.isEmpty())
                reply.insert(QStringLiteral("problem"), prepared.problem);
            if (!prepared.png.isEmpty()) {
                reply.insert(QStringLiteral("width"), prepared.size.width());
                reply.insert(QStringLiteral("height"), prepared.size.height());
            }
            // Both parts are sent even when empty, which keeps the PNG at index 0 and the
            // thumbnail at index 1.
            return ReaderWire::Frame{reply, {prepared.png, prepared.thumbnail}};
        }
        if (kind == ReaderWire::Kind::encodeQR) {
            // The cast below would accept any int, so this range check is what keeps a stray
            // number from becoming a Correction.
            const auto correction = ReaderWire::integer(header, QLatin1String("correction"), 0, 3);
            if (!correction)
                return failure(header, malformed());
            reply.insert(QStringLiteral("symbol"), ReaderWire::symbolToJson(DirectReading::encodeQR(
                                                       bytes, QRCodeEncoder::Correction(int(*correction)))));
            return ReaderWire::Frame{reply, {}};
        }
        if (kind == ReaderWire::Kind::pdfText) {
            const auto pages = ReaderWire::integer(header, QLatin1String("maxPages"), 1, 100'000);
            const auto ms = ReaderWire::integer(header, QLatin1String("milliseconds"), 1, 3'600'000);
            const auto characters = ReaderWire::integer(header, QLatin1String("maxCharacters"), 1, 100'000'000);
            if (!pages || !ms || !characters)
                return failure(header, malformed());
            reply.insert(QStringLiteral("text"),
                         DirectReading::pdfText(bytes, int(*pages), int(*ms), qsizetype(*characters)));
            return ReaderWire::Frame{reply, {}};
        }
        if (kind == ReaderWire::Kind::pdfPage) {
            const auto page = ReaderWire::integer(header, QLatin1String("page"), 0, 1 << 20);
            const auto longSide = positive(header, QLatin1String("longSide"), 20'000);
            const auto maxScale = positive(header, QLatin1String("maxScale"), 20);
            const auto ms = ReaderWire::integer(header, QLatin1String("milliseconds"), 1, 3'600'000);
            if (!page || !longSide || !maxScale || !ms)
                return failure(header, malformed());
            const DocumentReader::Page rendered =
                DirectReading::pdfPage(bytes, int(*page), *longSide, *maxScale, int(*ms));
            reply.insert(QStringLiteral("pages"), rendered.pageCount);
            return ReaderWire::Frame{reply, {rendered.png}};
        }
    } catch (const Error& error) {
        // Replaces the reply begun above, so nothing half filled goes out with an error.
        return failure(header, error.errorDescription());
    }
    // Reached when the kind matched no branch, since each branch returns by itself.
    return failure(header, malformed());
}

} // namespace larkspan::ReaderService
