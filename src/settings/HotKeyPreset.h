#pragma once

#include "base/EnumNames.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The earlier single choice of the open shortcut; it now only decides that shortcut's default.
enum class HotKeyPreset { ctrlOptV, ctrlShiftV, ctrlOptSpace };

inline constexpr auto kHotKeyPresetNames = enumNames<HotKeyPreset>({
    {HotKeyPreset::ctrlOptV, u"ctrlOptV"},
    {HotKeyPreset::ctrlShiftV, u"ctrlShiftV"},
    {HotKeyPreset::ctrlOptSpace, u"ctrlOptSpace"},
});
static_assert(kHotKeyPresetNames.isOneToOne());

inline QString toString(HotKeyPreset preset)
{
    return kHotKeyPresetNames.name(preset);
}

inline QList<HotKeyPreset> allHotKeyPresets()
{
    return kHotKeyPresetNames.values();
}

inline std::optional<HotKeyPreset> hotKeyPresetFromString(const QString& raw)
{
    return kHotKeyPresetNames.value(raw);
}

} // namespace larkspan
