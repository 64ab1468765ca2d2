#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// The earlier single choice of the open shortcut; it now only decides that shortcut's default.
enum class HotKeyPreset { ctrlOptV, ctrlShiftV, ctrlOptSpace };

inline QString toString(HotKeyPreset preset)
{
    switch (preset) {
    case HotKeyPreset::ctrlOptV: return QStringLiteral("ctrlOptV");
    case HotKeyPreset::ctrlShiftV: return QStringLiteral("ctrlShiftV");
    case HotKeyPreset::ctrlOptSpace: return QStringLiteral("ctrlOptSpace");
    }
    return QStringLiteral("ctrlOptV");
}

inline QList<HotKeyPreset> allHotKeyPresets()
{
    return {HotKeyPreset::ctrlOptV, HotKeyPreset::ctrlShiftV, HotKeyPreset::ctrlOptSpace};
}

inline std::optional<HotKeyPreset> hotKeyPresetFromString(const QString& raw)
{
    for (HotKeyPreset p : allHotKeyPresets())
        if (toString(p) == raw)
            return p;
    return std::nullopt;
}

} // namespace larkspan
