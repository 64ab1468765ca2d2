#pragma once

#include "platform/BarcodeReader.h"
#include "platform/DocumentReader.h"
#include "platform/PictureDecoder.h"
#include "platform/QRCodeEncoder.h"
#include "pictures/PictureReader.h"
#include "platform/TextRecognizer.h"

#include <QDeadlineTimer>

namespace larkspan {

class ReaderClient;

// The platform's readers of pictures and documents over the reader process (reader/ReaderClient.h):
// what the program hands to the logic in place of Tesseract, ZXing, Poppler and Qt's image
// plug-ins, none of which it loads itself. Each request waits no longer than its own limit, or the
// limit of the picture work that calls it (PictureWork::deadline()) when that comes first; the
// reader is killed when it passes it. A reader that fails throws ReaderFailure.
namespace ReaderTools {

// The earlier of the calling picture work's limit and `seconds` from now.
QDeadlineTimer deadlineWithin(double seconds);

// The history's picture reading (PictureReader's two operations) in the reader process: the text
// reading asks for the labels too, both from one decode of the picture, with `seconds` for each;
// the labelling alone serves a picture whose text is known. Each request carries what the
// picture's copy told, for its labels. (`reader` must outlive the work.)
PictureReader::ReadText pictureText(ReaderClient& reader, double seconds = PictureReader::kPictureReadingSeconds);
PictureReader::Label pictureLabels(ReaderClient& reader, double seconds = PictureReader::kPictureReadingSeconds);

class Recognizer : public TextRecognizer {
public:
    explicit Recognizer(ReaderClient& reader, double seconds = 20) : m_reader(reader), m_seconds(seconds) { }
    QList<TextObservation> recognize(const QByteArray& picture, bool languageCorrection) override;

private:
    ReaderClient& m_reader;
    double m_seconds;
};

class Codes : public BarcodeReader {
public:
    explicit Codes(ReaderClient& reader, double seconds = 10) : m_reader(reader), m_seconds(seconds) { }
    QList<Barcode> read(const QByteArray& picture) override;

private:
    ReaderClient& m_reader;
    double m_seconds;
};

// No code (side 0) when the reader fails.
class QREncoder : public QRCodeEncoder {
public:
    explicit QREncoder(ReaderClient& reader, double seconds = 10) : m_reader(reader), m_seconds(seconds) { }
    Symbol encode(const QByteArray& message, Correction correction) override;

private:
    ReaderClient& m_reader;
    double m_seconds;
};

// Each request gets the reading time it asks for and a few seconds more.
class Documents : public DocumentReader {
public:
    explicit Documents(ReaderClient& reader) : m_reader(reader) { }
    QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters) override;
    Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale, int renderMilliseconds) override;

private:
    ReaderClient& m_reader;
};

class Decoder : public PictureDecoder {
public:
    explicit Decoder(ReaderClient& reader, double seconds = 20) : m_reader(reader), m_seconds(seconds) { }
    Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide) override;

private:
    ReaderClient& m_reader;
    double m_seconds;
};

} // namespace ReaderTools

} // namespace larkspan
