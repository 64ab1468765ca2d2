/*
 * Adapts the program's picture, code and document interfaces to calls on a ReaderClient. The two
 * PictureReader operations return a function that queues its call as background work and hands
 * back a QFuture; the class methods call the reader on the calling thread and block until it
 * answers. What is decided here is mainly the deadline of each call, and how a reading without a
 * result is reported.
 */
#include "reader/ReaderTools.h"

#include "pictures/PictureLabels.h"
#include "pictures/TextRecognition.h"
#include "reader/ReaderClient.h"

#include <QPromise>

namespace larkspan::ReaderTools {

namespace {

// The extra time a document request gets beyond the reading time it gives the reader.
constexpr int kDocumentSlackMs = 5000;

} // namespace

// With 20 seconds asked and 5 left to the caller, the caller's timer is returned. Seconds are held
// between 0 and a day, so a negative value gives a deadline already reached; passed on as it is,
// it would make a QDeadlineTimer that never expires.
QDeadlineTimer deadlineWithin(double seconds)
{
    const QDeadlineTimer own(qint64(std::clamp(seconds, 0.0, 86400.0) * 1000));
    const QDeadlineTimer caller = PictureWork::deadline();
    return caller.isForever() || own.deadline() < caller.deadline() ? own : caller;
}

namespace {

// Runs a request to the reader process on the background pool; the reader keeps the time limit.
template <typename T> QFuture<T> inReader(std::function<T()> work)
{
    // QPromise can only be moved, so a shared pointer lets the closure holding it be copied and
    // keeps it alive until the work has run.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    PictureWork::start(WorkPriority::utility, [promise, work = std::move(work)] {
        try {
            promise->addResult(work());
        } catch (...) {
            // Rethrown where the future's result is taken. finish() must follow here too, or the
            // waiting side would not be released.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace

PictureReader::ReadText pictureText(ReaderClient& reader, double seconds)
{
    ReaderClient* process = &reader;
    return [process, seconds](const QByteArray& data, const PictureCopyFacts& copy) {
        // The timer is made inside the work, so time spent in the queue does not count. With 20
        // seconds for each reading it is 2 * 20 * 1000 = 40000 ms.
        return inReader<PictureText>([process, data, seconds, copy] {
            // Text and labels from one decode: the two readings' time together.
            const ReaderWire::PictureReading reading =
                process->read(data, true, true, false, QDeadlineTimer(qint64(2 * seconds * 1000)), copy);
            if (!reading.lines)
                throw Error(reading.textError.isEmpty() ? QStringLiteral("The picture could not be read.")
                                                        : reading.textError);
            // Missing labels do not fail the reading: they stay unset and the text is still
            // returned.
            std::optional<QStringList> labels;
            if (reading.labels)
                labels = PictureLabels::fromClassifications(*reading.labels);
            return PictureText(TextRecognition::joined(*reading.lines),
                               std::make_shared<const QList<TextObservation>>(*reading.lines), labels);
        });
    };
}

PictureReader::Label pictureLabels(ReaderClient& reader, double seconds)
{
    ReaderClient* process = &reader;
    // The text lines go unused. Labels are the whole result here, so their absence throws, unlike
    // in pictureText().
    return [process, seconds](const QByteArray& data, std::shared_ptr<const QList<TextObservation>>,
                              const PictureCopyFacts& copy) {
        return inReader<QStringList>([process, data, seconds, copy] {
            const ReaderWire::PictureReading reading =
                process->read(data, false, true, false, QDeadlineTimer(qint64(seconds * 1000)), copy);
            if (!reading.labels)
                throw Error(reading.labelsError.isEmpty() ? QStringLiteral("The picture could not be labelled.")
                                                          : reading.labelsError);
            return PictureLabels::fromClassifications(*reading.labels);
        });
    };
}

QList<TextObservation> Recognizer::recognize(const QByteArray& picture, bool languageCorrection)
{
    Q_UNUSED(languageCorrection) // Tesseract's English model applies its own dictionary either way
    const ReaderWire::PictureReading reading = m_reader.read(picture, true, false, false, deadlineWithin(m_seconds));
    // An empty list is a valid answer, a picture without text; only an unset one throws.
    if (!reading.lines)
        throw Error(reading.textError.isEmpty() ? QStringLiteral("The picture could not be read.") : reading.textError);
    return *reading.lines;
}

QList<BarcodeReader::Barcode> Codes::read(const QByteArray& picture)
{
    return m_reader.read(picture, false, false, true, deadlineWithin(m_seconds)).codes;
}

QRCodeEncoder::Symbol QREncoder::encode(const QByteArray& message, Correction correction)
{
    try {
        return m_reader.encodeQR(message, correction, deadlineWithin(m_seconds));
    } catch (const Error&) {
        // Callers test the symbol they get and need no handler for Error.
        return {};
    }
}

QString Documents::pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters)
{
    // The reader is told the reading time and the wait lasts 5000 ms longer, so it can stop by
    // itself and still send its answer: 10000 asked makes a deadline of 15000.
    return m_reader.pdfText(pdf, maxPages, milliseconds, maxCharacters,
                            QDeadlineTimer(milliseconds + kDocumentSlackMs));
}

DocumentReader::Page Documents::pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                                        int renderMilliseconds)
{
    return m_reader.pdfPage(pdf, index, longSide, maxScale, renderMilliseconds,
                            QDeadlineTimer(renderMilliseconds + kDocumentSlackMs));
}

PictureDecoder::Prepared Decoder::prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes,
                                          int thumbnailSide)
{
    return m_reader.prepare(bytes, maxPixels, maxPngBytes, thumbnailSide, deadlineWithin(m_seconds));
}

} // namespace larkspan::ReaderTools
