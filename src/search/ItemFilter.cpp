#include "search/ItemFilter.h"

#include "store/ClipItem.h"

namespace larkspan {

QString toString(ItemFilter::Kind kind)
{
    switch (kind) {
    case ItemFilter::Kind::text: return QStringLiteral("Text");
    case ItemFilter::Kind::link: return QStringLiteral("Links");
    case ItemFilter::Kind::code: return QStringLiteral("Code");
    case ItemFilter::Kind::image: return QStringLiteral("Images");
    case ItemFilter::Kind::file: return QStringLiteral("Files");
    }
    return {};
}

QString toString(ItemFilter::Age age)
{
    switch (age) {
    case ItemFilter::Age::today: return QStringLiteral("Today");
    case ItemFilter::Age::week: return QStringLiteral("Last 7 days");
    case ItemFilter::Age::month: return QStringLiteral("Last 30 days");
    }
    return {};
}

QList<ItemFilter::Kind> allItemFilterKinds()
{
    using K = ItemFilter::Kind;
    return {K::text, K::link, K::code, K::image, K::file};
}

QList<ItemFilter::Age> allItemFilterAges() { return {ItemFilter::Age::today, ItemFilter::Age::week, ItemFilter::Age::month}; }

std::optional<ItemFilter::Kind> itemFilterKindFromString(const QString& raw)
{
    for (ItemFilter::Kind kind : allItemFilterKinds())
        if (toString(kind) == raw)
            return kind;
    return std::nullopt;
}

std::optional<ItemFilter::Age> itemFilterAgeFromString(const QString& raw)
{
    for (ItemFilter::Age age : allItemFilterAges())
        if (toString(age) == raw)
            return age;
    return std::nullopt;
}

QString ItemFilter::summary() const
{
    QStringList parts;
    if (kind)
        parts << toString(*kind);
    if (app)
        parts << *app;
    if (age)
        parts << toString(*age);
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool ItemFilter::kindMatches(Kind kind, const ClipItem& item)
{
    const ClipKind actual = item.kind();
    switch (kind) {
    case Kind::text: return actual == ClipKind::text || actual == ClipKind::email;
    case Kind::link: return actual == ClipKind::link;
    case Kind::code: return actual == ClipKind::code;
    case Kind::image: return actual == ClipKind::image;
    case Kind::file: return actual == ClipKind::file;
    }
    return false;
}

bool ItemFilter::matches(const ClipItem& item, const QDateTime& now, const icu::Calendar& calendar) const
{
    if (kind && !kindMatches(*kind, item))
        return false;
    if (app && (!item.sourceApp || *item.sourceApp != *app))
        return false;
    if (age) {
        QDateTime since;
        switch (*age) {
        case Age::today: {
            std::unique_ptr<icu::Calendar> cal(calendar.clone());
            UErrorCode status = U_ZERO_ERROR;
            cal->setTime(UDate(now.toMSecsSinceEpoch()), status);
            cal->set(UCAL_HOUR_OF_DAY, 0);
            cal->set(UCAL_MINUTE, 0);
            cal->set(UCAL_SECOND, 0);
            cal->set(UCAL_MILLISECOND, 0);
            const UDate start = cal->getTime(status);
            since = U_SUCCESS(status) ? QDateTime::fromMSecsSinceEpoch(qint64(start), Qt::UTC) : now;
            break;
        }
        case Age::week: since = now.addSecs(-604'800); break;
        case Age::month: since = now.addSecs(-2'592'000); break;
        }
        if (item.date < since)
            return false;
    }
    return true;
}

} // namespace larkspan
