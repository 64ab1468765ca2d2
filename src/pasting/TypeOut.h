#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// Typing text out as keystrokes.
struct TypeOut {
    // How fast the text is typed.
    enum class Speed { normal, slow };
};

inline QString toString(TypeOut::Speed speed)
{
    return speed == TypeOut::Speed::slow ? QStringLiteral("Slow") : QStringLiteral("Normal");
}

// "Normal" or "Slow", exactly; anything else makes no speed.
inline std::optional<TypeOut::Speed> typeOutSpeedFromString(const QString& raw)
{
    if (raw == QLatin1String("Normal"))
        return TypeOut::Speed::normal;
    if (raw == QLatin1String("Slow"))
        return TypeOut::Speed::slow;
    return std::nullopt;
}

inline QList<TypeOut::Speed> allTypeOutSpeeds() { return {TypeOut::Speed::normal, TypeOut::Speed::slow}; }

} // namespace larkspan
