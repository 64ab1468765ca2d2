#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// How fast text is typed out (TypeOut::Speed); the settings store it as "Normal" or "Slow".
enum class TypeOutSpeed { normal, slow };

inline QString toString(TypeOutSpeed speed)
{
    return speed == TypeOutSpeed::slow ? QStringLiteral("Slow") : QStringLiteral("Normal");
}

// "Normal" or "Slow", exactly; anything else makes no speed.
inline std::optional<TypeOutSpeed> typeOutSpeedFromString(const QString& raw)
{
    if (raw == QLatin1String("Normal"))
        return TypeOutSpeed::normal;
    if (raw == QLatin1String("Slow"))
        return TypeOutSpeed::slow;
    return std::nullopt;
}

inline QList<TypeOutSpeed> allTypeOutSpeeds() { return {TypeOutSpeed::normal, TypeOutSpeed::slow}; }

} // namespace larkspan
