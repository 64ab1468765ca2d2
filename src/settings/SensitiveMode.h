#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// What the store does with a copy the secret detector flags.
enum class SensitiveMode {
    expire,  // record it with its reason, expiring 120 s after capture
    skip,    // do not record it
    keep,    // record it with its reason, no expiry
};

inline QString toString(SensitiveMode mode)
{
    switch (mode) {
    case SensitiveMode::expire: return QStringLiteral("expire");
    case SensitiveMode::skip: return QStringLiteral("skip");
    case SensitiveMode::keep: return QStringLiteral("keep");
    }
    return QStringLiteral("expire");
}

// A raw value that is none of the three makes no mode.
inline std::optional<SensitiveMode> sensitiveModeFromString(const QString& raw)
{
    if (raw == QLatin1String("expire"))
        return SensitiveMode::expire;
    if (raw == QLatin1String("skip"))
        return SensitiveMode::skip;
    if (raw == QLatin1String("keep"))
        return SensitiveMode::keep;
    return std::nullopt;
}

inline QList<SensitiveMode> allSensitiveModes()
{
    return {SensitiveMode::expire, SensitiveMode::skip, SensitiveMode::keep};
}

} // namespace larkspan
