#pragma once

#include "base/Clock.h"
#include "tools/KeyboardLayout.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace larkspan {

class KeyboardLayouts;

// The language codes of the keyboard layouts the user has enabled, asked of the desktop at most
// every 5 s. Any thread may ask.
class KeyboardLanguages {
public:
    static constexpr qint64 recheckMs = 5000;

    // Without a source no language is enabled.
    explicit KeyboardLanguages(std::shared_ptr<KeyboardLayouts> source, Clock& clock = Clock::system());
    KeyboardLanguages(const KeyboardLanguages&) = delete;
    KeyboardLanguages& operator=(const KeyboardLanguages&) = delete;

    QSet<QString> languages() const;

private:
    const std::shared_ptr<KeyboardLayouts> m_source;
    Clock& m_clock;
    mutable std::mutex m_lock;
    mutable std::optional<std::pair<QDateTime, QSet<QString>>> m_cached;
};

// Turns text typed with the wrong keyboard layout into what the same keys give under the other one.
namespace KeyboardLayoutFix {

enum class Direction { latinToNative, nativeToLatin };

// The fixed text; nothing when the layout's language is not among the enabled keyboard layouts'
// languages, no direction applies, or nothing would change.
std::optional<QString> fix(const QString& text, const KeyboardLayout& layout, const QSet<QString>& enabledLanguages);

// latinToNative when at least 80 % of the (at least three) letters are Latin, nativeToLatin when at
// least 80 % are the layout's own.
std::optional<Direction> direction(const QString& text, const KeyboardLayout& layout);

} // namespace KeyboardLayoutFix
} // namespace larkspan
