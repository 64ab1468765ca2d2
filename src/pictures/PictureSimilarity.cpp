/*
 * Ranks pictures by how close their perceptual prints lie to that of a target. similar() first
 * obtains the target's print, then walk() goes through the candidates in order, comparing cached
 * prints at once and pausing while fetchPrint() loads the bytes and makes a missing one. Prints
 * and failure times are kept by picture hash, so later calls on the same object reuse them. The
 * state of one search lives in a shared Walk, which the callbacks hold until its promise is
 * finished.
 */
#include "pictures/PictureSimilarity.h"

#include "pictures/PerceptualPrint.h"
#include "pictures/TextRecognition.h"
#include "pictures/WhenFinished.h"

#include <QPromise>

#include <algorithm>

namespace larkspan {

namespace {

// Taking the result of a failed future rethrows its exception; here failure, cancellation and a
// missing result all become an empty optional, so the callbacks need no handling of their own.
template <typename T> std::optional<T> resultOf(const QFuture<T>& future)
{
    try {
        if (future.isCanceled() || future.resultCount() < 1)
            return std::nullopt;
        return future.result();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

struct PictureSimilarity::Walk {
    ClipItem target;
    QList<ClipItem> candidates;
    int limit = 0;
    ImageData imageData;
    Print targetPrint;
    qsizetype next = 0;
    struct Kept {
        // Index into `candidates`, so that the entry itself is copied only if it makes the final
        // list.
        qsizetype order;
        float distance;
    };
    QList<Kept> kept;
    QPromise<QList<ClipItem>> promise;
};

PictureSimilarity::PictureSimilarity(QObject* parent) : QObject(parent) { }

void PictureSimilarity::emptyCaches()
{
    prints.clear();
    failed.clear();
}

bool PictureSimilarity::isComparable(const ClipItem& entry)
{
    return entry.imageHash() && !entry.fileURLs() && !entry.sensitiveReason();
}

QFuture<PictureSimilarity::Print> PictureSimilarity::featurePrint(const QByteArray& bytes, double timeoutSeconds)
{
    auto promise = std::make_shared<QPromise<Print>>();
    QFuture<Print> future = promise->future();
    promise->start();
    // The job uses only its captured values and none of the object's fields, which belong to the
    // main thread.
    PictureWork::waiters().start([promise, bytes, timeoutSeconds] {
        try {
            promise->addResult(VisionCall::run<Print>(timeoutSeconds, [bytes] { return PerceptualPrint::of(bytes); }));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// Nothing: the print must be made. A value: the answer without waiting (a print, or none after a
// recent failure or without a picture hash).
std::optional<std::optional<PictureSimilarity::Print>> PictureSimilarity::cachedPrint(const ClipItem& entry) const
{
    if (!entry.imageHash())
        return std::optional<Print>();
    const auto failure = failed.constFind(*entry.imageHash());
    // A failure 119 s old still answers "no print"; from 120 s on the check falls through and the
    // print may be made again.
    if (failure != failed.cend() && failure->msecsTo(now()) < qint64(kRetryAfterSeconds) * 1000)
        return std::optional<Print>();
    const auto found = prints.constFind(*entry.imageHash());
    if (found != prints.cend())
        return std::optional<Print>(*found);
    return std::nullopt;
}

void PictureSimilarity::fetchPrint(const ClipItem& entry, const ImageData& imageData, std::function<bool()> cancelled,
                                   std::function<void(std::optional<Print>)> done)
{
    // With a cached answer `done` runs before this function returns, so callers must have their
    // state ready before calling.
    if (const auto cached = cachedPrint(entry)) {
        done(*cached);
        return;
    }
    const QString hash = *entry.imageHash();
    auto fail = [this, hash, cancelled, done] {
        // A cancelled request is not noted as a failure, otherwise the picture would be left out
        // of other searches until the retry time has passed. `done` is still called, so that the
        // caller can finish its promise.
        if (!cancelled())
            failed.insert(hash, now());
        done(std::nullopt);
    };
    whenFinished<std::optional<QByteArray>>(
        imageData(entry), this, [this, hash, cancelled, done, fail](const QFuture<std::optional<QByteArray>>& data) {
            const std::optional<std::optional<QByteArray>> bytes = resultOf(data);
            // The outer optional is empty when loading failed, the inner one when the entry has no
            // bytes; both count as a failure.
            if (!bytes || !*bytes) {
                fail();
                return;
            }
            whenFinished<Print>(makePrint(**bytes), this, [this, hash, done, fail](const QFuture<Print>& made) {
                const std::optional<Print> print = resultOf(made);
                if (!print || print->isEmpty()) {
                    fail();
                    return;
                }
                prints.insert(hash, *print);
                done(*print);
            });
        });
}

QFuture<std::optional<PictureSimilarity::Print>> PictureSimilarity::print(const ClipItem& entry, ImageData imageData)
{
    auto promise = std::make_shared<QPromise<std::optional<Print>>>();
    QFuture<std::optional<Print>> future = promise->future();
    promise->start();
    fetchPrint(
        entry, imageData, [promise] { return promise->isCanceled(); },
        [promise](std::optional<Print> print) {
            promise->addResult(std::move(print));
            promise->finish();
        });
    return future;
}

QFuture<QList<ClipItem>> PictureSimilarity::similar(const ClipItem& target, const QList<ClipItem>& candidates,
                                                    int limit, ImageData imageData)
{
    auto state = std::make_shared<Walk>();
    state->target = target;
    state->candidates = candidates;
    state->limit = std::max(0, limit);
    state->imageData = std::move(imageData);
    QFuture<QList<ClipItem>> future = state->promise.future();
    state->promise.start();
    if (!isComparable(target)) {
        state->promise.addResult(QList<ClipItem>());
        state->promise.finish();
        return future;
    }
    // The callbacks share ownership of the Walk, which keeps the promise and the copied candidates
    // alive after this function has returned.
    fetchPrint(
        target, state->imageData, [state] { return state->promise.isCanceled(); },
        [this, state](std::optional<Print> print) {
            if (!print || state->promise.isCanceled()) {
                // Qt ignores a result added to a cancelled promise, so the empty list reaches the
                // caller only when the target has no print; finish() is needed in both cases.
                state->promise.addResult(QList<ClipItem>());
                state->promise.finish();
                return;
            }
            state->targetPrint = *print;
            walk(state);
        });
    return future;
}

void PictureSimilarity::walk(std::shared_ptr<Walk> state)
{
    // Prints already known are handled in this loop; the first that must be made suspends the
    // walk, which resumes from its answer.
    while (state->next < state->candidates.size()) {
        // Advanced before any wait, so that the walk() called from the callback goes on with the
        // following candidate instead of repeating this one.
        const qsizetype order = state->next++;
        const ClipItem& candidate = state->candidates.at(order);
        // Besides the target itself, other entries with the same picture hash are skipped: they
        // would be copies of the same picture at no distance.
        if (candidate.id == state->target.id || !candidate.imageHash()
            || candidate.imageHash() == state->target.imageHash() || candidate.fileURLs()
            || candidate.sensitiveReason())
            continue;
        if (state->promise.isCanceled()) {
            state->promise.addResult(QList<ClipItem>());
            state->promise.finish();
            return;
        }
        auto consider = [state, order](const std::optional<Print>& print) {
            // Prints of different lengths are not compared; such a candidate is left out like one
            // without a print.
            if (!print || print->size() != state->targetPrint.size())
                return;
            const float distance = PerceptualPrint::distance(*print, state->targetPrint);
            if (distance <= kMaxDistance)
                state->kept << Walk::Kept{order, distance};
        };
        // Asked here although fetchPrint() looks in the cache too: there a cached print would call
        // back at once and enter walk() again, one level deeper for each known picture.
        if (const auto cached = cachedPrint(candidate)) {
            consider(*cached);
            continue;
        }
        fetchPrint(
            candidate, state->imageData, [state] { return state->promise.isCanceled(); },
            [this, state, consider](std::optional<Print> print) {
                if (state->promise.isCanceled()) {
                    state->promise.addResult(QList<ClipItem>());
                    state->promise.finish();
                    return;
                }
                consider(print);
                walk(state);
            });
        // Only one print is awaited at a time; the callback above continues the walk and, after
        // the last candidate, reaches the sorting below.
        return;
    }
    // Candidates are kept in list order and the sort is stable, so equal distances stay in that
    // order.
    std::stable_sort(state->kept.begin(), state->kept.end(),
                     [](const Walk::Kept& a, const Walk::Kept& b) { return a.distance < b.distance; });
    QList<ClipItem> found;
    // The limit applies after sorting, so the nearest remain: distances 0.5, 0.1 and 0.3 with a
    // limit of 2 give those at 0.1 and 0.3. A limit of 0 gives an empty list.
    for (qsizetype i = 0; i < std::min<qsizetype>(state->kept.size(), state->limit); ++i)
        found << state->candidates.at(state->kept[i].order);
    state->promise.addResult(found);
    state->promise.finish();
}

} // namespace larkspan
