/*
 * Compares two texts on a pool thread and keeps the finished outcomes. A first request() returns
 * nothing and starts the work; ready() then tells the caller to ask again. The bookkeeping stays
 * on the object's own thread, and the worker gets only copies.
 */
#include "window/TextDiffer.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

TextDiffer::TextDiffer(TextDiff::Limits limits, QObject* parent) : QObject(parent), m_limits(limits) { }

TextDiffer::~TextDiffer()
{
    waitForIdle();
}

std::optional<TextDiffer::Outcome> TextDiffer::request(const QString& oldText, const QString& newText)
{
    const Key key{oldText, newText};
    if (const Outcome* known = m_cache.object(key))
        return *known;
    if (m_running.contains(key))
        return std::nullopt;
    // Marked before the work starts, so repeated requests for the same pair start no second
    // comparison.
    m_running.insert(key, true);
    ++m_outstanding;
    const TextDiff::Limits limits = m_limits;
    auto* watcher = new QFutureWatcher<Outcome>(this);
    connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        --m_outstanding;
        m_running.remove(key);
        // Stored before ready() goes out, so that a request made from its slot can find it.
        m_cache.insert(key, new Outcome(watcher->result()));
        Q_EMIT ready();
    });
    watcher->setFuture(QtConcurrent::run([oldText, newText, limits] {
        const TextDiff::Result result = TextDiff::compare(oldText, newText, limits);
        Outcome outcome;
        outcome.counts = TextDiff::counts(result.segments);
        outcome.byLines = TextDiff::byLines(oldText, newText);
        outcome.bounded = result.bounded;
        outcome.html = TextDiff::attributedHtml(result.segments, outcome.byLines);
        return outcome;
    }));
    return std::nullopt;
}

void TextDiffer::waitForIdle()
{
    while (m_outstanding > 0) {
        QThreadPool::globalInstance()->waitForDone(50);
        // The count falls only in the finished handler, which needs events delivered; without this
        // the loop would not end.
        QCoreApplication::processEvents();
    }
}

} // namespace larkspan
