#pragma once

#include "tools/KeyboardLayout.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace larkspan {

class Clock;
class KeyboardLayouts;

// Turns text typed with the wrong keyboard layout into what the same keys give under the other one.
namespace KeyboardLayoutFix {

enum class Direction { latinToNative, nativeToLatin };

// The fixed text; nothing when the layout's language is not among the enabled keyboard layouts, no
// direction applies, or nothing would change.
std::optional<QString> fix(const QString& text, const KeyboardLayout& layout);

// latinToNative when at least 80 % of the (at least three) letters are Latin, nativeToLatin when at
// least 80 % are the layout's own.
std::optional<Direction> direction(const QString& text, const KeyboardLayout& layout);

// Language codes of the enabled keyboard layouts, asked of the installed source at most every 5 s.
QSet<QString> languages();

// Installs the source of enabled layouts (the app installs the desktop's; tests a fake) and the
// clock of the 5 s cache (the system clock when null). Clears the cache. Without a source no
// language is enabled and no fix is offered.
void setLayoutSource(std::shared_ptr<KeyboardLayouts> source, Clock* clock = nullptr);

} // namespace KeyboardLayoutFix
} // namespace larkspan
