/*
 * Turns the filter menu's choices into titles and back, and decides whether a history entry passes
 * a filter. Two constant tables hold the titles; the conversions in both directions and the lists
 * of cases read them. Matching takes kind, application and age in turn and stops at the first
 * chosen one that fails, while one left unset lets the entry through.
 */
#include "search/ItemFilter.h"

#include "base/EnumNames.h"
#include "store/ClipItem.h"

namespace larkspan {

namespace {

// The titles are also the raw values itemFilterKindFromString() looks up, so rewording one changes
// which strings are accepted.
constexpr auto kKindNames = enumNames<ItemFilter::Kind>({
    {ItemFilter::Kind::text, u"Text"},
    {ItemFilter::Kind::link, u"Links"},
    {ItemFilter::Kind::code, u"Code"},
    {ItemFilter::Kind::image, u"Images"},
    {ItemFilter::Kind::file, u"Files"},
});
static_assert(kKindNames.isOneToOne());

constexpr auto kAgeNames = enumNames<ItemFilter::Age>({
    {ItemFilter::Age::today, u"Today"},
    {ItemFilter::Age::week, u"Last 7 days"},
    {ItemFilter::Age::month, u"Last 30 days"},
});
static_assert(kAgeNames.isOneToOne());

} // namespace

QString toString(ItemFilter::Kind kind)
{
    return kKindNames.name(kind);
}

QString toString(ItemFilter::Age age)
{
    return kAgeNames.name(age);
}

QList<ItemFilter::Kind> allItemFilterKinds()
{
    return kKindNames.values();
}

QList<ItemFilter::Age> allItemFilterAges()
{
    return kAgeNames.values();
}

std::optional<ItemFilter::Kind> itemFilterKindFromString(const QString& raw)
{
    return kKindNames.value(raw);
}

std::optional<ItemFilter::Age> itemFilterAgeFromString(const QString& raw)
{
    return kAgeNames.value(raw);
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
    // There is no filter kind for email, so an email passes as text.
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
    if (app && (!item.sourceApp() || *item.sourceApp() != *app))
        return false;
    if (age) {
        QDateTime since;
        switch (*age) {
        case Age::today: {
            // Works on a copy, since setting fields changes a calendar. With now at 15:20 in the
            // calendar's time zone, entries from 00:00 that day on pass.
            std::unique_ptr<icu::Calendar> cal(calendar.clone());
            UErrorCode status = U_ZERO_ERROR;
            cal->setTime(UDate(now.toMSecsSinceEpoch()), status);
            cal->set(UCAL_HOUR_OF_DAY, 0);
            cal->set(UCAL_MINUTE, 0);
            cal->set(UCAL_SECOND, 0);
            cal->set(UCAL_MILLISECOND, 0);
            const UDate start = cal->getTime(status);
            // ICU calls do nothing once status holds an error, so this one check covers setTime
            // too; on failure only entries dated now or later pass.
            since = U_SUCCESS(status) ? QDateTime::fromMSecsSinceEpoch(qint64(start), Qt::UTC) : now;
            break;
        }
        // Counted in seconds, not calendar days: 7 × 86,400 here, 30 × 86,400 below.
        case Age::week: since = now.addSecs(-604'800); break;
        case Age::month: since = now.addSecs(-2'592'000); break;
        }
        if (item.date < since)
            return false;
    }
    return true;
}

} // namespace larkspan
