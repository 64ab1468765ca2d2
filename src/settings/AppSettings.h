#pragma once

#include "settings/APIGrant.h"
#include "settings/AppPasteRule.h"
#include "settings/CustomAction.h"
#include "settings/DefaultsStore.h"
#include "settings/HotKeyPreset.h"
#include "settings/SensitiveMode.h"
#include "settings/SettingsTable.h"
#include "settings/TypeOutSpeed.h"
#include "settings/Shortcut.h"
#include "settings/ClipRule.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace larkspan {

class LoginItem;

// Every setting a screen may show through the settings' path by name (AppSettings::value() and
// setValue()): the rows of the settings table, in its order (as declarations() lists them), then
// launchAtLogin. Each enumerator is named as its property.
enum class Setting {
#define LARKSPAN_SETTING_ENUMERATOR(Type, name, ...) name,
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_ENUMERATOR)
#undef LARKSPAN_SETTING_ENUMERATOR
        launchAtLogin,
};

// Every user choice of the application, over one settings domain (AppDefaults::open()). The
// stored settings are declared once, in SettingsTable.h; each is a property with a change signal,
// which is how the services that depend on a setting follow it. An assignment keeps the value,
// announces it, writes it under its key at once (even when the value did not change) and then
// emits changed(key) (for views that show many settings). The stored values are read once, when
// the object is created; starting values are never written back.
// Settings that cannot be read fall back silently: an unknown raw value to the first case, an
// undecodable collection to its default. Used on the main thread.
class AppSettings : public QObject {
    Q_OBJECT
#define LARKSPAN_SETTING_PROPERTY(Type, name, Name, ...)                                                               \
    Q_PROPERTY(LARKSPAN_UNPAREN Type name READ name WRITE set##Name NOTIFY name##Changed)
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_PROPERTY)
#undef LARKSPAN_SETTING_PROPERTY
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(std::optional<QString> loginError READ loginError NOTIFY loginErrorChanged)

public:
    // What the settings need of other services.
    struct Services {
        // nullptr: launching at login is unavailable.
        LoginItem* loginItem = nullptr;
    };

    // The settings over a domain; the program makes one over AppDefaults::open() at start-up.
    AppSettings(DefaultsStore& defaults, Services services, QObject* parent = nullptr);

    DefaultsStore& defaults() const
    {
        return m_defaults;
    }

    // One row of the settings table, as tests and tools see it.
    struct Declaration {
        QString name;            // the property
        QString key;             // the key in the settings domain
        bool registered = false; // `absent` is registered as the domain's default
        QVariant absent;         // the value while nothing is stored
        QVariant unreadable;     // the value when the stored one cannot be read
    };
    // Every stored setting, in the table's order.
    static QList<Declaration> declarations();

    // The password managers never recorded unless the user changed the list.
    static const QMap<QString, QString>& defaultIgnoredApps();
    // The three starter custom actions, with identifiers made once per process.
    static const QList<CustomAction>& exampleActions();

#define LARKSPAN_SETTING_ACCESSORS(Type, name, Name, ...)                                                              \
    LARKSPAN_UNPAREN Type name() const                                                                                 \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }                                                                                                                  \
    void set##Name(const LARKSPAN_UNPAREN Type& value);
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_ACCESSORS)
#undef LARKSPAN_SETTING_ACCESSORS

    // The application starts at login (not stored: the login item's own state).
    bool launchAtLogin() const
    {
        return m_launchAtLogin;
    }
    void setLaunchAtLogin(bool value);
    // Why the last login-item change failed (not stored).
    std::optional<QString> loginError() const
    {
        return m_loginError;
    }

    // Brings the login item in line with launchAtLogin; on failure loginError tells why and
    // launchAtLogin turns back to the real state.
    void applyLaunchAtLogin();

    // By name --------------------------------------------------------------------------------
    // One path for screens that show settings without knowing their types: a setting's value, and
    // an assignment through the setting's own setter (so its signal, its write and changed()
    // follow as for any assignment). A value that is not of the setting's type and cannot be
    // converted to it changes nothing: false.
    QVariant value(Setting setting) const;
    bool setValue(Setting setting, const QVariant& value);

    // Shortcuts -----------------------------------------------------------------------------
    // The stored shortcut of the action, else its default (for open, from hotKey).
    Shortcut shortcut(ShortcutAction action) const;
    // Stores (or, with nothing, removes) the action's shortcut. Gives nothing on success, else the
    // sentence to show, and then stores nothing.
    std::optional<QString> setShortcut(const std::optional<Shortcut>& shortcut, ShortcutAction action);
    // Puts back the standard shortcut (Ctrl+Alt with V, T or B).
    void resetShortcut(ShortcutAction action);

Q_SIGNALS:
#define LARKSPAN_SETTING_SIGNAL(Type, name, ...) void name##Changed(const LARKSPAN_UNPAREN Type& value);
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_SIGNAL)
#undef LARKSPAN_SETTING_SIGNAL
    void launchAtLoginChanged(bool value);
    void loginErrorChanged(const std::optional<QString>& value);

    // After any setting changed and, when it is stored, was written: `key` is the setting's
    // property name (as in declarations()). The typed signals above come first, before the write.
    void changed(const QString& key);

private:
    template <typename Row> typename Row::Type read() const;
    template <typename Row>
    void commit(typename Row::Type& member, const typename Row::Type& value,
                void (AppSettings::*notify)(const typename Row::Type&));
    void setLoginError(const std::optional<QString>& error);
    Shortcut defaultShortcut(ShortcutAction action) const;

    DefaultsStore& m_defaults;
    Services m_services;
    bool m_revertingLogin = false;
    bool m_launchAtLogin = false;
    std::optional<QString> m_loginError;

#define LARKSPAN_SETTING_MEMBER(Type, name, ...) LARKSPAN_UNPAREN Type m_##name{};
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_MEMBER)
#undef LARKSPAN_SETTING_MEMBER
};

} // namespace larkspan
