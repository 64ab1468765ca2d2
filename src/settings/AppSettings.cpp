#include "settings/AppSettings.h"

#include "platform/LoginItem.h"
#include "settings/AppDefaults.h"
#include "privacy/PlaceholderMap.h"
#include "settings/MenuBarIcon.h"
#include "tools/TextTransform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace larkspan {

namespace {

constexpr int kDefaultHistoryLimit = 100;
constexpr int kDefaultLockAfterMinutes = 5;
constexpr int kDefaultSafePasteHours = 4;
const QString kMaskPrivate = AppPasteRule::maskPrivateTransform();

// JSON -----------------------------------------------------------------------------------------

QByteArray compact(const QJsonValue& value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return doc.toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> encode(const QMap<QString, Shortcut>& shortcuts)
{
    QJsonObject o;
    for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    return compact(o);
}

std::optional<QByteArray> encode(const QMap<QString, AppPasteRule>& rules)
{
    QJsonObject o;
    for (auto it = rules.begin(); it != rules.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    return compact(o);
}

template <typename T>
std::optional<QByteArray> encodeList(const QList<T>& items)
{
    QJsonArray a;
    for (const T& item : items)
        a.append(item.toJson());
    return compact(a);
}

std::optional<QByteArray> encode(const QList<APIGrant>& grants) { return encodeList(grants); }
std::optional<QByteArray> encode(const QList<CustomAction>& actions) { return encodeList(actions); }
std::optional<QByteArray> encode(const QList<ClipRule>& rules) { return encodeList(rules); }

// The stored JSON data (stored as bytes, or as text when edited by hand), parsed.
std::optional<QJsonDocument> storedJson(const std::optional<QVariant>& stored)
{
    if (!stored)
        return std::nullopt;
    QByteArray bytes;
    if (stored->typeId() == QMetaType::QByteArray)
        bytes = stored->toByteArray();
    else if (stored->typeId() == QMetaType::QString)
        bytes = stored->toString().toUtf8();
    else
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

// A JSON object whose every value decodes; nothing when any does not.
template <typename T>
std::optional<QMap<QString, T>> decodeObject(const std::optional<QVariant>& stored)
{
    const auto doc = storedJson(stored);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QMap<QString, T> out;
    const QJsonObject o = doc->object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto value = T::fromJson(it.value());
        if (!value)
            return std::nullopt;
        out.insert(it.key(), *value);
    }
    return out;
}

// A JSON array whose every element decodes; nothing when any does not.
template <typename T, typename Decode>
std::optional<QList<T>> decodeArray(const std::optional<QVariant>& stored, Decode decode)
{
    const auto doc = storedJson(stored);
    if (!doc || !doc->isArray())
        return std::nullopt;
    QList<T> out;
    for (const QJsonValue& element : doc->array()) {
        const auto value = decode(element);
        if (!value)
            return std::nullopt;
        out.append(*value);
    }
    return out;
}

// Plain values --------------------------------------------------------------------------------

// A string list as the INI file gives it back: a list, a single string for a list of one, or an
// invalid value for an empty list. Anything else reads as empty.
QStringList storedStringList(const std::optional<QVariant>& stored)
{
    if (!stored)
        return {};
    if (stored->typeId() == QMetaType::QStringList)
        return stored->toStringList();
    if (stored->typeId() == QMetaType::QString)
        return {stored->toString()};
    if (stored->typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& v : stored->toList()) {
            if (v.typeId() != QMetaType::QString)
                return {};
            out << v.toString();
        }
        return out;
    }
    return {};
}

QStringList stringList(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

QVariantMap variantMap(const QMap<QString, QString>& map)
{
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// A stored value that is a Boolean of the right kind ("true"/"false", or 1/0); nothing otherwise.
std::optional<bool> strictBool(const std::optional<QVariant>& stored)
{
    if (!stored)
        return std::nullopt;
    if (stored->typeId() == QMetaType::Bool)
        return stored->toBool();
    if (stored->typeId() == QMetaType::QString) {
        const QString text = stored->toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (stored->typeId() == QMetaType::Int || stored->typeId() == QMetaType::LongLong) {
        const qint64 n = stored->toLongLong();
        if (n == 0 || n == 1)
            return n == 1;
    }
    return std::nullopt;
}

int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

template <typename E, typename FromString>
E storedRaw(const DefaultsStore& defaults, const char* key, E first, FromString fromString)
{
    const auto stored = defaults.stored(QLatin1String(key));
    if (!stored || stored->typeId() != QMetaType::QString)
        return first;
    return fromString(stored->toString()).value_or(first);
}

} // namespace

// Creation ------------------------------------------------------------------------------------

const QMap<QString, QString>& AppSettings::defaultIgnoredApps()
{
    static const QMap<QString, QString> apps{
        {QStringLiteral("com.1password.1password"), QStringLiteral("1Password")},
        {QStringLiteral("com.agilebits.onepassword7"), QStringLiteral("1Password 7")},
        {QStringLiteral("com.bitwarden.desktop"), QStringLiteral("Bitwarden")},
        {QStringLiteral("com.apple.keychainaccess"), QStringLiteral("Keychain Access")},
        {QStringLiteral("com.apple.Passwords"), QStringLiteral("Passwords")},
        {QStringLiteral("com.dashlane.dashlanephonefinal"), QStringLiteral("Dashlane")},
        {QStringLiteral("com.lastpass.LastPass"), QStringLiteral("LastPass")},
        // Password managers of Linux desktops, by desktop-entry id and by WM_CLASS class.
        {QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")},
        {QStringLiteral("keepassxc"), QStringLiteral("KeePassXC")},
        {QStringLiteral("keepass2"), QStringLiteral("KeePass")},
        {QStringLiteral("bitwarden"), QStringLiteral("Bitwarden")},
        {QStringLiteral("1password"), QStringLiteral("1Password")},
        {QStringLiteral("org.gnome.seahorse.Application"), QStringLiteral("Passwords and Keys")},
        {QStringLiteral("seahorse"), QStringLiteral("Passwords and Keys")},
        {QStringLiteral("org.gnome.World.Secrets"), QStringLiteral("Secrets")},
        {QStringLiteral("org.kde.kwalletmanager5"), QStringLiteral("KWalletManager")},
        {QStringLiteral("kwalletmanager5"), QStringLiteral("KWalletManager")},
    };
    return apps;
}

const QList<CustomAction>& AppSettings::exampleActions()
{
    static const QList<CustomAction> actions{
        {QUuid::createUuid(), QStringLiteral("Polite email"),
         QStringLiteral("Rewrite the user's text as a short, polite, professional email.")},
        {QUuid::createUuid(), QStringLiteral("Explain simply"),
         QStringLiteral("Explain the user's text in plain language a beginner would understand.")},
        {QUuid::createUuid(), QStringLiteral("Bullet points"),
         QStringLiteral("Turn the user's text into a concise bulleted list.")},
    };
    return actions;
}

AppSettings::AppSettings(DefaultsStore& defaults, Services services, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_services(std::move(services))
{
    m_defaults.registerDefaults({
        {QStringLiteral("pasteDirectly"), true},
        {QStringLiteral("historyLimit"), kDefaultHistoryLimit},
        {QStringLiteral("expandSnippets"), true},
        {QStringLiteral("smartSearch"), true},
        {QStringLiteral("suggestForApp"), true},
        {QStringLiteral("meaningSearch"), true},
        {QStringLiteral("keepFormatting"), true},
        {QStringLiteral("showCommandHints"), true},
        {QStringLiteral("lockAfterMinutes"), kDefaultLockAfterMinutes},
    });

    const auto boolean = [&](const char* key) { return m_defaults.boolValue(QLatin1String(key)); };
    const auto integer = [&](const char* key) {
        return clampToInt(m_defaults.integerValue(QLatin1String(key)).value_or(0));
    };
    const auto trueUnlessStoredFalse = [&](const char* key) {
        return strictBool(m_defaults.stored(QLatin1String(key))).value_or(true);
    };
    const auto stored = [&](const char* key) { return m_defaults.stored(QLatin1String(key)); };

    m_pasteDirectly = boolean("pasteDirectly");
    // An unreadable, zero or negative limit would empty the unpinned history: it reads as the default.
    m_historyLimit = integer("historyLimit");
    if (m_historyLimit <= 0)
        m_historyLimit = kDefaultHistoryLimit;
    m_hotKey = storedRaw(m_defaults, "hotKey", HotKeyPreset::ctrlOptV, hotKeyPresetFromString);
    m_shortcuts = decodeObject<Shortcut>(stored("shortcuts")).value_or(QMap<QString, Shortcut>{});
    {
        const auto symbol = stored("menuBarSymbol");
        const QString name = symbol && symbol->typeId() == QMetaType::QString ? symbol->toString() : QString();
        m_menuBarSymbol = MenuBarIcon::isKnown(name) ? name : MenuBarIcon::defaultSymbol();
    }
    m_showCountInMenuBar = boolean("showCountInMenuBar");
    m_hideMenuBarIcon = boolean("hideMenuBarIcon");
    m_rules = decodeArray<ClipRule>(stored("copyRules"), [](const QJsonValue& v) -> std::optional<ClipRule> {
                  if (!v.isObject())
                      return std::nullopt;
                  try {
                      return ClipRule::fromJson(v.toObject());
                  } catch (const ClipRule::DecodingError&) {
                      return std::nullopt;
                  }
              }).value_or(QList<ClipRule>{});
    m_apiEnabled = boolean("apiEnabled");
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        m_apiGrants = decodeArray<APIGrant>(stored("apiGrants"), [&](const QJsonValue& v) {
                          return APIGrant::fromJson(v, now);
                      }).value_or(QList<APIGrant>{});
    }
    m_openLocation = storedRaw(m_defaults, "openLocation", OpenLocation::cursor, openLocationFromString);
    m_quickPasteModifier =
        storedRaw(m_defaults, "quickPasteModifier", QuickPasteModifier::controlOption, quickPasteModifierFromString);
    {
        const QStringList titles = storedStringList(stored("disabledActions"));
        m_disabledActions = QSet<QString>(titles.begin(), titles.end());
    }
    m_meaningSearch = boolean("meaningSearch");
    m_suggestForApp = boolean("suggestForApp");
    m_typeSpeed = storedRaw(m_defaults, "typeSpeed", TypeOut::Speed::normal, typeOutSpeedFromString);
    m_smartSearch = boolean("smartSearch");
    m_stripTrackingOnCopy = boolean("stripTrackingOnCopy");
    m_retentionDays = integer("retentionDays");
    m_requireUnlock = boolean("requireUnlock");
    m_lockAfterMinutes = integer("lockAfterMinutes");
    m_keepFormatting = boolean("keepFormatting");
    m_quickPasteKeys = boolean("quickPasteKeys");
    m_pasteSeveralTipDone = boolean("pasteSeveralTipDone");
    m_readPictureText = trueUnlessStoredFalse("readPictureText");
    m_spotlightEnabled = boolean("spotlightEnabled");
    m_restoreAutomatically = boolean("restoreAutomatically");
    m_showCommandHints = boolean("showCommandHints");
    m_appRules = decodeObject<AppPasteRule>(stored("appRules")).value_or(QMap<QString, AppPasteRule>{});
    m_safePasteDeclined = storedStringList(stored("safePasteDeclined"));
    {
        const auto hours = stored("safePasteHours");
        const auto value = hours ? DefaultsStore::readInteger(*hours) : std::nullopt;
        m_safePasteHours = value ? clampToInt(*value) : kDefaultSafePasteHours;
        if (m_services.placeholderLifetime)
            m_services.placeholderLifetime(PlaceholderMap::lifetimeForHours(m_safePasteHours));
    }
    m_maskNames = boolean("maskNames");
    m_pasteGuard = trueUnlessStoredFalse("pasteGuard");
    m_stripInvisibleOnCopy = boolean("stripInvisibleOnCopy");
    m_hideFromScreenShare = trueUnlessStoredFalse("hideFromScreenShare");
    m_clearSecretsAfterPaste = trueUnlessStoredFalse("clearSecretsAfterPaste");
    m_trimOnCopy = boolean("trimOnCopy");
    m_sensitiveMode = storedRaw(m_defaults, "sensitiveMode", SensitiveMode::expire, sensitiveModeFromString);
    m_expandSnippets = boolean("expandSnippets");
    m_customActions = decodeArray<CustomAction>(stored("customActions"), [](const QJsonValue& v) {
                          return CustomAction::fromJson(v);
                      }).value_or(exampleActions());
    m_hasSeenWelcome = boolean("hasSeenWelcome");
    {
        const auto seen = stored("whatsNewSeen");
        if (seen && seen->typeId() == QMetaType::QString)
            m_whatsNewSeen = seen->toString();
    }
    {
        m_ignoredApps = defaultIgnoredApps();
        const auto apps = stored("ignoredApps");
        if (apps && (apps->typeId() == QMetaType::QVariantMap)) {
            const QVariantMap map = apps->toMap();
            QMap<QString, QString> read;
            bool allText = true;
            for (auto it = map.begin(); it != map.end() && allText; ++it) {
                allText = it.value().typeId() == QMetaType::QString;
                read.insert(it.key(), it.value().toString());
            }
            if (allText)
                m_ignoredApps = read;
        }
    }
    m_launchAtLogin = m_services.loginItem && m_services.loginItem->isEnabled();
}

// Writing -------------------------------------------------------------------------------------

namespace {

// The stored form of each kind of setting; nothing removes the key.
std::optional<QVariant> storedForm(bool value) { return QVariant(value); }
std::optional<QVariant> storedForm(int value) { return QVariant(value); }
std::optional<QVariant> storedForm(const QString& value) { return QVariant(value); }
std::optional<QVariant> storedForm(const QStringList& value) { return QVariant(value); }
std::optional<QVariant> storedForm(const QSet<QString>& value) { return QVariant(stringList(value)); }
std::optional<QVariant> storedForm(const QMap<QString, QString>& value) { return QVariant(variantMap(value)); }
std::optional<QVariant> storedForm(const std::optional<QString>& value)
{
    return value ? std::optional<QVariant>(*value) : std::nullopt;
}
template <typename E>
    requires std::is_enum_v<E>
std::optional<QVariant> storedForm(E value)
{
    return QVariant(toString(value));
}
// JSON collections: stored as bytes; a value that cannot be encoded removes the key.
template <typename T>
    requires requires(const T& v) { encode(v); }
std::optional<QVariant> storedForm(const T& value)
{
    const std::optional<QByteArray> json = encode(value);
    return json ? std::optional<QVariant>(*json) : std::nullopt;
}

} // namespace

// Every assignment: the value is kept, written under its key at once (even when unchanged), then
// announced; effects on other services follow in the setters.
template <typename T, typename Signal>
void AppSettings::commit(T& member, const T& value, const char* key, Signal changed)
{
    member = value;
    if (const auto stored = storedForm(member))
        m_defaults.setValue(QLatin1String(key), *stored);
    else
        m_defaults.remove(QLatin1String(key));
    emit(this->*changed)(member);
}

void AppSettings::setPasteDirectly(bool value)
{
    commit(m_pasteDirectly, value, "pasteDirectly", &AppSettings::pasteDirectlyChanged);
}

void AppSettings::setHistoryLimit(int value)
{
    commit(m_historyLimit, int(value > 0 ? value : kDefaultHistoryLimit), "historyLimit",
        &AppSettings::historyLimitChanged);
}

void AppSettings::setHotKey(HotKeyPreset value)
{
    commit(m_hotKey, value, "hotKey", &AppSettings::hotKeyChanged);
}

void AppSettings::setShortcuts(const QMap<QString, Shortcut>& value)
{
    commit(m_shortcuts, value, "shortcuts", &AppSettings::shortcutsChanged);
}

void AppSettings::setMenuBarSymbol(const QString& value)
{
    commit(m_menuBarSymbol, value, "menuBarSymbol", &AppSettings::menuBarSymbolChanged);
}

void AppSettings::setShowCountInMenuBar(bool value)
{
    commit(m_showCountInMenuBar, value, "showCountInMenuBar", &AppSettings::showCountInMenuBarChanged);
}

void AppSettings::setHideMenuBarIcon(bool value)
{
    commit(m_hideMenuBarIcon, value, "hideMenuBarIcon", &AppSettings::hideMenuBarIconChanged);
}

void AppSettings::setRules(const QList<ClipRule>& value)
{
    commit(m_rules, value, "copyRules", &AppSettings::rulesChanged);
}

void AppSettings::setApiEnabled(bool value)
{
    commit(m_apiEnabled, value, "apiEnabled", &AppSettings::apiEnabledChanged);
}

void AppSettings::setApiGrants(const QList<APIGrant>& value)
{
    commit(m_apiGrants, value, "apiGrants", &AppSettings::apiGrantsChanged);
}

void AppSettings::setOpenLocation(OpenLocation value)
{
    commit(m_openLocation, value, "openLocation", &AppSettings::openLocationChanged);
}

void AppSettings::setQuickPasteModifier(QuickPasteModifier value)
{
    commit(m_quickPasteModifier, value, "quickPasteModifier", &AppSettings::quickPasteModifierChanged);
}

void AppSettings::setDisabledActions(const QSet<QString>& value)
{
    commit(m_disabledActions, value, "disabledActions", &AppSettings::disabledActionsChanged);
}

void AppSettings::setMeaningSearch(bool value)
{
    commit(m_meaningSearch, value, "meaningSearch", &AppSettings::meaningSearchChanged);
    if (!m_meaningSearch && m_services.clearMeaningIndex)
        m_services.clearMeaningIndex();
}

void AppSettings::setSuggestForApp(bool value)
{
    commit(m_suggestForApp, value, "suggestForApp", &AppSettings::suggestForAppChanged);
    if (!m_suggestForApp && m_services.clearPasteStats)
        m_services.clearPasteStats();
}

void AppSettings::setTypeSpeed(TypeOut::Speed value)
{
    commit(m_typeSpeed, value, "typeSpeed", &AppSettings::typeSpeedChanged);
}

void AppSettings::setSmartSearch(bool value)
{
    commit(m_smartSearch, value, "smartSearch", &AppSettings::smartSearchChanged);
}

void AppSettings::setStripTrackingOnCopy(bool value)
{
    commit(m_stripTrackingOnCopy, value, "stripTrackingOnCopy", &AppSettings::stripTrackingOnCopyChanged);
}

void AppSettings::setRetentionDays(int value)
{
    commit(m_retentionDays, value, "retentionDays", &AppSettings::retentionDaysChanged);
}

void AppSettings::setRequireUnlock(bool value)
{
    commit(m_requireUnlock, value, "requireUnlock", &AppSettings::requireUnlockChanged);
}

void AppSettings::setLockAfterMinutes(int value)
{
    commit(m_lockAfterMinutes, value, "lockAfterMinutes", &AppSettings::lockAfterMinutesChanged);
}

void AppSettings::setKeepFormatting(bool value)
{
    commit(m_keepFormatting, value, "keepFormatting", &AppSettings::keepFormattingChanged);
}

void AppSettings::setQuickPasteKeys(bool value)
{
    commit(m_quickPasteKeys, value, "quickPasteKeys", &AppSettings::quickPasteKeysChanged);
}

void AppSettings::setPasteSeveralTipDone(bool value)
{
    commit(m_pasteSeveralTipDone, value, "pasteSeveralTipDone", &AppSettings::pasteSeveralTipDoneChanged);
}

void AppSettings::setReadPictureText(bool value)
{
    commit(m_readPictureText, value, "readPictureText", &AppSettings::readPictureTextChanged);
}

void AppSettings::setSpotlightEnabled(bool value)
{
    commit(m_spotlightEnabled, value, "spotlightEnabled", &AppSettings::spotlightEnabledChanged);
}

void AppSettings::setRestoreAutomatically(bool value)
{
    commit(m_restoreAutomatically, value, "restoreAutomatically", &AppSettings::restoreAutomaticallyChanged);
}

void AppSettings::setShowCommandHints(bool value)
{
    commit(m_showCommandHints, value, "showCommandHints", &AppSettings::showCommandHintsChanged);
}

void AppSettings::setAppRules(const QMap<QString, AppPasteRule>& value)
{
    commit(m_appRules, value, "appRules", &AppSettings::appRulesChanged);
}

void AppSettings::setSafePasteDeclined(const QStringList& value)
{
    commit(m_safePasteDeclined, value, "safePasteDeclined", &AppSettings::safePasteDeclinedChanged);
}

void AppSettings::setSafePasteHours(int value)
{
    commit(m_safePasteHours, value, "safePasteHours", &AppSettings::safePasteHoursChanged);
    if (m_services.placeholderLifetime)
        m_services.placeholderLifetime(PlaceholderMap::lifetimeForHours(m_safePasteHours));
}

void AppSettings::setMaskNames(bool value)
{
    commit(m_maskNames, value, "maskNames", &AppSettings::maskNamesChanged);
}

void AppSettings::setPasteGuard(bool value)
{
    commit(m_pasteGuard, value, "pasteGuard", &AppSettings::pasteGuardChanged);
}

void AppSettings::setStripInvisibleOnCopy(bool value)
{
    commit(m_stripInvisibleOnCopy, value, "stripInvisibleOnCopy", &AppSettings::stripInvisibleOnCopyChanged);
}

void AppSettings::setHideFromScreenShare(bool value)
{
    commit(m_hideFromScreenShare, value, "hideFromScreenShare", &AppSettings::hideFromScreenShareChanged);
}

void AppSettings::setClearSecretsAfterPaste(bool value)
{
    commit(m_clearSecretsAfterPaste, value, "clearSecretsAfterPaste", &AppSettings::clearSecretsAfterPasteChanged);
}

void AppSettings::setTrimOnCopy(bool value)
{
    commit(m_trimOnCopy, value, "trimOnCopy", &AppSettings::trimOnCopyChanged);
}

void AppSettings::setSensitiveMode(SensitiveMode value)
{
    commit(m_sensitiveMode, value, "sensitiveMode", &AppSettings::sensitiveModeChanged);
}

void AppSettings::setExpandSnippets(bool value)
{
    commit(m_expandSnippets, value, "expandSnippets", &AppSettings::expandSnippetsChanged);
}

void AppSettings::setCustomActions(const QList<CustomAction>& value)
{
    commit(m_customActions, value, "customActions", &AppSettings::customActionsChanged);
}

void AppSettings::setHasSeenWelcome(bool value)
{
    commit(m_hasSeenWelcome, value, "hasSeenWelcome", &AppSettings::hasSeenWelcomeChanged);
}

void AppSettings::setWhatsNewSeen(const std::optional<QString>& value)
{
    commit(m_whatsNewSeen, value, "whatsNewSeen", &AppSettings::whatsNewSeenChanged);
}

void AppSettings::setIgnoredApps(const QMap<QString, QString>& value)
{
    commit(m_ignoredApps, value, "ignoredApps", &AppSettings::ignoredAppsChanged);
}

// Launch at login -----------------------------------------------------------------------------

void AppSettings::setLaunchAtLogin(bool value)
{
    m_launchAtLogin = value;
    emit launchAtLoginChanged(m_launchAtLogin);
    if (!m_revertingLogin)
        applyLaunchAtLogin();
}

void AppSettings::setLoginError(const std::optional<QString>& error)
{
    m_loginError = error;
    emit loginErrorChanged(m_loginError);
}

void AppSettings::applyLaunchAtLogin()
{
    const std::optional<QString> failure = m_services.loginItem
        ? m_services.loginItem->setEnabled(m_launchAtLogin)
        : std::optional<QString>(QStringLiteral("Launching at login is not available on this desktop."));
    if (!failure) {
        setLoginError(std::nullopt);
        return;
    }
    setLoginError(failure);
    m_revertingLogin = true;
    setLaunchAtLogin(!m_launchAtLogin);
    m_revertingLogin = false;
}

// Shortcuts -----------------------------------------------------------------------------------

Shortcut AppSettings::defaultShortcut(ShortcutAction action) const
{
    if (action == ShortcutAction::open) {
        switch (m_hotKey) {
        case HotKeyPreset::ctrlOptV: return {9, Shortcut::Control | Shortcut::Option};
        case HotKeyPreset::ctrlShiftV: return {9, Shortcut::Control | Shortcut::Shift};
        case HotKeyPreset::ctrlOptSpace: return {49, Shortcut::Control | Shortcut::Option};
        }
    }
    return standardShortcut(action);
}

Shortcut AppSettings::shortcut(ShortcutAction action) const
{
    const auto it = m_shortcuts.constFind(toString(action));
    if (it != m_shortcuts.constEnd())
        return *it;
    return defaultShortcut(action);
}

std::optional<QString> AppSettings::setShortcut(const std::optional<Shortcut>& shortcut, ShortcutAction action)
{
    if (!shortcut) {
        auto changed = m_shortcuts;
        changed.remove(toString(action));
        setShortcuts(changed);
        return std::nullopt;
    }
    if ((shortcut->modifiers & (Shortcut::Control | Shortcut::Option | Shortcut::Command)) == 0)
        return QStringLiteral("Include Ctrl, Alt or Super so it doesn't get in the way of typing.");
    for (ShortcutAction other : allShortcutActions()) {
        if (other == action)
            continue;
        if (this->shortcut(other) == *shortcut)
            return shortcut->displayText() + QStringLiteral(" is already used for ") + title(other) +
                   QLatin1Char('.');
    }
    auto changed = m_shortcuts;
    changed.insert(toString(action), *shortcut);
    setShortcuts(changed);
    return std::nullopt;
}

void AppSettings::resetShortcut(ShortcutAction action)
{
    auto changed = m_shortcuts;
    changed.remove(toString(action));
    setShortcuts(changed);
    const Shortcut standard = standardShortcut(action);
    if (shortcut(action) != standard) {
        changed.insert(toString(action), standard);
        setShortcuts(changed);
    }
}

// AI actions ----------------------------------------------------------------------------------

bool AppSettings::isEnabled(AIAction action) const { return !m_disabledActions.contains(toString(action)); }

void AppSettings::setAction(AIAction action, bool enabled)
{
    auto changed = m_disabledActions;
    if (enabled)
        changed.remove(toString(action));
    else
        changed.insert(toString(action));
    setDisabledActions(changed);
}

QList<AIActionItem> AppSettings::actions(bool forImages) const
{
    QList<AIActionItem> items;
    for (AIAction action : allAIActions()) {
        if ((action == AIAction::extractText) != forImages)
            continue;
        if (!isEnabled(action))
            continue;
        items << AIActionItem::builtIn(action);
    }
    if (forImages)
        return items;
    for (const CustomAction& custom : m_customActions)
        items << AIActionItem{uuidText(custom.id), custom.name,
                              custom.prompt + QStringLiteral("\nOutput only the result, with no preamble."), false};
    return items;
}

// Paste rules and Safe Paste ------------------------------------------------------------------

std::optional<QString> AppSettings::pasteText(const ClipItem& item, const std::optional<QString>& bundleID) const
{
    if (!bundleID)
        return std::nullopt;
    const auto rule = m_appRules.constFind(*bundleID);
    if (rule == m_appRules.constEnd())
        return std::nullopt;
    const auto transform = TextTransform::fromTitle(rule->transform);
    if (!transform)
        return std::nullopt;
    switch (item.kind()) {
    case ClipKind::link:
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text: break;
    case ClipKind::secret:
        if (transform->value() != TextTransform::maskPrivate)
            return std::nullopt;
        break;
    case ClipKind::image:
    case ClipKind::file: return std::nullopt;
    }
    return transform->apply(item.text);
}

bool AppSettings::usesSafePaste(const std::optional<QString>& bundleID) const
{
    if (!bundleID)
        return false;
    const auto it = m_appRules.constFind(*bundleID);
    return it != m_appRules.constEnd() && it->transform == kMaskPrivate;
}

void AppSettings::setSafePaste(bool on, const QString& bundleID, const QString& name)
{
    if (on) {
        auto rules = m_appRules;
        rules.insert(bundleID, AppPasteRule{name, kMaskPrivate});
        setAppRules(rules);
        auto declined = m_safePasteDeclined;
        declined.removeAll(bundleID);
        setSafePasteDeclined(declined);
        return;
    }
    if (!usesSafePaste(bundleID))
        return;
    auto rules = m_appRules;
    rules.remove(bundleID);
    setAppRules(rules);
}

} // namespace larkspan
