#pragma once

#include "store/ClipItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

// Finds the picture entries of the history that look like a given one, by the distance of their
// perceptual prints; keeps one print per picture in memory. Bound to the main thread: its fields
// are read and written only there, and the prints are made on worker threads.
class PictureSimilarity : public QObject {
    Q_OBJECT

public:
    using Print = QList<float>;
    // An entry's picture bytes, or nothing.
    using ImageData = std::function<QFuture<std::optional<QByteArray>>(const ClipItem&)>;

    explicit PictureSimilarity(QObject* parent = nullptr);

    // Prints made so far, and when making a print last failed, by picture hash. Both grow until
    // emptyCaches(), which the lock trigger calls.
    QHash<QString, Print> prints;
    QHash<QString, QDateTime> failed;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    // Picture bytes to a print; the default makes a perceptual print with a 10 s limit.
    std::function<QFuture<Print>(const QByteArray&)> makePrint = [](const QByteArray& bytes) {
        return featurePrint(bytes, kPrintSeconds);
    };

    // The entries among `candidates` (in their order) whose pictures look like the target's,
    // nearest first, at most `limit`. Never fails; a picture that cannot be printed does not take
    // part. Cancelling the returned future ends the walk before the next print with no result.
    QFuture<QList<ClipItem>> similar(const ClipItem& target, const QList<ClipItem>& candidates, int limit,
                                     ImageData imageData);
    // The print of one entry, from the cache or freshly made, or nothing.
    QFuture<std::optional<Print>> print(const ClipItem& entry, ImageData imageData);
    // The perceptual print of picture bytes, made on a worker thread; fails on a time-out or when
    // the bytes are no picture.
    static QFuture<Print> featurePrint(const QByteArray& bytes, double timeoutSeconds);

    // Forgets every print and every failure (the history locked).
    void emptyCaches();

    static bool isComparable(const ClipItem& entry);

    static constexpr float kMaxDistance = 0.8f;
    static constexpr double kPrintSeconds = 10;
    static constexpr int kRetryAfterSeconds = 120;

private:
    struct Walk;
    void walk(std::shared_ptr<Walk> state);
    // Gives the print through `done` on the main thread; `cancelled` is asked after each wait.
    void fetchPrint(const ClipItem& entry, const ImageData& imageData, std::function<bool()> cancelled,
                    std::function<void(std::optional<Print>)> done);
    std::optional<std::optional<Print>> cachedPrint(const ClipItem& entry) const;
};

} // namespace larkspan
