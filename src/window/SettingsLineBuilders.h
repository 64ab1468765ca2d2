#pragma once

// Small builders of settings lines shared by the page sources.

#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "window/SettingsRows.h"

namespace larkspan::SettingsLineBuilders {

using Control = SettingsLine::Control;

inline SettingsLine row(const QString& id, const QString& icon, const QString& tint, const QString& title,
                        const QString& subtitle = {})
{
    SettingsLine line;
    line.id = id;
    line.icon = icon;
    line.tint = tint;
    line.title = title;
    line.subtitle = subtitle;
    return line;
}

inline SettingsLine toggle(SettingsLine line, bool checked, bool enabled = true)
{
    line.control = Control::toggle;
    line.checked = checked;
    line.enabled = enabled;
    return line;
}

template <typename T>
SettingsLine menu(SettingsLine line, const QStringList& choices, const QList<T>& values, const T& current)
{
    line.control = Control::menu;
    line.choices = choices;
    line.currentIndex = int(values.indexOf(current));
    return line;
}

inline SettingsLine button(SettingsLine line, const QString& text, bool enabled = true)
{
    line.control = Control::button;
    line.buttonText = text;
    line.enabled = enabled;
    return line;
}

inline SettingsLine recorder(SettingsLine line, const AppSettings& settings, ShortcutAction action)
{
    line.control = Control::recorder;
    line.buttonText = settings.shortcut(action).displayText();
    return line;
}

// Lines joined by dividers.
inline QList<SettingsLine> joined(const QList<SettingsLine>& lines)
{
    QList<SettingsLine> out;
    for (const SettingsLine& line : lines) {
        if (!out.isEmpty())
            out.append(SettingsLine::divider());
        out.append(line);
    }
    return out;
}

inline QStringList numbered(const QList<int>& values, const QString& suffix)
{
    QStringList out;
    for (int v : values)
        out.append(QString::number(v) + suffix);
    return out;
}

} // namespace larkspan::SettingsLineBuilders
