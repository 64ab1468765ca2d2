/*
 * Turns the bytes of pictures and PDF files into text lines, codes, labels, page images and
 * history thumbnails. Picture bytes first pass through decode, which holds them to the pixel
 * limit; the decoded image then goes to recognize and codes, which flatten it to gray on white
 * before a module sees it. read runs these on a single decode and keeps an Error in one part from
 * losing the others, while prepare re-encodes the picture as PNG for the history. The classes at
 * the end decode where needed and forward to the free functions.
 */
#include "reader/DirectReading.h"

#include "base/Error.h"
#include "modules/BarcodeModule.h"
#include "modules/DocumentModule.h"
#include "modules/OcrModule.h"
#include "pictures/HeifImage.h"
#include "pictures/ImageTools.h"
#include "pictures/PictureClassifier.h"
#include "store/ClipboardStore.h"
#include "support/OptionalModule.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <cstring>

namespace larkspan::DirectReading {

namespace {

QString unreadable()
{
    return QStringLiteral("The picture could not be read.");
}

// prepare compares a caught error's sentence with this one to tell an oversized picture from an
// unreadable one, so both throws in decode must take the wording from here.
QString tooLarge()
{
    return QStringLiteral("The picture is too large to read.");
}

// Transparent pixels read as white paper (text and codes are dark on light).
QImage onWhite(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // Premultiplied channels are already scaled by alpha and so are at most alpha, which makes
    // blending on white a plain addition that cannot pass 255.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < flat.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const int a = qAlpha(in[x]);
            // A clear pixel (a = 0, channels 0) becomes 255, white; half-transparent black (a =
            // 128) becomes 0 + 255 - 128 = 127; an opaque pixel keeps its colour.
            out[x] = qRgb(qRed(in[x]) + 255 - a, qGreen(in[x]) + 255 - a, qBlue(in[x]) + 255 - a);
        }
    }
    return flat;
}

// The margin given to a picture whose codes were not found: a tenth of its longer side, at least
// 8 pixels, more than the quiet zone of any code that fills it.
QImage withMargin(const QImage& gray)
{
    // A 300x200 picture gets max(8, 30) = 30 pixels on each side and becomes 360x260; a 50x50 one
    // gets 8 and becomes 66x66.
    const int margin = std::max(8, std::max(gray.width(), gray.height()) / 10);
    QImage padded(gray.width() + 2 * margin, gray.height() + 2 * margin, QImage::Format_Grayscale8);
    if (padded.isNull())
        return {};
    padded.fill(255);
    // Copied row by row because scan lines may carry padding at their end; a gray pixel is one
    // byte, so the width is also the byte count.
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(padded.scanLine(y + margin) + margin, gray.constScanLine(y), size_t(gray.width()));
    return padded;
}

// Turns a missing module into an Error with its reason, so the PDF functions can use the result
// without a null check.
DocumentModule* documents()
{
    DocumentModule* module = Modules::documents();
    if (!module)
        throw Error(Modules::problem(Modules::documentsModule(), QStringLiteral("Reading PDF files")));
    return module;
}

} // namespace

QImage decode(const QByteArray& bytes, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The limit set below is in megabytes: 80,000,000 pixels of 4 bytes give 305 + 1 = 306. The
    // added one also keeps a small `maxPixels` from giving 0, which Qt takes as no limit.
    QImageReader reader(&buffer);
    // Qt's own guard against sizes a header may declare: the memory of `maxPixels` pixels.
    reader.setAllocationLimit(int(std::min<qint64>(maxPixels * 4 / (1024 * 1024) + 1, 1 << 30)));
    // The declared size is checked before any pixel is decoded, so an oversized picture costs
    // little. A format that does not tell its size gives an invalid one here and is left to the
    // check after decoding.
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxPixels)
        throw Error(tooLarge());
    QImage image = reader.read();
    if (image.isNull() && HeifImage::available())
        image = HeifImage::decode(bytes);
    if (image.isNull())
        throw Error(unreadable());
    // Checked again on the real size: the header may have told none, and a picture decoded by
    // HeifImage did not come through the reader.
    if (qint64(image.width()) * image.height() > maxPixels)
        throw Error(tooLarge());
    return image;
}

QList<TextObservation> recognize(const QImage& picture)
{
    QImage image = picture;
    const int longer = std::max(image.width(), image.height());
    if (longer < kEnlargeBelow) {
        // Whole factors only: a longer side of 500 gives 1600 / 500 = 3, 700 gives 2, 900 gives 1
        // (left as it is), and 100 would give 16 but is held to 3. The inner max keeps an empty
        // picture from dividing by zero.
        const int factor = std::max(1, std::min(3, kEnlargeBelow / std::max(1, longer)));
        if (factor > 1)
            image = image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage gray = onWhite(image).convertToFormat(QImage::Format_Grayscale8);
    // Tesseract itself lives in a module of its own, opened on the first picture.
    OcrModule* ocr = Modules::ocr();
    if (!ocr)
        throw Error(Modules::problem(Modules::ocrModule(), QStringLiteral("Text recognition")));
    QList<TextObservation> lines;
    QString error;
    if (!ocr->recognize(gray, kMinLineConfidence, &lines, &error))
        throw Error(error);
    return lines;
}

QList<BarcodeReader::Barcode> codes(const QImage& picture)
{
    // ZXing lives in a module of its own, opened on the first picture.
    BarcodeModule* module = Modules::barcode();
    if (!module)
        throw Error(Modules::problem(Modules::barcodeModule(), QStringLiteral("Reading codes")));
    const QImage gray = onWhite(picture).convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw Error(unreadable());
    QList<BarcodeReader::Barcode> found = module->read(gray, BarcodeModule::Formats::all);
    if (!found.isEmpty())
        return found;
    const QImage padded = withMargin(gray);
    if (padded.isNull())
        return found;
    // Only the picture without its margin is searched for all formats; this second pass costs
    // another search and is kept to the one format that needs it.
    return module->read(padded, BarcodeModule::Formats::dataMatrix);
}

ReaderWire::PictureReading read(const QByteArray& bytes, bool wantText, bool wantLabels, bool wantCodes,
                                const PictureCopyFacts& copy)
{
    const QImage picture = decode(bytes);
    ReaderWire::PictureReading reading;
    QList<TextObservation> lines;
    // Tells a picture without text from one whose text could not be read: the classifier gets an
    // empty list for the first and null for the second.
    bool linesRead = false;
    if (wantText || wantLabels) {
        try {
            lines = recognize(picture);
            linesRead = true;
            if (wantText)
                reading.lines = lines;
        } catch (const Error& error) {
            reading.textError = error.errorDescription();
        }
    }
    if (wantCodes || wantLabels) {
        try {
            reading.codes = codes(picture);
        } catch (const Error&) {
            // No code reader at hand (its module is missing): the other labels still hold.
        }
    }
    if (wantLabels) {
        try {
            reading.labels = PictureClassifier::judge(
                PictureClassifier::measure(picture, linesRead ? &lines : nullptr, reading.codes, copy));
        } catch (const Error& error) {
            reading.labelsError = error.errorDescription();
        }
    }
    // Cleared only now, since the labels above are judged from the codes even when the caller did
    // not ask for them.
    if (!wantCodes)
        reading.codes.clear();
    return reading;
}

// An Error from decode becomes a result here: too many pixels set `problem`, and other failures
// leave both `problem` and `png` empty.
PictureDecoder::Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide)
{
    PictureDecoder::Prepared prepared;
    QImage image;
    try {
        image = decode(bytes, maxPixels);
    } catch (const Error& error) {
        // Said in the history's own words, as the program's own decoding says them.
        if (error.errorDescription() == tooLarge())
            prepared.problem = QStringLiteral("a picture with too many pixels was not saved");
        return prepared;
    }
    const QByteArray png = ImageTools::encodePNG(image);
    if (png.isEmpty())
        return prepared;
    if (png.size() > maxPngBytes) {
        prepared.problem = QStringLiteral("a very large image was not saved");
        return prepared;
    }
    // The history's own thumbnail.
    const std::optional<QByteArray> thumbnail = ClipboardStore::thumbnailPNG(image, thumbnailSide);
    if (!thumbnail) {
        prepared.problem = QStringLiteral("a picture was not saved: its thumbnail could not be written");
        return prepared;
    }
    // Filled only after every check has passed, so a result that names a problem carries no
    // picture.
    prepared.thumbnail = *thumbnail;
    prepared.png = png;
    prepared.size = image.size();
    return prepared;
}

QRCodeEncoder::Symbol encodeQR(const QByteArray& message, QRCodeEncoder::Correction correction)
{
    // ZXing's writer takes the level on a 0–8 scale: 1–2 low, 3–4 medium, 5–6 quartile, 7–8 high.
    int scale = 4;
    // Each level takes the upper value of its pair on that scale.
    switch (correction) {
    case QRCodeEncoder::Correction::low: scale = 2; break;
    case QRCodeEncoder::Correction::medium: scale = 4; break;
    case QRCodeEncoder::Correction::quartile: scale = 6; break;
    case QRCodeEncoder::Correction::high: scale = 8; break;
    }
    // ZXing lives in a module of its own; without it no code is made (the reason is logged once).
    BarcodeModule* module = Modules::barcode();
    if (!module)
        return {};
    return module->encode(message, scale);
}

QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters)
{
    return documents()->pdfText(pdf, maxPages, milliseconds, maxCharacters);
}

DocumentReader::Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale, int renderMilliseconds)
{
    DocumentModule* module = documents();
    DocumentReader::Page page;
    QImage image;
    // The page count is kept even when no image was rendered; `png` then stays empty.
    page.pageCount = module->pdfPage(pdf, index, longSide, maxScale, renderMilliseconds, &image);
    if (!image.isNull())
        page.png = ImageTools::encodePNG(image);
    return page;
}

QList<TextObservation> Recognizer::recognize(const QByteArray& picture, bool languageCorrection)
{
    Q_UNUSED(languageCorrection) // Tesseract's English model applies its own dictionary either way
    return DirectReading::recognize(decode(picture));
}

QList<BarcodeReader::Barcode> Codes::read(const QByteArray& picture)
{
    return DirectReading::codes(decode(picture));
}

QRCodeEncoder::Symbol QREncoder::encode(const QByteArray& message, Correction correction)
{
    return encodeQR(message, correction);
}

QString Documents::pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters)
{
    // The qualified name is needed: a plain pdfText would find this member, whose parameters are
    // the same, and call itself without end.
    return DirectReading::pdfText(pdf, maxPages, milliseconds, maxCharacters);
}

DocumentReader::Page Documents::pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                                        int renderMilliseconds)
{
    return DirectReading::pdfPage(pdf, index, longSide, maxScale, renderMilliseconds);
}

PictureDecoder::Prepared Decoder::prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes,
                                          int thumbnailSide)
{
    return DirectReading::prepare(bytes, maxPixels, maxPngBytes, thumbnailSide);
}

} // namespace larkspan::DirectReading
