#include "window/SimilarSearch.h"

#include "pictures/PictureSimilarity.h"
#include "search/MeaningIndex.h"
#include "snippets/Graphemes.h"
#include "store/ClipboardStore.h"
#include "window/Announce.h"
#include "window/ContentView.h"

#include <QFuture>
#include <QPointer>
#include <QRegularExpression>

namespace larkspan {

SimilarSearch::SimilarSearch(ContentView& view, MeaningIndex* meaning, PictureSimilarity* pictures, QObject* parent)
    : QObject(parent), m_view(view), m_meaning(meaning), m_pictures(pictures)
{
    for (auto signal :
         {&ContentView::similarToChanged, &ContentView::similarOrderChanged, &ContentView::similarLookingChanged})
        connect(&m_view, signal, this, &SimilarSearch::changed);
}

bool SimilarSearch::canFindSimilar(const ClipItem& item) const
{
    if (item.imageHash())
        return m_pictures != nullptr;
    return !item.sensitiveReason() && !item.fileURLs();
}

void SimilarSearch::findSimilar(const ClipItem& item)
{
    ++m_generation;
    if (item.imageHash()) {
        findSimilarPictures(item);
        return;
    }
    m_view.setSimilarTask({});
    m_view.setSimilarLooking(false);
    QList<QUuid> order;
    if (m_meaning) {
        for (const ClipItem& found : m_meaning->similar(item, m_view.store().items().toList(), limit, floor, relative))
            order.append(found.id);
    }
    m_view.setSimilarTo(item);
    m_view.setSimilarOrder(order);
    m_view.setSelection(order.isEmpty() ? std::nullopt : std::optional(order.first()));
    m_view.setIsPreviewing(false);
}

void SimilarSearch::findSimilarPictures(const ClipItem& item)
{
    // Out of the listing before the order empties, so that emptying it announces nothing.
    m_view.setSimilarTo(std::nullopt);
    m_view.setSimilarOrder({});
    m_view.setSimilarTo(item);
    m_view.setSimilarLooking(true);
    m_view.setIsPreviewing(false);
    if (!m_pictures) {
        // No service to ask: the search ends at once with nothing found.
        m_view.setSimilarLooking(false);
        m_view.setSelection(std::nullopt);
        return;
    }
    const ClipboardStore& store = m_view.store();
    QFuture<QList<ClipItem>> search =
        m_pictures->similar(item, store.items().toList(), limit,
                            [&store](const ClipItem& entry) { return store.imageDataInBackground(entry); });
    m_view.setSimilarTask([search]() mutable { search.cancel(); });
    const quint64 generation = m_generation;
    const QUuid id = item.id;
    QPointer<SimilarSearch> self(this);
    search.then(this, [self, generation, id](const QList<ClipItem>& found) {
        if (!self || generation != self->m_generation)
            return;
        ContentView& view = self->m_view;
        if (!view.similarTo() || view.similarTo()->id != id || !view.similarLooking())
            return;
        view.setSimilarLooking(false);
        QList<QUuid> order;
        for (const ClipItem& entry : found)
            order.append(entry.id);
        // A new order announces its count; an empty one is no change, so it is said here.
        view.setSimilarOrder(order);
        if (order.isEmpty()) {
            view.setSelection(std::nullopt);
            view.announcer().post(Announce::similar(0));
        } else {
            view.setSelection(order.first());
        }
    });
}

void SimilarSearch::findSimilarRow(int row)
{
    if (const auto item = m_view.filteredAt(row); item && canFindSimilar(*item))
        findSimilar(*item);
}

void SimilarSearch::close()
{
    ++m_generation;
    m_view.setSimilarTo(std::nullopt);
    m_view.setSimilarOrder({});
    const auto first = m_view.filteredAt(0);
    m_view.setSelection(first ? std::optional(first->id) : std::nullopt);
}

QString SimilarSearch::barText() const
{
    const auto item = m_view.similarTo();
    if (!item)
        return QString();
    const QString title = shortTitle(item->text);
    if (m_view.similarLooking())
        return QStringLiteral("Looking for pictures like “") + title + QStringLiteral("”…");
    if (!m_view.similarOrder().isEmpty())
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
