#include "privacy/SensitiveFinder.h"

#include "privacy/NameFinder.h"
#include "privacy/SensitiveDetector.h"
#include "base/TextUnits.h"
#include "modules/TextModule.h"
#include "support/OptionalModule.h"

#include <QLocale>
#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>
#include <list>
#include <mutex>
#include <vector>

namespace larkspan::SensitiveFinder {

namespace {

constexpr qsizetype phoneWindow = 4000;
constexpr int cacheLimit = 8;

struct PatternRow {
    FindingKind kind;
    IcuRegex expression;
};

const QList<PatternRow>& patterns()
{
    // E-mail addresses are searched around their at signs (emailRanges); the other rows run as written.
    static const QList<PatternRow> rows = [] {
        const std::pair<FindingKind, const char16_t*> table[] = {
            {FindingKind::ssn, u"\\b\\d{3}-\\d{2}-\\d{4}\\b"},
            {FindingKind::number, u"\\b\\d{9,}\\b"},
            {FindingKind::iban, u"\\b[A-Z]{2}\\d{2}[A-Z0-9]{11,30}\\b"},
        };
        QList<PatternRow> built;
        for (const auto& [kind, pattern] : table) {
            if (auto regex = IcuRegex::compile(QStringView(pattern)))
                built.append({kind, *regex});
        }
        return built;
    }();
    return rows;
}

const std::optional<IcuRegex>& emailExpression()
{
    static const std::optional<IcuRegex> email =
        IcuRegex::compile(u"[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}");
    return email;
}

const std::optional<IcuRegex>& cardGroups()
{
    static const std::optional<IcuRegex> groups = IcuRegex::compile(u"\\b(?:\\d[ -]?){12,18}\\d\\b");
    return groups;
}

const std::optional<IcuRegex>& assignment()
{
    static const std::optional<IcuRegex> expression = IcuRegex::compile(
        u"(?i)\\b(?:password|passwd|pwd|secret|api[_-]?key|access[_-]?token|auth[_-]?token)\\b\\s*[:=]\\s*(\\S{8,})");
    return expression;
}

bool isEmailLocalCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_'
           || u == u'%' || u == u'+' || u == u'-';
}

bool isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(UChar32(scalar), UCHAR_WHITE_SPACE);
}

// Whether the UTF-16 unit at `index` is white space; a surrogate half never is.
bool isWhiteSpaceUnit(QStringView text, qsizetype index)
{
    const char16_t unit = text[index].unicode();
    return !QChar::isSurrogate(unit) && isWhiteSpace(unit);
}

// --- Phone numbers -----------------------------------------------------------------------------

// The matcher (libphonenumber) lives in the text module, opened the first time a text holds enough
// digits to be worth a look; without it no number is found.
void findPhonesInWindow(TextModule& module, QStringView text, TextRange window, const QByteArray& region,
                        QList<TextRange>& out)
{
    const QStringView slice = text.sliced(window.start, window.length());
    // The window in UTF-8 (an unpaired surrogate becomes U+FFFD), with the UTF-16 offset (within the
    // window) of every UTF-8 byte position that starts a character.
    std::string utf8;
    utf8.reserve(size_t(slice.size()) + 16);
    std::vector<qsizetype> offsetOfByte;
    offsetOfByte.reserve(size_t(slice.size()) + 16);
    TextUnits::forEachScalar(slice, [&](char32_t scalar, qsizetype offset, qsizetype) {
        if (scalar < 0x80) {
            utf8 += char(scalar);
        } else if (scalar < 0x800) {
            utf8 += char(0xC0 | (scalar >> 6));
            utf8 += char(0x80 | (scalar & 0x3F));
        } else if (scalar < 0x10000) {
            utf8 += char(0xE0 | (scalar >> 12));
            utf8 += char(0x80 | ((scalar >> 6) & 0x3F));
            utf8 += char(0x80 | (scalar & 0x3F));
        } else {
            utf8 += char(0xF0 | (scalar >> 18));
            utf8 += char(0x80 | ((scalar >> 12) & 0x3F));
            utf8 += char(0x80 | ((scalar >> 6) & 0x3F));
            utf8 += char(0x80 | (scalar & 0x3F));
        }
        offsetOfByte.push_back(offset);
        offsetOfByte.resize(utf8.size(), -1);
    });
    offsetOfByte.push_back(slice.size());

    for (const TextModule::PhoneMatch& match :
         module.findPhones(QByteArrayView(utf8.data(), qsizetype(utf8.size())), region)) {
        const qsizetype startByte = match.start;
        const qsizetype endByte = startByte + match.length;
        if (startByte < 0 || endByte > qsizetype(utf8.size()) || endByte <= startByte)
            continue;
        const qsizetype start = offsetOfByte[size_t(startByte)];
        const qsizetype end = offsetOfByte[size_t(endByte)];
        if (start < 0 || end < 0)
            continue; // not on a character boundary
        out.append({window.start + start, window.start + end});
    }
}

// --- Remembered answers ------------------------------------------------------------------------

struct CachedAnswer {
    QString key;
    QList<Finding> findings; // UTF-16 ranges, independent of any string object
};

std::mutex cacheLock;
std::list<CachedAnswer> cache; // most recently used first
QString cacheRegion;

} // namespace

namespace {

// The territory of the user's locale; empty when it has none. phoneRegion() depends on nothing else.
QString localeTerritory()
{
    const QLocale locale;
    if (locale.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(locale.territory());
}

} // namespace

QString phoneRegion()
{
    const QString code = localeTerritory();
    if (code.isEmpty())
        return QStringLiteral("ZZ");
    static const QSet<QString> supported = [] {
        TextModule* module = Modules::text();
        if (!module)
            return QSet<QString>();
        const QStringList regions = module->phoneRegions();
        return QSet<QString>(regions.begin(), regions.end());
    }();
    return supported.contains(code) ? code : QStringLiteral("ZZ");
}

QList<TextRange> emailRanges(QStringView text)
{
    QList<TextRange> found;
    const auto& email = emailExpression();
    if (!email)
        return found;
    IcuRegex::Matcher matcher(*email, text);
    qsizetype searchedTo = 0; // where the search continues: the end of the last address
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        if (at < searchedTo)
            continue;
        // An address holds one at sign, and a match starts at the leftmost position from which local-part
        // characters reach it; any later start before the at sign meets the same domain.
        qsizetype start = at;
        while (start > searchedTo && isEmailLocalCharacter(text[start - 1]))
            --start;
        if (start == at)
            continue;
        if (auto match = matcher.matchAt(start)) {
            found.append(match->range);
            searchedTo = match->range.end;
        }
    }
    return found;
}

QList<TextRange> phoneRanges(QStringView text)
{
    QList<TextRange> found;
    TextModule* module = nullptr;
    QByteArray region;
    const qsizetype n = text.size();
    qsizetype start = 0;
    while (start < n) {
        qsizetype end = std::min(start + phoneWindow, n);
        if (end < n) {
            // End just after the window's last white space, so that no number is cut at a word.
            for (qsizetype i = end - 1; i > start; --i) {
                if (isWhiteSpaceUnit(text, i)) {
                    end = i + 1;
                    break;
                }
            }
            // Never split a surrogate pair.
            if (end < n && end - start > 1 && text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
                --end;
        }
        int digits = 0;
        for (qsizetype i = start; i < end; ++i) {
            const char16_t unit = text[i].unicode();
            if (unit >= u'0' && unit <= u'9')
                ++digits;
        }
        if (digits > 6) {
            if (!module) {
                if (!(module = Modules::text()))
                    return found;
                region = phoneRegion().toLatin1();
            }
            findPhonesInWindow(*module, text, {start, end}, region, found);
        }
        start = end;
    }
    return found;
}

QList<Finding> resolved(QList<Finding> candidates)
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Finding& a, const Finding& b) {
        const int rankA = overlapRank(a.kind);
        const int rankB = overlapRank(b.kind);
        if (rankA != rankB)
            return rankA < rankB;
        return a.range.start < b.range.start;
    });
    QList<Finding> accepted;
    for (const Finding& candidate : candidates) {
        const auto place =
            std::upper_bound(accepted.begin(), accepted.end(), candidate.range.start,
                             [](qsizetype start, const Finding& finding) { return start < finding.range.start; });
        if (place != accepted.begin() && std::prev(place)->range.overlaps(candidate.range))
            continue;
        if (place != accepted.end() && place->range.overlaps(candidate.range))
            continue;
        accepted.insert(place, candidate);
    }
    return accepted;
}

QList<Finding> scan(QStringView text, const NameTagger* names)
{
    QList<Finding> candidates;
    if (text.isEmpty())
        return candidates;

    // 1. Patterns: e-mail, ssn, number, iban.
    for (const TextRange& range : emailRanges(text))
        candidates.append({FindingKind::email, range});
    for (const PatternRow& row : patterns()) {
        row.expression.forEachMatch(text, [&](const IcuRegex::Match& match) {
            candidates.append({row.kind, match.range});
            return true;
        });
    }

    // 2. Phone numbers.
    for (const TextRange& range : phoneRanges(text))
        candidates.append({FindingKind::phone, range});

    // 3. The values of key assignments ("password: …").
    if (const auto& expression = assignment()) {
        expression->forEachMatch(text, [&](const IcuRegex::Match& match) {
            if (const auto value = match.group(1))
                candidates.append({FindingKind::key, *value});
            return true;
        });
    }

    // 4. Runs of 8 or more characters without white space that the secret rules flag as a whole.
    const auto examineRun = [&](qsizetype start, qsizetype end) {
        const QStringView run = text.sliced(start, end - start);
        if (run.size() < 8 || TextUnits::graphemeCount(run) < 8)
            return;
        const std::optional<QString> reason = SensitiveDetector::detectInPrefix(run);
        if (!reason)
            return;
        FindingKind kind = FindingKind::key;
        if (*reason == u"Card number")
            kind = FindingKind::card;
        else if (*reason == u"One-time code")
            kind = FindingKind::code;
        candidates.append({kind, {start, end}});
    };
    qsizetype runStart = -1;
    TextUnits::forEachScalar(text, [&](char32_t scalar, qsizetype offset, qsizetype) {
        if (isWhiteSpace(scalar)) {
            if (runStart >= 0)
                examineRun(runStart, offset);
            runStart = -1;
        } else if (runStart < 0) {
            runStart = offset;
        }
    });
    if (runStart >= 0)
        examineRun(runStart, text.size());

    // 5. Groups of 13 to 19 digits that pass the card test.
    if (const auto& groups = cardGroups()) {
        groups->forEachMatch(text, [&](const IcuRegex::Match& match) {
            const auto reason = SensitiveDetector::detectInPrefix(text.sliced(match.range.start, match.range.length()));
            if (reason && *reason == u"Card number")
                candidates.append({FindingKind::card, match.range});
            return true;
        });
    }

    // 6. Person names, on request.
    if (names) {
        for (const TextRange& range : NameFinder::names(text, *names))
            candidates.append({FindingKind::name, range});
    }
    return resolved(std::move(candidates));
}

QList<Finding> findings(const QString& text, const NameTagger* names)
{
    if (text.isEmpty())
        return {};
    // Answers with names are the recogniser's: remembered under its address.
    const QString key = (names ? QStringLiteral("n%1:").arg(quintptr(names), 0, 16) : QStringLiteral("-:")) + text;
    // The remembered answers hold for one region; the territory decides it (and reading it opens no
    // module).
    const QString region = localeTerritory();
    {
        std::lock_guard guard(cacheLock);
        if (region != cacheRegion) {
            cache.clear();
            cacheRegion = region;
        }
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->key != key)
                continue;
            cache.splice(cache.begin(), cache, it);
            QList<Finding> answer;
            for (const Finding& finding : cache.front().findings) {
                const TextRange& range = finding.range;
                const bool fits = range.start >= 0 && range.end <= text.size() && range.start <= range.end
                                  && !(range.start > 0 && text[range.start].isLowSurrogate())
                                  && !(range.end < text.size() && text[range.end].isLowSurrogate());
                if (fits)
                    answer.append(finding);
            }
            return answer;
        }
    }
    QList<Finding> answer = scan(text, names);
    std::lock_guard guard(cacheLock);
    cache.push_front({key, answer});
    while (cache.size() > size_t(cacheLimit))
        cache.pop_back();
    return answer;
}

void forgetAnswers()
{
    std::lock_guard guard(cacheLock);
    cache.clear();
}

} // namespace larkspan::SensitiveFinder
