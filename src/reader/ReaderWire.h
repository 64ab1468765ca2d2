#pragma once

#include "pictures/PictureCopyFacts.h"
#include "platform/BarcodeReader.h"
#include "platform/ImageClassifier.h"
#include "platform/QRCodeEncoder.h"
#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// What the program and its reader process (larkspan-reader) say to each other over the reader's
// standard input and output: frames, each a JSON header and a few binary parts (picture bytes,
// PNG), length-prefixed and bounded. Both sides read the other's frames as outside bytes: every
// size is checked before anything is allocated, and a frame that breaks the form is refused with
// a sentence saying how.
namespace ReaderWire {

// "LKR1", the header's size, the number of parts, then each part's size (32-bit, big-endian);
// then the header (a JSON object in UTF-8) and the parts, one after the other.
inline constexpr char kMagic[4] = {'L', 'K', 'R', '1'};
inline constexpr qsizetype kFixedPrefixBytes = 12;
inline constexpr qsizetype kMaxHeaderBytes = 8 * 1024 * 1024;
inline constexpr int kMaxParts = 4;
// The largest picture the program hands over (a copied TIFF) with room to spare; the largest answer
// (a PNG for the history, at most 40,000,000 bytes, and its thumbnail) is far below.
inline constexpr qint64 kMaxPartBytes = 128 * 1024 * 1024;

struct Frame {
    QJsonObject header;
    QList<QByteArray> parts;
    bool operator==(const Frame&) const = default;
};

// The frame's bytes; empty when it breaks a bound (too many parts, a header or parts too large).
QByteArray encode(const Frame& frame);

// Reads frames out of bytes as they arrive.
class FrameDecoder {
public:
    enum class Step { needMore, frame, malformed };

    void append(QByteArrayView bytes);
    // The next whole frame into `out`, or needMore; malformed (with error()) when the bytes break
    // the form, after which the decoder stays malformed.
    Step next(Frame* out);
    QString error() const { return m_error; }
    // Bytes held that are not yet part of a returned frame.
    qsizetype buffered() const { return m_buffer.size() - m_start; }
    // At least this many more bytes are needed before next() can give a frame (1 when the sizes
    // are not known yet).
    qint64 missing() const;

private:
    Step fail(const QString& why);

    QByteArray m_buffer;
    qsizetype m_start = 0;
    QString m_error;
};

// --- What crosses, as JSON --------------------------------------------------------------------
// Each fromJson() takes a value of the other side as outside input: none when it breaks the form.

QJsonValue linesToJson(const QList<TextObservation>& lines);
std::optional<QList<TextObservation>> linesFromJson(const QJsonValue& value);

QJsonValue codesToJson(const QList<BarcodeReader::Barcode>& codes);
std::optional<QList<BarcodeReader::Barcode>> codesFromJson(const QJsonValue& value);

QJsonValue classificationsToJson(const QList<ImageClassifier::Classification>& classifications);
std::optional<QList<ImageClassifier::Classification>> classificationsFromJson(const QJsonValue& value);

// What a picture's copy told, for its labels (a "read" request's member "copy"): an object of
// booleans, each false when absent.
QJsonValue copyFactsToJson(const PictureCopyFacts& copy);
std::optional<PictureCopyFacts> copyFactsFromJson(const QJsonValue& value);

// A QR code grid: its side and its modules, row by row, as a string of '0' and '1'.
QJsonValue symbolToJson(const QRCodeEncoder::Symbol& symbol);
std::optional<QRCodeEncoder::Symbol> symbolFromJson(const QJsonValue& value);

// What one reading of a picture gives (a "read" request's answer): its text lines, its codes and its
// labels, each from the one decode; a part not asked for is absent, one that failed is absent with
// the reason in its error.
struct PictureReading {
    std::optional<QList<TextObservation>> lines;
    QString textError;
    std::optional<QList<ImageClassifier::Classification>> labels;
    QString labelsError;
    QList<BarcodeReader::Barcode> codes;
    bool operator==(const PictureReading&) const = default;
};
// Into and out of a reply's header (the members "lines", "textError", "labels", "labelsError",
// "codes"); none when a member breaks the form.
void readingToJson(const PictureReading& reading, QJsonObject& header);
std::optional<PictureReading> readingFromJson(const QJsonObject& header);

// An integer member within [min, max]; none when it is missing, not a whole number, or outside.
std::optional<qint64> integer(const QJsonObject& object, QLatin1StringView key, qint64 min, qint64 max);

// The kinds of request, as their header's "kind" names them.
namespace Kind {
inline constexpr QLatin1StringView read("read");         // a picture: text, codes, labels
inline constexpr QLatin1StringView prepare("prepare");   // a copied picture of another type, to PNG
inline constexpr QLatin1StringView encodeQR("encodeQR"); // a message to a QR code grid
inline constexpr QLatin1StringView pdfText("pdfText");   // a PDF's text layer
inline constexpr QLatin1StringView pdfPage("pdfPage");   // one page of a PDF as PNG
} // namespace Kind

} // namespace ReaderWire

} // namespace larkspan
