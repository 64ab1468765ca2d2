#pragma once

#include "platform/BarcodeReader.h"
#include "platform/DocumentReader.h"
#include "platform/ImageClassifier.h"
#include "platform/PictureDecoder.h"
#include "platform/QRCodeEncoder.h"
#include "platform/TextRecognizer.h"
#include "reader/ReaderWire.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The reading of pictures and documents itself, in the calling process: decoding (Qt's readers
// and their plug-ins, libheif), text recognition (Tesseract), codes (ZXing), labels and PDF
// (Poppler), through the optional modules. Run by the reader process (larkspan-reader) for the
// program, which never runs any of it; the tests and benchmarks run it directly. Any thread;
// blocks while it works. Failures throw larkspan::Error with a sentence for the user.
namespace DirectReading {

// Pictures with more pixels than this are refused rather than decoded.
inline constexpr qint64 kMaxPixels = 80'000'000;
// Pictures smaller than this (longer side, pixels) are enlarged before their text is read: small
// screen text reads poorly at its native size.
inline constexpr int kEnlargeBelow = 1600;
// Lines whose mean word confidence (0–100) is below this are taken for noise and dropped.
inline constexpr int kMinLineConfidence = 40;

// The picture of the bytes, in any format Qt's readers know or, where the build reads it, HEIF;
// refused (throws) when it declares or has more than `maxPixels`, or is no picture.
QImage decode(const QByteArray& bytes, qint64 maxPixels = kMaxPixels);

// The lines of text in a decoded picture, in reading order.
QList<TextObservation> recognize(const QImage& picture);

// The codes in a decoded picture. When none is found the picture is read once more for DataMatrix
// codes with a white margin around it: some generators draw them without their quiet zone, and
// such a code reads only so.
QList<BarcodeReader::Barcode> codes(const QImage& picture);

// One reading of a picture: `wantText` the lines, `wantLabels` the labels (which need the codes
// and the lines: read here when not asked for, but not returned; and take what the picture's copy
// told), `wantCodes` the codes; each from the one decode. Throws when the bytes are no picture or
// too large.
ReaderWire::PictureReading read(const QByteArray& bytes, bool wantText, bool wantLabels, bool wantCodes,
                                const PictureCopyFacts& copy = {});

// A copied picture of another type made ready for the history: its PNG and thumbnail. Throws
// when it is no picture.
PictureDecoder::Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide);

// A message as a QR code grid (side 0 when it does not fit or codes cannot be made).
QRCodeEncoder::Symbol encodeQR(const QByteArray& message, QRCodeEncoder::Correction correction);

// The documents' text layer and pages (Poppler). Throws when PDF reading is not available.
QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters);
DocumentReader::Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                             int renderMilliseconds);

// The platform interfaces over this reading, in the calling process.
class Recognizer : public TextRecognizer {
public:
    QList<TextObservation> recognize(const QByteArray& picture, bool languageCorrection) override;
};
class Codes : public BarcodeReader {
public:
    QList<Barcode> read(const QByteArray& picture) override;
};
class QREncoder : public QRCodeEncoder {
public:
    Symbol encode(const QByteArray& message, Correction correction) override;
};
class Documents : public DocumentReader {
public:
    QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters) override;
    Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale, int renderMilliseconds) override;
};
class Decoder : public PictureDecoder {
public:
    Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide) override;
};

} // namespace DirectReading

} // namespace larkspan
