/*
 * Tests a clipboard entry against the user's copy rules and carries out the ones that match.
 * apply() walks the rules in list order, asks matches() about each and writes to the entry
 * straight away, so a later pin or expiry replaces an earlier one. Automations are left out there
 * and gathered by shortcuts() in a pass of its own. Values are trimmed and numbers parsed by the
 * same helpers that isComplete() uses. The state kept between calls is the per-thread cache of
 * compiled patterns.
 */
#include "store/RuleEngine.h"

#include "base/TextUnits.h"

#include "privacy/IcuRegex.h"

#include <QHash>

#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace larkspan::RuleEngine {

namespace {

// Tab is a control character outside Separator_Space, so it needs its own test. Line breaks pass
// neither test and therefore stay in a trimmed value.
bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Compiled patterns, kept per thread so that rules run on every copy do not recompile.
std::optional<IcuRegex> compiled(const QString& pattern, bool caseInsensitive)
{
    // One table per case mode, since the same pattern compiles differently in each. A pattern that
    // fails to compile is kept as nullopt, so it is not tried again on every copy.
    thread_local QHash<QString, std::optional<IcuRegex>> cache[2];
    auto& table = cache[caseInsensitive ? 1 : 0];
    auto it = table.constFind(pattern);
    if (it != table.constEnd())
        return *it;
    auto result =
        IcuRegex::compile(pattern, caseInsensitive ? IcuRegex::Option::caseInsensitive : IcuRegex::Option::none);
    // Checked before the insert, so a table holds at most 257 patterns. Callers get the result by
    // value, so clearing does not pull an expression from under them.
    if (table.size() > 256)
        table.clear();
    table.insert(pattern, result);
    return result;
}

// A user's pattern runs under the expression's work limit; one that runs out does not match.
bool regexFinds(const QString& pattern, const QString& text)
{
    const auto regex = compiled(pattern, true);
    if (!regex)
        return false;
    IcuRegex::Matcher matcher(*regex, text);
    // The limit is asked about after next(), because it is the search that can use it up.
    return matcher.next().has_value() && !matcher.hitLimit();
}

// Full Unicode case folding of the canonical form, as ICU does it ("Straße" and "STRASSE" fold
// alike); folding can leave marks apart, so the result is made canonical again.
QString folded(const QString& text)
{
    const QString nfc = text.normalized(QString::NormalizationForm_C);
    icu::UnicodeString u(reinterpret_cast<const char16_t*>(nfc.utf16()), int32_t(nfc.size()));
    u.foldCase();
    return QString(reinterpret_cast<const QChar*>(u.getBuffer()), u.length()).normalized(QString::NormalizationForm_C);
}

bool containsIgnoringCase(const QString& text, const QString& pattern)
{
    return folded(text).contains(folded(pattern));
}

bool kindMatches(RuleKind ruleKind, ClipKind kind)
{
    switch (ruleKind) {
    case RuleKind::any: return true;
    case RuleKind::link: return kind == ClipKind::link;
    case RuleKind::email: return kind == ClipKind::email;
    case RuleKind::code: return kind == ClipKind::code;
    case RuleKind::text: return kind == ClipKind::text;
    case RuleKind::image: return kind == ClipKind::image;
    case RuleKind::file: return kind == ClipKind::file;
    }
    return false;
}

QDateTime hoursAfter(const QDateTime& now, qint64 hours)
{
    // A timer of more than ten thousand years is as good as never; keep the date representable.
    constexpr qint64 kMaxHours = qint64(10000) * 366 * 24;
    // The cap comes before the multiplication: a huge hour count times 3600 would overflow qint64.
    return now.addSecs(std::min(hours, kMaxHours) * 3600);
}

} // namespace

QString trimmedValue(const QString& value)
{
    qsizetype start = 0;
    qsizetype end = value.size();
    while (start < end && isSpaceOrTab(value[start]))
        ++start;
    while (end > start && isSpaceOrTab(value[end - 1]))
        --end;
    return value.mid(start, end - start);
}

std::optional<qint64> wholeNumber(const QString& trimmed)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    // Catches both an empty value and a lone sign.
    if (i == trimmed.size())
        return std::nullopt;
    // Accumulate as a negative number so that the lowest 64-bit value reads too.
    qint64 result = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests for overflow before it happens. With -922337203685477580 so far, digit 8 passes
        // and gives the lowest value, while digit 9 makes the bound -922337203685477579 and is
        // refused.
        if (result < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        result = result * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart, so "9223372036854775808" is refused while
        // the same digits after a minus sign are read.
        if (result == std::numeric_limits<qint64>::min())
            return std::nullopt;
        result = -result;
    }
    return result;
}

bool compiles(const QString& pattern, bool caseInsensitive)
{
    return compiled(pattern, caseInsensitive).has_value();
}

bool isComplete(const ClipRule& rule)
{
    const QString trimmed = trimmedValue(rule.value);
    if (needsValue(rule.action) && trimmed.isEmpty())
        return false;
    if (rule.action == RuleAction::deleteAfter) {
        const auto hours = wholeNumber(trimmed);
        if (!hours || *hours < 1)
            return false;
    }
    // An empty pattern is complete even for a regular expression, as matches() takes it to mean
    // any text.
    if (rule.isRegex && !rule.pattern.isEmpty() && !compiles(rule.pattern, false))
        return false;
    return true;
}

bool matches(const ClipRule& rule, const ClipItem& item)
{
    if (!rule.enabled)
        return false;
    if (rule.sourceBundleID && item.sourceBundleID() != rule.sourceBundleID)
        return false;
    if (rule.kind != RuleKind::any && !kindMatches(rule.kind, item.kind()))
        return false;
    // Reached once the source and kind tests have passed, so a rule without a pattern applies on
    // those alone.
    if (rule.pattern.isEmpty())
        return true;
    if (rule.isRegex)
        return regexFinds(rule.pattern, item.text);
    return containsIgnoringCase(item.text, rule.pattern);
}

bool apply(const QList<ClipRule>& rules, ClipItem& item, bool isNew, const QDateTime& now)
{
    for (const ClipRule& rule : rules) {
        if (!matches(rule, item))
            continue;
        // Stands ahead of the test below so that it also holds for merged and secret entries.
        // Changes made by earlier rules stay in the item when this returns false.
        if (rule.action == RuleAction::skip)
            return false;
        if (!isNew || item.sensitiveReason())
            continue;
        const QString value = trimmedValue(rule.value);
        switch (rule.action) {
        case RuleAction::collection:
            item.setCollection(value);
            item.pinned = true;
            // Pinning and expiry exclude each other here. "Delete after 24" followed by a pin rule
            // leaves the entry pinned with no expiry; the other way round it ends unpinned and
            // expires in 24 hours.
            item.setExpiresAt(std::nullopt);
            break;
        case RuleAction::pin:
            item.pinned = true;
            item.setExpiresAt(std::nullopt);
            break;
        case RuleAction::deleteAfter:
            // Rules are not checked with isComplete() on the way in, so a value such as "0" or
            // "soon" has to be caught here; the rule then changes nothing.
            if (const auto hours = wholeNumber(value); hours && *hours >= 1) {
                item.setExpiresAt(hoursAfter(now, *hours));
                item.pinned = false;
            }
            break;
        case RuleAction::note: item.setNote(TextUnits::graphemePrefix(value, 200)); break;
        case RuleAction::skip:
        case RuleAction::runShortcut: break;
        }
    }
    return true;
}

QStringList shortcuts(const QList<ClipRule>& rules, const ClipItem& item)
{
    QStringList names;
    if (item.sensitiveReason() || item.imageHash() || item.fileURLs())
        return names;
    for (const ClipRule& rule : rules) {
        if (rule.action != RuleAction::runShortcut || !matches(rule, item))
            continue;
        // Two matching rules with the same name add it twice.
        const QString name = trimmedValue(rule.value);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace larkspan::RuleEngine
