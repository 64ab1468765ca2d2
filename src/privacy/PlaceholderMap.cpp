/*
 * Hands out numbered placeholders for private values and later turns them back. placeholder()
 * finds a pair by kind and normalised value, restore() finds it by the placeholder text, so two
 * hashes describe the same pairs and must gain and lose entries together. Public operations on the
 * pairs take the lock and, except for clear(), drop expired pairs before they look, so an old pair
 * can't be answered or revived. The private helpers don't lock: the mutex isn't recursive, and
 * purgeExpired() expects its caller to hold it.
 */
#include "privacy/PlaceholderMap.h"

#include "privacy/IcuRegex.h"
#include "settings/AppSettings.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace larkspan {

namespace {

const IcuRegex* tokenExpression()
{
    // The kind words here have to cover the ones toString() writes into placeholders; a
    // placeholder with another word would be handed out but never recognised by matches().
    static const std::optional<IcuRegex> token =
        IcuRegex::compile(u"\\[(?:CARD|IBAN|SSN|EMAIL|PHONE|KEY|CODE|NUMBER|NAME)_\\d+\\]");
    return token ? &*token : nullptr;
}

// Unicode default lower-casing, so that spellings that differ only in letter case share a pair.
QString lowerCased(const QString& value)
{
    // This constructor copies the characters, so lower-casing in place leaves the caller's string
    // alone.
    icu::UnicodeString text(reinterpret_cast<const UChar*>(value.utf16()), int32_t(value.size()));
    text.toLower(icu::Locale::getRoot());
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

PlaceholderMap::PlaceholderMap(double lifetimeSeconds, Clock& clock) : m_clock(clock), m_lifetime(lifetimeSeconds) { }

QString PlaceholderMap::key(const QString& value, FindingKind kind)
{
    // Texts that are canonically equivalent are one value.
    QString normalized = value.normalized(QString::NormalizationForm_C);
    // Emails and names ignore letter case. For the other kinds case is kept, so two keys that
    // differ only in case get separate placeholders.
    if (kind == FindingKind::email || kind == FindingKind::name)
        normalized = lowerCased(normalized);
    // The kind is part of the key: one value found as two kinds gets two placeholders.
    return toString(kind) + u'|' + normalized;
}

QList<PlaceholderMap::TokenMatch> PlaceholderMap::matches(QStringView text)
{
    QList<TokenMatch> found;
    const IcuRegex* token = tokenExpression();
    if (!token || !text.contains(u'['))
        return found;
    token->forEachMatch(text, [&](const IcuRegex::Match& match) {
        found.append({text.sliced(match.range.start, match.range.length()).toString(), match.range});
        return true;
    });
    return found;
}

void PlaceholderMap::purgeExpired()
{
    // With the default of 14400 s the cutoff is 14,400,000 ms before now. A pair last used exactly
    // at the cutoff is kept.
    const QDateTime cutoff = m_clock.now().addMSecs(-qint64(m_lifetime * 1000.0));
    for (auto it = m_byKey.begin(); it != m_byKey.end();) {
        if (it->lastUsed < cutoff) {
            // The placeholder is read from the entry, so this removal must come before the erase
            // that destroys it.
            m_byPlaceholder.remove(it->placeholder);
            it = m_byKey.erase(it);
        } else {
            ++it;
        }
    }
}

QString PlaceholderMap::placeholder(const QString& value, FindingKind kind)
{
    std::lock_guard guard(m_lock);
    purgeExpired();
    const QString lookup = key(value, kind);
    const auto existing = m_byKey.find(lookup);
    if (existing != m_byKey.end()) {
        // Handing out a pair again restarts its lifetime; restoring or counting doesn't.
        existing->lastUsed = m_clock.now();
        return existing->placeholder;
    }
    // Expiry leaves the counters alone, so a number isn't reused before clear(). If "[EMAIL_1]"
    // has expired, the next new email becomes "[EMAIL_2]", and an old "[EMAIL_1]" still lying in
    // some text can't turn into a different value.
    const int number = m_counters.value(kind, 0) + 1;
    m_counters.insert(kind, number);
    const QString made = u'[' + toString(kind) + u'_' + QString::number(number) + u']';
    m_byKey.insert(lookup, Entry{value, made, m_clock.now()});
    m_byPlaceholder.insert(made, value);
    return made;
}

PlaceholderMap::Restored PlaceholderMap::restore(const QString& text)
{
    std::lock_guard guard(m_lock);
    purgeExpired();
    const QList<TokenMatch> found = matches(text);
    if (found.isEmpty())
        return {text, 0};
    QString result = text;
    int count = 0;
    // The ranges belong to the original text. Replacing from the end keeps the earlier ones valid
    // although values and placeholders differ in length.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const auto value = m_byPlaceholder.constFind(it->placeholder);
        // Unknown or expired placeholders stay in the text as they are and don't count.
        if (value == m_byPlaceholder.cend())
            continue;
        result.replace(it->range.start, it->range.length(), *value);
        ++count;
    }
    return {result, count};
}

int PlaceholderMap::restorableCount(const QString& text)
{
    std::lock_guard guard(m_lock);
    purgeExpired();
    const QList<TokenMatch> found = matches(text);
    return int(std::count_if(found.cbegin(), found.cend(),
                             [&](const TokenMatch& match) { return m_byPlaceholder.contains(match.placeholder); }));
}

int PlaceholderMap::rememberedCount()
{
    std::lock_guard guard(m_lock);
    purgeExpired();
    return int(m_byKey.size());
}

QSet<FindingKind> PlaceholderMap::restorableKinds(const QString& text)
{
    std::lock_guard guard(m_lock);
    purgeExpired();
    QSet<FindingKind> kinds;
    for (const TokenMatch& match : matches(text)) {
        if (!m_byPlaceholder.contains(match.placeholder))
            continue;
        // "[KIND_n]"
        const qsizetype underscore = match.placeholder.lastIndexOf(u'_');
        // For "[EMAIL_1]" the underscore is at 6, so five characters from index 1 give "EMAIL".
        if (underscore > 1)
            if (const auto kind = findingKindFromString(match.placeholder.mid(1, underscore - 1)))
                kinds.insert(*kind);
    }
    return kinds;
}

void PlaceholderMap::clear()
{
    std::lock_guard guard(m_lock);
    m_byKey.clear();
    m_byPlaceholder.clear();
    m_counters.clear();
}

double PlaceholderMap::lifetime() const
{
    std::lock_guard guard(m_lock);
    return m_lifetime;
}

void PlaceholderMap::setLifetime(double seconds)
{
    std::lock_guard guard(m_lock);
    m_lifetime = seconds;
}

double PlaceholderMap::lifetimeForHours(int hours)
{
    // Zero and negative hours count as one hour, 3600 s.
    return double(std::max(hours, 1)) * 3600.0;
}

void PlaceholderMap::followSettings(const AppSettings& settings, QObject* context)
{
    setLifetimeHours(settings.safePasteHours());
    // The slot captures the bare map pointer, so `context` or the settings must be destroyed
    // before the map is. Pairs store their last use, not an expiry time, so a changed lifetime
    // also applies to existing pairs at the next purge.
    QObject::connect(&settings, &AppSettings::safePasteHoursChanged, context,
                     [this](int hours) { setLifetimeHours(hours); });
}

} // namespace larkspan
