/*
 * Turns a classifier's identifiers into a short list of distinct labels, away from the calling
 * thread. with() wraps a classifier as a function whose answers pass through fromClassifications()
 * and clean(). labels() runs such a function under a time limit and hands its result or its
 * exception on through a future.
 */
#include "pictures/PictureLabels.h"

#include "pictures/TextRecognition.h"

#include <QPromise>
#include <QSet>

namespace larkspan::PictureLabels {

QStringList clean(const QStringList& identifiers)
{
    QStringList taken;
    QSet<QString> seen;
    for (QString label : identifiers) {
        label.replace(QLatin1Char('_'), QLatin1Char(' '));
        qsizetype start = 0;
        qsizetype end = label.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(label[start]))
            ++start;
        while (end > start && blank(label[end - 1]))
            --end;
        label = label.mid(start, end - start);
        if (label.isEmpty())
            continue;
        const QString lower = label.toLower();
        if (seen.contains(lower))
            continue;
        // Lower case serves the comparison only: of "QR_code" and "qr code", the first is kept, as
        // "QR code".
        seen.insert(lower);
        taken << label;
        // Counted after empty and repeated labels are dropped, so those never use up a place.
        if (taken.size() == kMaxLabels)
            break;
    }
    return taken;
}

QStringList fromClassifications(const QList<ImageClassifier::Classification>& classifications)
{
    QStringList identifiers;
    for (const auto& classification : classifications)
        if (classification.confident)
            identifiers << classification.identifier;
    return clean(identifiers);
}

Classify with(ImageClassifier& classifier)
{
    ImageClassifier* engine = &classifier;
    return [engine](const QByteArray& picture) { return fromClassifications(engine->classify(picture)); };
}

QStringList none(const QByteArray&)
{
    return {};
}

QFuture<QStringList> labels(const QByteArray& picture, double timeoutSeconds, Classify classify)
{
    auto promise = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> future = promise->future();
    promise->start();
    PictureWork::waiters().start([promise, picture, timeoutSeconds, classify = std::move(classify)] {
        try {
            promise->addResult(
                VisionCall::run<QStringList>(timeoutSeconds, [picture, classify] { return classify(picture); }));
        } catch (...) {
            // Stored in the promise, the exception is rethrown to whoever takes the result from
            // the future; finish() below must follow on both paths.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace larkspan::PictureLabels
