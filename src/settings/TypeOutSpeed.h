#pragma once

#include "base/EnumNames.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// How fast text is typed out (TypeOut::Speed); the settings store it as "Normal" or "Slow".
enum class TypeOutSpeed { normal, slow };

inline constexpr auto kTypeOutSpeedNames = enumNames<TypeOutSpeed>({
    {TypeOutSpeed::normal, u"Normal"},
    {TypeOutSpeed::slow, u"Slow"},
});
static_assert(kTypeOutSpeedNames.isOneToOne());

inline QString toString(TypeOutSpeed speed)
{
    return kTypeOutSpeedNames.name(speed);
}

// "Normal" or "Slow", exactly; anything else makes no speed.
inline std::optional<TypeOutSpeed> typeOutSpeedFromString(const QString& raw)
{
    return kTypeOutSpeedNames.value(raw);
}

inline QList<TypeOutSpeed> allTypeOutSpeeds()
{
    return kTypeOutSpeedNames.values();
}

} // namespace larkspan
