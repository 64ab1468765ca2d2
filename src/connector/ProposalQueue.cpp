/*
 * Takes in suggestions from tools, refuses unsuitable ones, and moves each accepted one from
 * pending to a single final status. propose() cleans and checks the input, then appends to
 * m_proposals, so the list runs from oldest to newest. accept(), markSnippetSaved() and reject()
 * find a pending proposal by id and hand its index to decide(), while expire() ends overdue ones
 * itself. There is no timer here: time moves only through the `now` that callers pass in. Decided
 * proposals stay for later status() calls until trim() drops the oldest.
 */
#include "connector/ProposalQueue.h"

#include "base/EnumNames.h"
#include "privacy/SensitiveDetector.h"
#include "base/TextUnits.h"

#include <QLocale>

namespace larkspan {

namespace {

QString trimmedSpaces(const QString& text)
{
    // QString::trimmed() takes white space and line breaks from both ends.
    return text.trimmed();
}

} // namespace

QString ProposalQueue::Refusal::message() const
{
    switch (which) {
    case Case::empty: return QStringLiteral("Give the text to suggest.");
    case Case::tooLong: return QStringLiteral("That is longer than %1 characters.").arg(kMaxCharacters);
    case Case::tooMany:
        return QStringLiteral("Larkspan already has %1 suggestions waiting. Ask the person to look at them first.")
            .arg(kMaxPending);
    case Case::looksSecret:
        return QStringLiteral("That looks like a secret (") + secretKind.toLower()
               + QStringLiteral("), so it can't be suggested.");
    }
    // Reached only when `which` holds none of the four listed values; the switch has no default,
    // so a compiler can warn about a case added later.
    return {};
}

QString ProposalQueue::Refusal::code() const
{
    switch (which) {
    case Case::empty: return QStringLiteral("bad_request");
    case Case::tooLong: return QStringLiteral("too_long");
    case Case::tooMany: return QStringLiteral("too_many");
    case Case::looksSecret: return QStringLiteral("looks_secret");
    }
    return QStringLiteral("bad_request");
}

ProposalQueue::ProposalQueue(QObject* parent) : QObject(parent) { }

QList<ProposalQueue::Proposal> ProposalQueue::pending() const
{
    QList<Proposal> out;
    for (const Proposal& p : m_proposals)
        if (p.status == Status::pending)
            out.append(p);
    return out;
}

// Counts by status alone, so a proposal past its lifetime still counts until expire() has run.
int ProposalQueue::pendingCount() const
{
    return int(std::count_if(m_proposals.cbegin(), m_proposals.cend(),
                             [](const Proposal& p) { return p.status == Status::pending; }));
}

std::optional<QString> ProposalQueue::clean(const std::optional<QString>& text, int limit)
{
    if (!text)
        return std::nullopt;
    // Trimming comes before the cut, so leading spaces don't use up the limit. Text of white space
    // alone becomes empty and counts as absent.
    const QString cut = TextUnits::graphemePrefix(trimmedSpaces(*text), limit);
    if (cut.isEmpty())
        return std::nullopt;
    return cut;
}

std::optional<QString> ProposalQueue::cleanKeyword(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString kept;
    // Walks whole code points, not UTF-16 units, so a character stored as a surrogate pair is
    // tested and copied in one piece. "my key" becomes "mykey".
    TextUnits::forEachScalar(*text, [&](char32_t c, qsizetype, qsizetype) {
        if (TextUnits::isLineBreak(c) || QChar::isSpace(c))
            return;
        kept += QString::fromUcs4(&c, 1);
    });
    // The cut follows the removal, so only characters that are kept count towards the 30.
    kept = TextUnits::graphemePrefix(kept, 30);
    if (kept.isEmpty())
        return std::nullopt;
    return kept;
}

// The order of the checks decides which refusal a tool sees: empty, too long, secret, then queue
// full. Nothing is stored or announced as proposed until all four pass. The text is kept exactly
// as given; trimming serves only the test for emptiness.
std::variant<ProposalQueue::Proposal, ProposalQueue::Refusal>
ProposalQueue::propose(const QString& text, const std::optional<QString>& note, const QString& tool, Kind kind,
                       const std::optional<QString>& collection, const std::optional<QString>& keyword,
                       const QDateTime& now)
{
    // Overdue proposals must go first, or they would still take up places in the count against
    // kMaxPending below.
    expire(now);
    if (trimmedSpaces(text).isEmpty())
        return Refusal{Refusal::Case::empty, {}};
    if (TextUnits::graphemeCount(text) > kMaxCharacters)
        return Refusal{Refusal::Case::tooLong, {}};
    const auto cleanNote = clean(note, 200);
    std::optional<QString> cleanCollection;
    std::optional<QString> cleanKey;
    // An entry carries only a collection and a snippet only a keyword. The argument that doesn't
    // fit the kind is dropped without a refusal and isn't searched for secrets.
    if (kind == Kind::entry)
        cleanCollection = clean(collection, 40);
    else
        cleanKey = cleanKeyword(keyword);

    // The pointers refer to the locals above, and null marks an absent part. The cleaned values
    // are checked because those are what gets stored.
    const QString* parts[] = {&text, cleanNote ? &*cleanNote : nullptr, cleanCollection ? &*cleanCollection : nullptr,
                              cleanKey ? &*cleanKey : nullptr};
    for (const QString* part : parts) {
        if (!part)
            continue;
        if (auto reason = SensitiveDetector::detectInPrefix(*part))
            return Refusal{Refusal::Case::looksSecret, *reason};
    }
    if (pendingCount() >= kMaxPending)
        return Refusal{Refusal::Case::tooMany, {}};

    Proposal p{QUuid::createUuid(), tool, text, cleanNote, now, Status::pending, kind, cleanCollection, cleanKey};
    m_proposals.append(p);
    // The proposal is already in the list, so a slot that reads the queue finds it there. `p` is a
    // separate copy and stays valid whatever slots do to the list.
    Q_EMIT proposalsChanged();
    Q_EMIT proposed(p);
    return p;
}

// Not const, because it expires first: a proposal that has just reached its lifetime reports
// expired, not pending. None means the id is unknown or trim() has already dropped it.
std::optional<ProposalQueue::Status> ProposalQueue::status(const QUuid& id, const QDateTime& now)
{
    expire(now);
    for (const Proposal& p : m_proposals)
        if (p.id == id)
            return p.status;
    return std::nullopt;
}

void ProposalQueue::expire(const QDateTime& now)
{
    bool any = false;
    for (qsizetype i = 0; i < m_proposals.size(); ++i) {
        Proposal& p = m_proposals[i];
        // The limit is inclusive: at exactly 3600 s, or 3,600,000 ms, the proposal expires.
        if (p.status == Status::pending && p.date.msecsTo(now) >= qint64(kLifetimeSeconds) * 1000) {
            p.status = Status::expired;
            any = true;
            // Slots get a copy, since a reference into the list could dangle if a slot changes the
            // queue.
            const Proposal copy = p;
            Q_EMIT proposalsChanged();
            Q_EMIT decided(copy);
        }
    }
    // Trimming waits until the loop is over, because removing elements inside it would shift the
    // indexes.
    if (any)
        trim();
}

// The shared last step of every decision by the user. `index` must be valid and its proposal
// pending, which callers check. `saveWithCopy` does two jobs: when absent, accepted() isn't
// emitted; when present, its value is passed on as the `copy` flag.
void ProposalQueue::decide(qsizetype index, Status status, std::optional<bool> saveWithCopy)
{
    m_proposals[index].status = status;
    const Proposal copy = m_proposals[index];
    Q_EMIT proposalsChanged();
    if (saveWithCopy)
        Q_EMIT accepted(copy, *saveWithCopy);
    Q_EMIT decided(copy);
    trim();
}

void ProposalQueue::accept(const QUuid& id, bool copy, const QDateTime& now)
{
    expire(now);
    for (qsizetype i = 0; i < m_proposals.size(); ++i) {
        if (m_proposals[i].id != id)
            continue;
        // Only pending entries pass; snippets go through markSnippetSaved(), and a second accept
        // of the same id does nothing.
        if (m_proposals[i].status == Status::pending && m_proposals[i].kind == Kind::entry)
            decide(i, Status::added, copy);
        // Leaving at once matters, as decide() may have trimmed the list and moved what `i` points
        // to.
        return;
    }
}

void ProposalQueue::markSnippetSaved(const QUuid& id, const QDateTime& now)
{
    expire(now);
    for (qsizetype i = 0; i < m_proposals.size(); ++i) {
        if (m_proposals[i].id != id)
            continue;
        if (m_proposals[i].status == Status::pending && m_proposals[i].kind == Kind::snippet)
            decide(i, Status::added, std::nullopt);
        return;
    }
}

// Takes no time and doesn't expire first, so an overdue proposal that is still marked pending can
// be rejected.
void ProposalQueue::reject(const QUuid& id)
{
    for (qsizetype i = 0; i < m_proposals.size(); ++i) {
        if (m_proposals[i].id != id)
            continue;
        if (m_proposals[i].status == Status::pending)
            decide(i, Status::rejected, std::nullopt);
        return;
    }
}

void ProposalQueue::trim()
{
    QList<QUuid> decided;
    for (const Proposal& p : m_proposals)
        if (p.status != Status::pending)
            decided.append(p.id);
    if (decided.size() <= kKeepDecided)
        return;
    // The ids are in list order, so the oldest proposals go first, whenever they were decided.
    // With 53 decided and kKeepDecided at 50, the first 3 are dropped; pending ones are never
    // touched.
    const QSet<QUuid> drop(decided.cbegin(), decided.cbegin() + (decided.size() - kKeepDecided));
    m_proposals.removeIf([&](const Proposal& p) { return drop.contains(p.id); });
    Q_EMIT proposalsChanged();
}

std::optional<QString> ProposalQueue::sizeDescription(const QString& text)
{
    // One final newline is left out of the line count, so "a\n" is one line. The character count
    // below uses the full text.
    QString counted = text;
    if (counted.endsWith(QLatin1Char('\n')))
        counted.chop(1);
    // Line breaks are single characters; "\r\n" is one character and so one break.
    qsizetype lines = 1;
    const qsizetype total = counted.size();
    for (qsizetype i = 0; i < total; ++i) {
        const char16_t c = counted.at(i).unicode();
        if (!TextUnits::isLineBreak(c))
            continue;
        ++lines;
        if (c == u'\r' && i + 1 < total && counted.at(i + 1) == QLatin1Char('\n'))
            ++i;
    }
    const qsizetype characters = TextUnits::graphemeCount(text);
    // Either limit is enough to get a note: five one-letter lines give "5 lines, 9 characters" (5
    // letters and 4 breaks), and 300 letters on one line give "300 characters".
    if (lines <= 4 && characters <= 280)
        return std::nullopt;
    const QLocale locale;
    const QString n = locale.toString(characters);
    if (lines == 1)
        return n + QStringLiteral(" characters");
    return locale.toString(lines) + QStringLiteral(" lines, ") + n + QStringLiteral(" characters");
}

namespace {

constexpr auto kKindNames = enumNames<ProposalQueue::Kind>({
    {ProposalQueue::Kind::entry, u"entry"},
    {ProposalQueue::Kind::snippet, u"snippet"},
});
// Names must be unique both ways, so that kindFromString() gives back the kind that toString() was
// given.
static_assert(kKindNames.isOneToOne());

constexpr auto kStatusNames = enumNames<ProposalQueue::Status>({
    {ProposalQueue::Status::pending, u"pending"},
    {ProposalQueue::Status::added, u"added"},
    {ProposalQueue::Status::rejected, u"rejected"},
    {ProposalQueue::Status::expired, u"expired"},
});
static_assert(kStatusNames.isOneToOne());

} // namespace

QString ProposalQueue::toString(Kind kind)
{
    return kKindNames.name(kind);
}

QString ProposalQueue::toString(Status status)
{
    return kStatusNames.name(status);
}

std::optional<ProposalQueue::Kind> ProposalQueue::kindFromString(const QString& text)
{
    return kKindNames.value(text);
}

std::optional<ProposalQueue::Status> ProposalQueue::statusFromString(const QString& text)
{
    return kStatusNames.value(text);
}

} // namespace larkspan
