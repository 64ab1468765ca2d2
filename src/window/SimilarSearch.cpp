#include "window/SimilarSearch.h"

#include "base/ContinueOn.h"
#include "pictures/PictureSimilarity.h"
#include "search/MeaningIndex.h"
#include "snippets/Graphemes.h"
#include "store/ClipboardStore.h"
#include "window/Announce.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"

#include <QFuture>
#include <QRegularExpression>

namespace larkspan {

SimilarSearch::SimilarSearch(Parts parts, MeaningIndex* meaning, PictureSimilarity* pictures, QObject* parent)
    : QObject(parent), m_parts(parts), m_meaning(meaning), m_pictures(pictures)
{
    for (auto signal :
         {&WindowQuery::similarToChanged, &WindowQuery::similarOrderChanged, &WindowQuery::similarLookingChanged})
        connect(&m_parts.query, signal, this, &SimilarSearch::changed);
}

bool SimilarSearch::canFindSimilar(const ClipItem& item) const
{
    if (item.imageHash())
        return m_pictures != nullptr;
    return !item.sensitiveReason() && !item.fileURLs();
}

void SimilarSearch::findSimilar(const ClipItem& given)
{
    // A copy: leaving the listing may let go of whatever `given` refers to.
    const ClipItem item = given;
    ++m_generation;
    if (item.imageHash()) {
        findSimilarPictures(item);
        return;
    }
    WindowQuery& query = m_parts.query;
    query.setSimilarTask(QFuture<void>());
    query.setSimilarLooking(false);
    QList<QUuid> order;
    if (m_meaning) {
        for (const ClipItem& found : m_meaning->similar(item, m_parts.store.items().toList(), limit, floor, relative))
            order.append(found.id);
    }
    query.setSimilarTo(item);
    query.setSimilarOrder(order);
    m_parts.list.setSelection(order.isEmpty() ? std::nullopt : std::optional(order.first()));
    m_parts.preview.setIsPreviewing(false);
}

void SimilarSearch::findSimilarPictures(const ClipItem& given)
{
    // A copy: leaving the listing below may let go of whatever `given` refers to.
    const ClipItem item = given;
    WindowQuery& query = m_parts.query;
    // Out of the listing before the order empties, so that emptying it announces nothing.
    query.setSimilarTo(std::nullopt);
    query.setSimilarOrder({});
    query.setSimilarTo(item);
    query.setSimilarLooking(true);
    m_parts.preview.setIsPreviewing(false);
    if (!m_pictures) {
        // No service to ask: the search ends at once with nothing found.
        query.setSimilarLooking(false);
        m_parts.list.setSelection(std::nullopt);
        return;
    }
    const ClipboardStore& store = m_parts.store;
    QFuture<QList<ClipItem>> search =
        m_pictures->similar(item, store.items().toList(), limit,
                            [&store](const ClipItem& entry) { return store.imageDataInBackground(entry); });
    const quint64 generation = m_generation;
    const QUuid id = item.id;
    // The continuation's future is kept with the task (see WindowQuery::setSimilarTask). Nothing is
    // hung on the search itself, so cancelling it after its result was taken touches no state of
    // the continuation.
    QFuture<void> taking = continueOn(this, search, [this, generation, id](const QList<ClipItem>& found) {
        if (generation != m_generation)
            return;
        WindowQuery& query = m_parts.query;
        if (!query.similarTo() || query.similarTo()->id != id || !query.similarLooking())
            return;
        query.setSimilarLooking(false);
        QList<QUuid> order;
        for (const ClipItem& entry : found)
            order.append(entry.id);
        // A new order announces its count; an empty one is no change, so it is said here.
        query.setSimilarOrder(order);
        if (order.isEmpty()) {
            m_parts.list.setSelection(std::nullopt);
            m_parts.announcer.post(Announce::similar(0));
        } else {
            m_parts.list.setSelection(order.first());
        }
    });
    query.setSimilarTask(QFuture<void>(search), taking);
}

void SimilarSearch::findSimilarRow(int row)
{
    if (const auto item = m_parts.list.shownAt(row); item && canFindSimilar(*item))
        findSimilar(*item);
}

void SimilarSearch::close()
{
    ++m_generation;
    m_parts.query.leaveSimilarListing();
    const auto first = m_parts.list.filteredAt(0);
    m_parts.list.setSelection(first ? std::optional(first->id) : std::nullopt);
}

QString SimilarSearch::barText() const
{
    const auto item = m_parts.query.similarTo();
    if (!item)
        return QString();
    const QString title = shortTitle(item->text);
    if (m_parts.query.similarLooking())
        return QStringLiteral("Looking for pictures like “") + title + QStringLiteral("”…");
    if (!m_parts.query.similarOrder().isEmpty())
        return QStringLiteral("Similar to “") + title + QStringLiteral("”");
    return QStringLiteral("Nothing similar to “") + title + QStringLiteral("”");
}

QString SimilarSearch::firstLine(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\x0B\f\r\u0085\u2028\u2029]"));
    const QStringList pieces = text.split(breaks, Qt::SkipEmptyParts);
    return pieces.isEmpty() ? text : pieces.first();
}

QString SimilarSearch::shortTitle(const QString& text)
{
    const QString title = firstLine(text);
    if (Graphemes::count(title) > shortTitleLength)
        return Graphemes::prefix(title, shortTitleLength) + QStringLiteral("…");
    return title;
}

} // namespace larkspan
