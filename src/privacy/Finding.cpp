#include "privacy/Finding.h"

namespace larkspan {

QString toString(FindingKind kind)
{
    switch (kind) {
    case FindingKind::card: return QStringLiteral("CARD");
    case FindingKind::iban: return QStringLiteral("IBAN");
    case FindingKind::ssn: return QStringLiteral("SSN");
    case FindingKind::email: return QStringLiteral("EMAIL");
    case FindingKind::phone: return QStringLiteral("PHONE");
    case FindingKind::key: return QStringLiteral("KEY");
    case FindingKind::code: return QStringLiteral("CODE");
    case FindingKind::number: return QStringLiteral("NUMBER");
    case FindingKind::name: return QStringLiteral("NAME");
    }
    return QStringLiteral("NUMBER");
}

std::optional<FindingKind> findingKindFromString(const QString& raw)
{
    for (FindingKind kind : allFindingKinds()) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QList<FindingKind> allFindingKinds()
{
    return {FindingKind::card,  FindingKind::iban, FindingKind::ssn,    FindingKind::email, FindingKind::phone,
            FindingKind::key,   FindingKind::code, FindingKind::number, FindingKind::name};
}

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
