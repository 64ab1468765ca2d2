/*
 * Decides whether a text was typed under the wrong keyboard layout and retypes it character by
 * character. fix() first checks the language set it is given, then lets direction() judge by the
 * share of letters, and only then builds the layout's tables. KeyboardLanguages can supply such a
 * set; it keeps the last answer behind a mutex, with the time it was asked for.
 */
#include "tools/KeyboardLayoutFix.h"

#include "platform/KeyboardLayouts.h"
#include "base/Clock.h"
#include "base/TextUnits.h"
#include "tools/ToolText.h"

#include <QDateTime>

#include <mutex>

namespace larkspan {

// The clock is held by reference and must outlive this object.
KeyboardLanguages::KeyboardLanguages(std::shared_ptr<KeyboardLayouts> source, Clock& clock)
    : m_source(std::move(source)), m_clock(clock)
{ }

QSet<QString> KeyboardLanguages::languages() const
{
    // Held during the query too, so threads arriving meanwhile wait and share its answer.
    std::lock_guard guard(m_lock);
    const QDateTime now = m_clock.now();
    // An answer 4999 ms old is reused, one of 5000 ms is not. A negative age means the clock was
    // set back; without that check the old set could be kept far longer.
    if (m_cached && m_cached->first.msecsTo(now) < recheckMs && m_cached->first.msecsTo(now) >= 0)
        return m_cached->second;
    QSet<QString> set = m_source ? m_source->enabledLanguages() : QSet<QString>();
    m_cached = std::make_pair(now, set);
    return set;
}

namespace KeyboardLayoutFix {

namespace {

bool isAsciiLetter(char32_t s)
{
    return (s >= U'a' && s <= U'z') || (s >= U'A' && s <= U'Z');
}

bool isLetterCharacter(const QString& character)
{
    return ToolText::isLetter(ToolText::firstScalar(character));
}

} // namespace

// Digits, punctuation and letters of other scripts do not count. Four Latin letters out of 5 give
// 0.8 and pass; 3 out of 4 give 0.75 and name no direction.
std::optional<Direction> direction(const QString& text, const KeyboardLayout& layout)
{
    qsizetype latin = 0;
    qsizetype native = 0;
    TextUnits::forEachScalar(text, [&](char32_t s, qsizetype, qsizetype) {
        if (isAsciiLetter(s))
            ++latin;
        else if (layout.isNative && layout.isNative(s))
            ++native;
    });
    const qsizetype total = latin + native;
    if (total < 3)
        return std::nullopt;
    if (double(latin) / double(total) >= 0.8)
        return Direction::latinToNative;
    if (double(native) / double(total) >= 0.8)
        return Direction::nativeToLatin;
    return std::nullopt;
}

std::optional<QString> fix(const QString& text, const KeyboardLayout& layout, const QSet<QString>& enabledLanguages)
{
    if (!enabledLanguages.intersects(layout.languages))
        return std::nullopt;
    const auto way = direction(text, layout);
    if (!way)
        return std::nullopt;

    const QStringList characters = ToolText::graphemes(text);
    const qsizetype n = characters.size();
    QString result;
    if (*way == Direction::latinToNative) {
        const auto toNative = layout.toNative();
        const auto punctuation = layout.punctuationToNative();
        for (qsizetype i = 0; i < n; ++i) {
            const QString& ch = characters[i];
            // Letter keys convert anywhere, punctuation keys only between two letters of the
            // original text: in Russian "j,tl" becomes "обед", while the comma in "ghbdtn, vbh"
            // stays.
            if (auto it = toNative.find(ch); it != toNative.end()) {
                result += *it;
            } else if (auto p = punctuation.find(ch); p != punctuation.end() && i > 0 && i < n - 1
                                                      && isLetterCharacter(characters[i - 1])
                                                      && isLetterCharacter(characters[i + 1])) {
                result += *p;
            } else {
                result += ch;
            }
        }
    } else {
        const auto toLatin = layout.toLatin();
        for (qsizetype i = 0; i < n; ++i) {
            const QString& ch = characters[i];
            const KeyboardLayout::Pair* punctuationKey = nullptr;
            for (const auto& pair : layout.punctuationOnLetterKeys)
                if (pair.second == ch)
                    punctuationKey = &pair;
            if (punctuationKey) {
                // A Greek semicolon turns into q only before a letter, so ";θιψκ" gives "quick"
                // and a closing semicolon stays.
                result += (i + 1 < n && isLetterCharacter(characters[i + 1])) ? punctuationKey->first : ch;
            } else if (auto it = toLatin.find(ch); it != toLatin.end()) {
                result += *it;
            } else if (layout.foldsAccents) {
                // An accented letter without an entry is looked up by its base: ά is folded to α
                // and gives a. If that finds nothing, the character stays with its accent.
                const QString folded = ToolText::withoutDiacritics(ch);
                const QStringList foldedCharacters = ToolText::graphemes(folded);
                const QString first = foldedCharacters.isEmpty() ? ch : foldedCharacters.first();
                auto f = toLatin.find(first);
                result += f != toLatin.end() ? *f : ch;
            } else {
                result += ch;
            }
        }
    }
    if (result == text)
        return std::nullopt;
    return result;
}

} // namespace KeyboardLayoutFix
} // namespace larkspan
