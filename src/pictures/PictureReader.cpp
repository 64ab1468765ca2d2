#include "pictures/PictureReader.h"

#include "base/ContinueOn.h"
#include "base/HeapTrim.h"
#include "pictures/PictureLabels.h"
#include "pictures/TextRecognition.h"
#include "privacy/SensitiveDetector.h"
#include "platform/ReaderFailure.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "base/TextUnits.h"
#include "support/SecureFile.h"

#include <QMetaObject>

namespace larkspan {

struct PictureReader::PictureCycle {
    QUuid id;
    QString hash;
    std::optional<QByteArray> data;
    std::optional<QString> text;
    std::shared_ptr<const QList<TextObservation>> lines; // what the text was read from in this cycle
    std::optional<QStringList> labels;
    bool failed = false;
    QString finalFailure; // how reading it ended the reader process: it is never read again
};

PictureReader::PictureReader(ClipboardStore& store, AppSettings& settings, QObject* parent)
    : QObject(parent), m_store(store), m_settings(settings)
{ }

PictureReader::~PictureReader() = default;

PictureReader::ReadText PictureReader::readPictureTextWith(TextRecognizer& recognizer)
{
    TextRecognition::Perform perform = TextRecognition::with(recognizer);
    return [perform](const QByteArray& data, const PictureCopyFacts&) {
        return TextRecognition::reading(data, kPictureReadingSeconds, true, perform)
            .then([](const QList<TextObservation>& lines) {
                return PictureText(TextRecognition::joined(lines),
                                   std::make_shared<const QList<TextObservation>>(lines));
            });
    };
}

PictureReader::ReadText PictureReader::defaultReadPictureText()
{
    return [](const QByteArray&, const PictureCopyFacts&) { return QtFuture::makeReadyFuture(PictureText()); };
}

PictureReader::Label PictureReader::defaultLabelPicture()
{
    return [](const QByteArray& data, std::shared_ptr<const QList<TextObservation>>, const PictureCopyFacts&) {
        return PictureLabels::labels(data, kPictureReadingSeconds);
    };
}

void PictureReader::notePictureCopy(const QString& hash, const PictureCopyFacts& facts)
{
    if (!m_copyFacts.contains(hash)) {
        m_copyOrder.append(hash);
        while (m_copyOrder.size() > kRememberedCopies)
            m_copyFacts.remove(m_copyOrder.takeFirst());
    }
    m_copyFacts.insert(hash, facts);
}

void PictureReader::relabelOnce()
{
    const QString marker = m_store.directory() + QLatin1Char('/') + kLabelsVersionFile;
    const SecureFile::ReadResult noted = SecureFile::read(marker, nullptr);
    if (noted.ok() && noted.bytes.trimmed().toInt() >= kLabelsVersion)
        return;
    if (m_store.forgetEmptyPictureLabels())
        m_store.flushSaves(); // written before the note, so that a stop in between reads them again
    SecureFile::write(QByteArray::number(kLabelsVersion) + '\n', marker, nullptr);
}

QFuture<void> PictureReader::readTextInPictures()
{
    if (!m_settings.readPictureText() || m_readingPictures)
        return QtFuture::makeReadyFuture();
    m_readingPictures = true;
    m_pictureRun = std::make_shared<QPromise<void>>();
    m_pictureRun->start();
    QFuture<void> future = m_pictureRun->future();
    readNextPicture();
    return future;
}

void PictureReader::endPictureRun()
{
    // What the run read (pictures, answers) is freed: its pages go back to the system.
    if (std::exchange(m_runReadAny, false))
        trimHeap();
    m_readingPictures = false;
    if (auto run = std::exchange(m_pictureRun, nullptr))
        run->finish();
}

void PictureReader::readNextPicture()
{
    if (!m_settings.readPictureText()) {
        endPictureRun();
        return;
    }
    // The first picture, in list order, that still lacks text or labels and has not failed too often.
    const ClipItem* chosen = nullptr;
    for (const ClipItem& item : m_store.items()) {
        if (!item.imageHash() || item.sensitiveReason() || item.readFailure()
            || (item.imageText() && item.imageLabels()))
            continue;
        if (m_pictureFailures.value(*item.imageHash()) >= kMaxPictureFailures)
            continue;
        chosen = &item;
        break;
    }
    if (!chosen) {
        endPictureRun();
        return;
    }

    auto cycle = std::make_shared<PictureCycle>();
    cycle->id = chosen->id;
    cycle->hash = *chosen->imageHash();
    cycle->text = chosen->imageText();
    cycle->labels = chosen->imageLabels();
    cycle->data = m_store.imageData(*chosen);

    if (cycle->text) {
        readPictureLabels(cycle);
        return;
    }
    if (!cycle->data) {
        cycle->text = QString();
        readPictureLabels(cycle);
        return;
    }
    QFuture<PictureText> reading =
        readPictureText ? readPictureText(*cycle->data, m_copyFacts.value(cycle->hash)) : QFuture<PictureText>();
    // A cancelled operation counts as a failure.
    continueOnAnyEnd(this, reading, [this, cycle](QFuture<PictureText> done) {
        try {
            if (done.isCanceled() || done.resultCount() == 0) {
                done.waitForFinished(); // a failure of the reading passes on as it is
                throw TextRecognition::TimedOut();
            }
            const PictureText read = done.result();
            cycle->lines = read.lines;
            QString text = read.text.trimmed();
            if (SensitiveDetector::detectInPictureText(text))
                text.clear();
            cycle->text = TextUnits::graphemePrefix(text, kMaxPictureTextCharacters);
            if (!cycle->labels && read.labels)
                cycle->labels = read.labels;
        } catch (...) {
            noteFailure(*cycle, std::current_exception());
        }
        // Nothing more is asked of a picture that ended the reader.
        if (!cycle->finalFailure.isEmpty())
            finishPictureCycle(cycle);
        else
            readPictureLabels(cycle);
    });
}

void PictureReader::readPictureLabels(std::shared_ptr<PictureCycle> cycle)
{
    if (cycle->labels) {
        finishPictureCycle(cycle);
        return;
    }
    if (!cycle->data) {
        cycle->labels = QStringList();
        finishPictureCycle(cycle);
        return;
    }
    QFuture<QStringList> labelling =
        labelPicture ? labelPicture(*cycle->data, std::exchange(cycle->lines, nullptr), m_copyFacts.value(cycle->hash))
                     : QFuture<QStringList>();
    continueOnAnyEnd(this, labelling, [this, cycle](QFuture<QStringList> done) {
        try {
            if (done.isCanceled() || done.resultCount() == 0) {
                done.waitForFinished();
                throw VisionCall::TimedOut();
            }
            cycle->labels = done.result();
        } catch (...) {
            noteFailure(*cycle, std::current_exception());
        }
        finishPictureCycle(cycle);
    });
}

void PictureReader::finishPictureCycle(std::shared_ptr<PictureCycle> cycle)
{
    // Switched off meanwhile: nothing of this cycle is written or counted.
    if (!m_settings.readPictureText()) {
        endPictureRun();
        return;
    }
    m_runReadAny = true;
    if (!cycle->finalFailure.isEmpty()) {
        // Counted once, for good: reading it again would only end the reader again, at this start
        // or any later one.
        m_store.recordPictureProblem(
            QStringLiteral("reading a picture ended the reader (%1): it is not read again").arg(cycle->finalFailure));
        m_store.setReadFailure(cycle->id, cycle->finalFailure);
    } else if (cycle->failed) {
        ++m_pictureFailures[cycle->hash];
    }

    if (cycle->text || cycle->labels)
        m_store.setPictureText(cycle->id, cycle->text, cycle->labels);
    if (cycle->labels && m_copyFacts.remove(cycle->hash))
        m_copyOrder.removeOne(cycle->hash);

    if (cycle->failed && cycle->finalFailure.isEmpty() && m_pictureFailures.value(cycle->hash) < kMaxPictureFailures) {
        endPictureRun(); // tried again by the next run
        return;
    }
    // The next cycle starts from the event loop: the main thread handles what waits meanwhile,
    // and a long row of pictures that need no reading (missing files) never deepens the stack.
    QMetaObject::invokeMethod(
        this, [this] { readNextPicture(); }, Qt::QueuedConnection);
}

void PictureReader::noteFailure(PictureCycle& cycle, std::exception_ptr error)
{
    cycle.failed = true;
    try {
        std::rethrow_exception(error);
    } catch (const ReaderFailure& failure) {
        if (failure.isFinal())
            cycle.finalFailure = failure.reason();
    } catch (...) {
        // an ordinary failure: tried again by a later run, up to kMaxPictureFailures
    }
}

void PictureReader::forgetPictureText()
{
    m_store.forgetPictureText();
}

} // namespace larkspan
