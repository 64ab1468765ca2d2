/*
 * Wraps ICU's regex engine for searches that return UTF-16 ranges. A Matcher borrows an engine
 * matcher from a pool kept per thread, points it at the caller's text without copying, and returns
 * it on destruction. The convenience searches at the end all run through Matcher::next, which
 * walks the text from match to match and stops for good on a failure or at the work limit.
 */
#include "privacy/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <unordered_map>
#include <vector>

namespace larkspan {

namespace {

// Matchers are costly to make, so each thread keeps the idle matchers of the patterns it used. An entry
// holds its pattern, so a pattern's address is never reused for another while its matchers wait here.
struct IdleMatchers {
    std::shared_ptr<const icu::RegexPattern> pattern;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
};
// Bounds the patterns one thread keeps alive through its pool. Being thread-local, the pool needs
// no lock.
constexpr size_t poolPatternLimit = 64;
thread_local std::unordered_map<const icu::RegexPattern*, IdleMatchers> idlePool;

// Gives a matcher set to `input`, reused if one is idle, or null when ICU cannot make one. The
// matcher refers to `input` rather than copying it, so `input` must stay alive and in place while
// the matcher is used.
std::unique_ptr<icu::RegexMatcher> takeMatcher(const std::shared_ptr<const icu::RegexPattern>& pattern,
                                               const icu::UnicodeString& input)
{
    const auto found = idlePool.find(pattern.get());
    if (found != idlePool.end() && !found->second.matchers.empty()) {
        std::unique_ptr<icu::RegexMatcher> matcher = std::move(found->second.matchers.back());
        found->second.matchers.pop_back();
        matcher->reset(input);
        return matcher;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status))
        return nullptr;
    return matcher;
}

void giveBack(const std::shared_ptr<const icu::RegexPattern>& pattern, std::unique_ptr<icu::RegexMatcher> matcher)
{
    if (!matcher)
        return;
    // A new pattern arriving at a full pool empties it entirely, which is simpler than tracking
    // age. Matchers in use are unaffected, since their Matcher owns them and shares the pattern.
    if (idlePool.size() >= poolPatternLimit && !idlePool.count(pattern.get()))
        idlePool.clear();
    IdleMatchers& idle = idlePool[pattern.get()];
    idle.pattern = pattern;
    // Up to four idle matchers are kept for a pattern, enough for a few nested searches; a further
    // one is destroyed on return.
    if (idle.matchers.size() < 4) {
        // Drop the reference to the caller's text before the matcher waits.
        static const icu::UnicodeString empty;
        matcher->reset(empty);
        idle.matchers.push_back(std::move(matcher));
    }
}

} // namespace

std::optional<TextRange> IcuRegex::Match::group(int number) const
{
    if (number == 0)
        return range;
    // Numbers count from 1 but the vector from 0, so group(1) reads groups[0]. A number out of
    // range gives the same absent result as a group that took no part.
    if (number < 0 || size_t(number) > groups.size())
        return std::nullopt;
    return groups[size_t(number - 1)];
}

std::optional<IcuRegex> IcuRegex::compile(QStringView pattern, Option option)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // This constructor copies, unlike the alias in Matcher, so the pattern's text need not outlive
    // the call.
    const icu::UnicodeString source(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()));
    const uint32_t flags = option == Option::caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return std::nullopt;
    IcuRegex regex;
    regex.m_pattern = std::move(compiled);
    return regex;
}

IcuRegex::Matcher::Matcher(const IcuRegex& regex, QStringView text)
    // A read-only alias of the caller's buffer: no copy of the text is made.
    : m_pattern(regex.m_pattern), m_input(std::make_unique<icu::UnicodeString>(
                                      false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size())))
{
    m_matcher = takeMatcher(m_pattern, *m_input);
    // Without an engine matcher the object stays usable: next and matchAt then report no match.
    if (!m_matcher)
        return;
    UErrorCode status = U_ZERO_ERROR;
    m_matcher->setTimeLimit(workLimit, status);
}

// The matcher goes back while m_input still exists; giveBack points it at an empty string before
// the members are destroyed.
IcuRegex::Matcher::~Matcher()
{
    giveBack(m_pattern, std::move(m_matcher));
}

// Valid only straight after a successful find or lookingAt. ICU calls do nothing once status holds
// an error, so a single test after the loop covers them all.
std::optional<IcuRegex::Match> IcuRegex::Matcher::current() const
{
    UErrorCode status = U_ZERO_ERROR;
    Match match;
    match.range = {m_matcher->start(status), m_matcher->end(status)};
    const int32_t count = m_matcher->groupCount();
    match.groups.reserve(size_t(count));
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t start = m_matcher->start(i, status);
        const int32_t end = m_matcher->end(i, status);
        // ICU reports -1 for a group that took no part in the match.
        if (start < 0 || end < 0)
            match.groups.push_back(std::nullopt);
        else
            match.groups.push_back(TextRange{start, end});
    }
    if (U_FAILURE(status))
        return std::nullopt;
    return match;
}

std::optional<IcuRegex::Match> IcuRegex::Matcher::next()
{
    const qsizetype length = m_input->length();
    // A start equal to the length is still searched, since a pattern may match empty at the end.
    // For "a*" on "baa" the matches are [0,0), [1,3) and [3,3); the last moves the start to 4,
    // past the length of 3, and ends the search.
    if (!m_matcher || m_done || m_nextStart > length) {
        m_done = true;
        return std::nullopt;
    }
    // Each search starts afresh at the end of the previous match (which also restarts the work limit,
    // so that a long text with many matches is searched to its end).
    UErrorCode status = U_ZERO_ERROR;
    // find with an index first resets the region to the whole text, so look-behind still sees what
    // precedes the start, and an earlier matchAt leaves no trace.
    const bool found = m_matcher->find(int64_t(m_nextStart), status);
    // The timeout is also a failure code, so the search ends just below; hitLimit is what tells it
    // from a plain lack of matches.
    if (status == U_REGEX_TIME_OUT)
        m_hitLimit = true;
    if (U_FAILURE(status) || !found) {
        m_done = true;
        return std::nullopt;
    }
    std::optional<Match> match = current();
    if (!match) {
        m_done = true;
        return std::nullopt;
    }
    m_nextStart = match->range.end;
    if (match->range.isEmpty()) {
        // Step over an empty match, a whole character at a time.
        const bool pair = m_nextStart + 1 < length && QChar::isHighSurrogate(m_input->charAt(int32_t(m_nextStart)))
                          && QChar::isLowSurrogate(m_input->charAt(int32_t(m_nextStart + 1)));
        // Without this step the same empty match would be found forever. Stepping 2 over a
        // surrogate pair keeps the next search from starting inside a character.
        m_nextStart += pair ? 2 : 1;
    }
    return match;
}

std::optional<IcuRegex::Match> IcuRegex::Matcher::matchAt(qsizetype start)
{
    if (!m_matcher || start < 0 || start > m_input->length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    m_matcher->region(int32_t(start), m_input->length(), status);
    if (U_FAILURE(status))
        return std::nullopt;
    // lookingAt must match at the region's start but need not reach its end. Neither m_nextStart
    // nor m_done is touched, so calls to matchAt do not disturb a run of next.
    const bool found = m_matcher->lookingAt(status);
    if (status == U_REGEX_TIME_OUT)
        m_hitLimit = true;
    if (U_FAILURE(status) || !found)
        return std::nullopt;
    return current();
}

std::optional<IcuRegex::Match> IcuRegex::firstMatch(QStringView text) const
{
    Matcher matcher(*this, text);
    return matcher.next();
}

void IcuRegex::forEachMatch(QStringView text, const std::function<bool(const Match&)>& fn) const
{
    Matcher matcher(*this, text);
    // fn may search with the same expression: this matcher is out of the pool meanwhile, so the
    // inner search gets another.
    while (auto match = matcher.next()) {
        if (!fn(*match))
            return;
    }
}

std::vector<IcuRegex::Match> IcuRegex::allMatches(QStringView text) const
{
    std::vector<Match> matches;
    forEachMatch(text, [&](const Match& match) {
        matches.push_back(match);
        return true;
    });
    return matches;
}

} // namespace larkspan
