#pragma once

#include "base/EnumNames.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// What the store does with a copy the secret detector flags.
enum class SensitiveMode {
    expire, // record it with its reason, expiring 120 s after capture
    skip,   // do not record it
    keep,   // record it with its reason, no expiry
};

inline constexpr auto kSensitiveModeNames = enumNames<SensitiveMode>({
    {SensitiveMode::expire, u"expire"},
    {SensitiveMode::skip, u"skip"},
    {SensitiveMode::keep, u"keep"},
});
static_assert(kSensitiveModeNames.isOneToOne());

inline QString toString(SensitiveMode mode)
{
    return kSensitiveModeNames.name(mode);
}

// A raw value that is none of the three makes no mode.
inline std::optional<SensitiveMode> sensitiveModeFromString(const QString& raw)
{
    return kSensitiveModeNames.value(raw);
}

inline QList<SensitiveMode> allSensitiveModes()
{
    return kSensitiveModeNames.values();
}

} // namespace larkspan
