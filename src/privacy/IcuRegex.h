#pragma once

#include "privacy/Finding.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
class RegexMatcher;
class UnicodeString;
U_NAMESPACE_END

namespace larkspan {

// A regular expression in ICU syntax, run over the UTF-16 units of a QString. A compiled expression is
// immutable and may be shared between threads; each search makes its own matcher. Every search runs
// under a work limit, so that no pasted text can keep a pattern busy for long: a search that reaches
// it ends as if nothing more matched.
class IcuRegex {
public:
    enum class Option { none, caseInsensitive };

    // Absent when the pattern does not compile.
    static std::optional<IcuRegex> compile(QStringView pattern, Option option = Option::none);

    struct Match {
        TextRange range;
        std::vector<std::optional<TextRange>> groups; // capture groups 1…n; absent when a group took no part
        std::optional<TextRange> group(int number) const;
    };

    // Searches one text; the text must outlive the matcher.
    class Matcher {
    public:
        Matcher(const IcuRegex& regex, QStringView text);
        ~Matcher();
        Matcher(const Matcher&) = delete;
        Matcher& operator=(const Matcher&) = delete;

        // The next match after the previous one (from the start of the text at first).
        std::optional<Match> next();
        // A match that begins exactly at `start` and may run to the end of the text. Look-behind and
        // word boundaries do not see the text before `start`.
        std::optional<Match> matchAt(qsizetype start);
        // True once a search hit the work limit.
        bool hitLimit() const { return m_hitLimit; }

    private:
        std::optional<Match> current() const;
        std::shared_ptr<const icu::RegexPattern> m_pattern;
        std::unique_ptr<icu::UnicodeString> m_input;
        std::unique_ptr<icu::RegexMatcher> m_matcher;
        qsizetype m_nextStart = 0;
        bool m_hitLimit = false;
        bool m_done = false;
    };

    std::optional<Match> firstMatch(QStringView text) const;
    bool contains(QStringView text) const { return firstMatch(text).has_value(); }
    // Calls fn for each match in order; fn returns false to stop.
    void forEachMatch(QStringView text, const std::function<bool(const Match&)>& fn) const;
    std::vector<Match> allMatches(QStringView text) const;

    // The work limit of one search for the next match, in the regex engine's time units (each about
    // ten thousand steps of the engine, a fraction of a millisecond).
    static constexpr int workLimit = 4000;

private:
    std::shared_ptr<const icu::RegexPattern> m_pattern;
};

} // namespace larkspan
