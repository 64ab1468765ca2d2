/*
 * Replaces the sensitive findings of a text with placeholders and describes findings in a short
 * phrase. mask() gets ranges from the finder and a placeholder for each from the map, which
 * remembers the pair so that the text can be restored later; summary() only counts kinds and
 * changes nothing.
 */
#include "privacy/SafePaste.h"

#include "privacy/PlaceholderMap.h"
#include "privacy/SensitiveFinder.h"

#include <QHash>
#include <QStringList>

namespace larkspan {

namespace SafePaste {

std::optional<Masked> mask(const QString& text, PlaceholderMap& map, const NameTagger* names)
{
    // The replacement below relies on findings sorted by position that don't overlap.
    const QList<Finding> findings = SensitiveFinder::findings(text, names);
    if (findings.isEmpty())
        return std::nullopt;
    QString masked = text;
    // From the last to the first, so that the ranges before each replacement stay valid.
    for (auto it = findings.crbegin(); it != findings.crend(); ++it) {
        // The value is read from the untouched text, where the range is exact. Going backwards
        // also numbers backwards: with a fresh map and two different emails, the later one becomes
        // "[EMAIL_1]" and the earlier one "[EMAIL_2]".
        const QString value = text.mid(it->range.start, it->range.length());
        masked.replace(it->range.start, it->range.length(), map.placeholder(value, it->kind));
    }
    return Masked{masked, int(findings.size())};
}

} // namespace SafePaste

namespace SafePasteAdvice {

QString summary(const QList<Finding>& findings)
{
    struct Noun {
        FindingKind kind;
        const char* singular;
        const char* plural;
    };
    static const Noun nouns[] = {
        {FindingKind::name, "name", "names"},
        {FindingKind::email, "email", "emails"},
        {FindingKind::phone, "phone number", "phone numbers"},
        {FindingKind::card, "card number", "card numbers"},
        {FindingKind::iban, "bank account", "bank accounts"},
        {FindingKind::ssn, "ID number", "ID numbers"},
        {FindingKind::key, "key or password", "keys or passwords"},
        {FindingKind::code, "login code", "login codes"},
        {FindingKind::number, "long number", "long numbers"},
    };
    QHash<FindingKind, int> counts;
    for (const Finding& finding : findings)
        ++counts[finding.kind];
    QStringList parts;
    // The table sets the order of the phrase, whatever the order of the findings, and a kind
    // without a row isn't mentioned.
    for (const Noun& noun : nouns) {
        const int count = counts.value(noun.kind);
        if (count > 0)
            parts.append(QString::number(count) + u' ' + QLatin1String(count == 1 ? noun.singular : noun.plural));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace SafePasteAdvice

} // namespace larkspan
