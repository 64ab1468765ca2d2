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

// A plain setting's switch: it shows the setting as the settings' path by name reads it, and
// writes it the same way.
inline SettingsLine toggle(SettingsLine line, const AppSettings& settings, Setting setting, bool enabled = true)
{
    line.setting = setting;
    return toggle(std::move(line), settings.value(setting).toBool(), enabled);
}

// A plain setting's menu: item i stores values[i]; the item of the value read is chosen (none when
// the stored value is none of them).
template <typename T>
SettingsLine menu(SettingsLine line, const QStringList& choices, const QList<T>& values, const AppSettings& settings,
                  Setting setting)
{
    line.setting = setting;
    for (const T& value : values)
        line.values.append(QVariant::fromValue(value));
    return menu(std::move(line), choices, values, settings.value(setting).template value<T>());
}

// What the line's controls act on (see SettingsAction).
inline SettingsLine acting(SettingsLine line, SettingsAction action, const QString& subject = {})
{
    line.action = action;
    line.subject = subject;
    return line;
}

// A button of a buttons line or control: its id, its text and its action.
struct Button {
    QString id;
    QString text;
    SettingsAction action;
};

inline SettingsLine withButtons(SettingsLine line, const QList<Button>& buttons)
{
    for (const Button& b : buttons) {
        line.buttonIds.append(b.id);
        line.buttonTexts.append(b.text);
        line.buttonActions.append(b.action);
    }
    return line;
}

// A line of buttons only.
inline SettingsLine buttonsLine(const QString& id, const QList<Button>& buttons)
{
    SettingsLine line;
    line.kind = SettingsLine::Kind::buttons;
    line.id = id;
    return withButtons(std::move(line), buttons);
}

inline SettingsLine button(SettingsLine line, const QString& text, SettingsAction action, bool enabled = true)
{
    line.control = Control::button;
    line.buttonText = text;
    line.enabled = enabled;
    line.action = action;
    return line;
}

inline SettingsLine recorder(SettingsLine line, const AppSettings& settings, ShortcutAction action)
{
    line.control = Control::recorder;
    line.buttonText = settings.shortcut(action).displayText();
    return line;
}

// What a screen reader calls the line's buttons, in order, where their texts alone do not say
// what they act on.
inline SettingsLine named(SettingsLine line, const QStringList& names)
{
    line.buttonNames = names;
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
