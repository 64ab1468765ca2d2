/*
 * Converts finding kinds to their labels and back through a single table, and ranks the kinds for
 * settling overlaps.
 */
#include "privacy/Finding.h"

#include "base/EnumNames.h"

namespace larkspan {

namespace {

constexpr auto kKindNames = enumNames<FindingKind>({
    {FindingKind::card, u"CARD"},
    {FindingKind::iban, u"IBAN"},
    {FindingKind::ssn, u"SSN"},
    {FindingKind::email, u"EMAIL"},
    {FindingKind::phone, u"PHONE"},
    {FindingKind::key, u"KEY"},
    {FindingKind::code, u"CODE"},
    {FindingKind::number, u"NUMBER"},
    {FindingKind::name, u"NAME"},
});
// The lookup from label to kind needs every label to belong to one kind.
static_assert(kKindNames.isOneToOne());

} // namespace

QString toString(FindingKind kind)
{
    return kKindNames.name(kind);
}

std::optional<FindingKind> findingKindFromString(const QString& raw)
{
    return kKindNames.value(raw);
}

QList<FindingKind> allFindingKinds()
{
    return kKindNames.values();
}

// The ranks are distinct, so two different kinds never tie: digits found both as card (0) and as
// phone (6) stay a card.
int overlapRank(FindingKind kind)
{
    switch (kind) {
    case FindingKind::card: return 0;
    case FindingKind::iban: return 1;
    case FindingKind::ssn: return 2;
    case FindingKind::key: return 3;
    case FindingKind::code: return 4;
    case FindingKind::email: return 5;
    case FindingKind::phone: return 6;
    case FindingKind::number: return 7;
    case FindingKind::name: return 8;
    }
    return 8;
}

} // namespace larkspan
