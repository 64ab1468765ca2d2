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

QStringList stringList(const QStringList& list) { return list; }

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
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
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

AppSettings& AppSettings::shared()
{
    static AppSettings* instance = [] {
        Services services;
        services.loginItem = LoginItem::shared();
        services.placeholderLifetime = [](double seconds) { PlaceholderMap::shared().setLifetime(seconds); };
        return new AppSettings(AppDefaults::store(), std::move(services));
    }();
    return *instance;
}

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

double AppSettings::placeholderLifetime(int hours) { return std::max(hours, 1) * 3600.0; }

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
            m_services.placeholderLifetime(placeholderLifetime(m_safePasteHours));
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

void AppSettings::writeJson(const QString& key, const std::optional<QByteArray>& json)
{
    if (json)
        m_defaults.setValue(key, *json);
    else
        m_defaults.remove(key);
}

void AppSettings::writeOptional(const QString& key, const std::optional<QString>& value)
{
    if (value)
        m_defaults.setValue(key, *value);
    else
        m_defaults.remove(key);
}

void AppSettings::setPasteDirectly(bool value)
{
    m_pasteDirectly = value;
    m_defaults.setValue(QStringLiteral("pasteDirectly"), m_pasteDirectly);
    emit pasteDirectlyChanged(m_pasteDirectly);
}

void AppSettings::setHistoryLimit(int value)
{
    m_historyLimit = value > 0 ? value : kDefaultHistoryLimit;
    m_defaults.setValue(QStringLiteral("historyLimit"), m_historyLimit);
    emit historyLimitChanged(m_historyLimit);
}

void AppSettings::setHotKey(HotKeyPreset value)
{
    m_hotKey = value;
    m_defaults.setValue(QStringLiteral("hotKey"), toString(m_hotKey));
    emit hotKeyChanged(m_hotKey);
}

void AppSettings::setShortcuts(const QMap<QString, Shortcut>& value)
{
    m_shortcuts = value;
    writeJson(QStringLiteral("shortcuts"), encode(m_shortcuts));
    emit shortcutsChanged(m_shortcuts);
}

void AppSettings::setMenuBarSymbol(const QString& value)
{
    m_menuBarSymbol = value;
    m_defaults.setValue(QStringLiteral("menuBarSymbol"), m_menuBarSymbol);
    emit menuBarSymbolChanged(m_menuBarSymbol);
}

void AppSettings::setShowCountInMenuBar(bool value)
{
    m_showCountInMenuBar = value;
    m_defaults.setValue(QStringLiteral("showCountInMenuBar"), m_showCountInMenuBar);
    emit showCountInMenuBarChanged(m_showCountInMenuBar);
}

void AppSettings::setHideMenuBarIcon(bool value)
{
    m_hideMenuBarIcon = value;
    m_defaults.setValue(QStringLiteral("hideMenuBarIcon"), m_hideMenuBarIcon);
    emit hideMenuBarIconChanged(m_hideMenuBarIcon);
}

void AppSettings::setRules(const QList<ClipRule>& value)
{
    m_rules = value;
    writeJson(QStringLiteral("copyRules"), encode(m_rules));
    emit rulesChanged(m_rules);
}

void AppSettings::setApiEnabled(bool value)
{
    m_apiEnabled = value;
    m_defaults.setValue(QStringLiteral("apiEnabled"), m_apiEnabled);
    emit apiEnabledChanged(m_apiEnabled);
}

void AppSettings::setApiGrants(const QList<APIGrant>& value)
{
    m_apiGrants = value;
    writeJson(QStringLiteral("apiGrants"), encode(m_apiGrants));
    emit apiGrantsChanged(m_apiGrants);
}

void AppSettings::setOpenLocation(OpenLocation value)
{
    m_openLocation = value;
    m_defaults.setValue(QStringLiteral("openLocation"), toString(m_openLocation));
    emit openLocationChanged(m_openLocation);
}

void AppSettings::setQuickPasteModifier(QuickPasteModifier value)
{
    m_quickPasteModifier = value;
    m_defaults.setValue(QStringLiteral("quickPasteModifier"), toString(m_quickPasteModifier));
    emit quickPasteModifierChanged(m_quickPasteModifier);
}

void AppSettings::setDisabledActions(const QSet<QString>& value)
{
    m_disabledActions = value;
    m_defaults.setValue(QStringLiteral("disabledActions"), stringList(m_disabledActions));
    emit disabledActionsChanged(m_disabledActions);
}

void AppSettings::setMeaningSearch(bool value)
{
    m_meaningSearch = value;
    m_defaults.setValue(QStringLiteral("meaningSearch"), m_meaningSearch);
    emit meaningSearchChanged(m_meaningSearch);
    if (!m_meaningSearch && m_services.clearMeaningIndex)
        m_services.clearMeaningIndex();
}

void AppSettings::setSuggestForApp(bool value)
{
    m_suggestForApp = value;
    m_defaults.setValue(QStringLiteral("suggestForApp"), m_suggestForApp);
    emit suggestForAppChanged(m_suggestForApp);
    if (!m_suggestForApp && m_services.clearPasteStats)
        m_services.clearPasteStats();
}

void AppSettings::setTypeSpeed(TypeOut::Speed value)
{
    m_typeSpeed = value;
    m_defaults.setValue(QStringLiteral("typeSpeed"), toString(m_typeSpeed));
    emit typeSpeedChanged(m_typeSpeed);
}

void AppSettings::setSmartSearch(bool value)
{
    m_smartSearch = value;
    m_defaults.setValue(QStringLiteral("smartSearch"), m_smartSearch);
    emit smartSearchChanged(m_smartSearch);
}

void AppSettings::setStripTrackingOnCopy(bool value)
{
    m_stripTrackingOnCopy = value;
    m_defaults.setValue(QStringLiteral("stripTrackingOnCopy"), m_stripTrackingOnCopy);
    emit stripTrackingOnCopyChanged(m_stripTrackingOnCopy);
}

void AppSettings::setRetentionDays(int value)
{
    m_retentionDays = value;
    m_defaults.setValue(QStringLiteral("retentionDays"), m_retentionDays);
    emit retentionDaysChanged(m_retentionDays);
}

void AppSettings::setRequireUnlock(bool value)
{
    m_requireUnlock = value;
    m_defaults.setValue(QStringLiteral("requireUnlock"), m_requireUnlock);
    emit requireUnlockChanged(m_requireUnlock);
}

void AppSettings::setLockAfterMinutes(int value)
{
    m_lockAfterMinutes = value;
    m_defaults.setValue(QStringLiteral("lockAfterMinutes"), m_lockAfterMinutes);
    emit lockAfterMinutesChanged(m_lockAfterMinutes);
}

void AppSettings::setKeepFormatting(bool value)
{
    m_keepFormatting = value;
    m_defaults.setValue(QStringLiteral("keepFormatting"), m_keepFormatting);
    emit keepFormattingChanged(m_keepFormatting);
}

void AppSettings::setQuickPasteKeys(bool value)
{
    m_quickPasteKeys = value;
    m_defaults.setValue(QStringLiteral("quickPasteKeys"), m_quickPasteKeys);
    emit quickPasteKeysChanged(m_quickPasteKeys);
}

void AppSettings::setPasteSeveralTipDone(bool value)
{
    m_pasteSeveralTipDone = value;
    m_defaults.setValue(QStringLiteral("pasteSeveralTipDone"), m_pasteSeveralTipDone);
    emit pasteSeveralTipDoneChanged(m_pasteSeveralTipDone);
}

void AppSettings::setReadPictureText(bool value)
{
    m_readPictureText = value;
    m_defaults.setValue(QStringLiteral("readPictureText"), m_readPictureText);
    emit readPictureTextChanged(m_readPictureText);
}

void AppSettings::setSpotlightEnabled(bool value)
{
    m_spotlightEnabled = value;
    m_defaults.setValue(QStringLiteral("spotlightEnabled"), m_spotlightEnabled);
    emit spotlightEnabledChanged(m_spotlightEnabled);
}

void AppSettings::setRestoreAutomatically(bool value)
{
    m_restoreAutomatically = value;
    m_defaults.setValue(QStringLiteral("restoreAutomatically"), m_restoreAutomatically);
    emit restoreAutomaticallyChanged(m_restoreAutomatically);
}

void AppSettings::setShowCommandHints(bool value)
{
    m_showCommandHints = value;
    m_defaults.setValue(QStringLiteral("showCommandHints"), m_showCommandHints);
    emit showCommandHintsChanged(m_showCommandHints);
}

void AppSettings::setAppRules(const QMap<QString, AppPasteRule>& value)
{
    m_appRules = value;
    writeJson(QStringLiteral("appRules"), encode(m_appRules));
    emit appRulesChanged(m_appRules);
}

void AppSettings::setSafePasteDeclined(const QStringList& value)
{
    m_safePasteDeclined = value;
    m_defaults.setValue(QStringLiteral("safePasteDeclined"), stringList(m_safePasteDeclined));
    emit safePasteDeclinedChanged(m_safePasteDeclined);
}

void AppSettings::setSafePasteHours(int value)
{
    m_safePasteHours = value;
    m_defaults.setValue(QStringLiteral("safePasteHours"), m_safePasteHours);
    emit safePasteHoursChanged(m_safePasteHours);
    if (m_services.placeholderLifetime)
        m_services.placeholderLifetime(placeholderLifetime(m_safePasteHours));
}

void AppSettings::setMaskNames(bool value)
{
    m_maskNames = value;
    m_defaults.setValue(QStringLiteral("maskNames"), m_maskNames);
    emit maskNamesChanged(m_maskNames);
}

void AppSettings::setPasteGuard(bool value)
{
    m_pasteGuard = value;
    m_defaults.setValue(QStringLiteral("pasteGuard"), m_pasteGuard);
    emit pasteGuardChanged(m_pasteGuard);
}

void AppSettings::setStripInvisibleOnCopy(bool value)
{
    m_stripInvisibleOnCopy = value;
    m_defaults.setValue(QStringLiteral("stripInvisibleOnCopy"), m_stripInvisibleOnCopy);
    emit stripInvisibleOnCopyChanged(m_stripInvisibleOnCopy);
}

void AppSettings::setHideFromScreenShare(bool value)
{
    m_hideFromScreenShare = value;
    m_defaults.setValue(QStringLiteral("hideFromScreenShare"), m_hideFromScreenShare);
    emit hideFromScreenShareChanged(m_hideFromScreenShare);
}

void AppSettings::setClearSecretsAfterPaste(bool value)
{
    m_clearSecretsAfterPaste = value;
    m_defaults.setValue(QStringLiteral("clearSecretsAfterPaste"), m_clearSecretsAfterPaste);
    emit clearSecretsAfterPasteChanged(m_clearSecretsAfterPaste);
}

void AppSettings::setTrimOnCopy(bool value)
{
    m_trimOnCopy = value;
    m_defaults.setValue(QStringLiteral("trimOnCopy"), m_trimOnCopy);
    emit trimOnCopyChanged(m_trimOnCopy);
}

void AppSettings::setSensitiveMode(SensitiveMode value)
{
    m_sensitiveMode = value;
    m_defaults.setValue(QStringLiteral("sensitiveMode"), toString(m_sensitiveMode));
    emit sensitiveModeChanged(m_sensitiveMode);
}

void AppSettings::setExpandSnippets(bool value)
{
    m_expandSnippets = value;
    m_defaults.setValue(QStringLiteral("expandSnippets"), m_expandSnippets);
    emit expandSnippetsChanged(m_expandSnippets);
}

void AppSettings::setCustomActions(const QList<CustomAction>& value)
{
    m_customActions = value;
    writeJson(QStringLiteral("customActions"), encode(m_customActions));
    emit customActionsChanged(m_customActions);
}

void AppSettings::setHasSeenWelcome(bool value)
{
    m_hasSeenWelcome = value;
    m_defaults.setValue(QStringLiteral("hasSeenWelcome"), m_hasSeenWelcome);
    emit hasSeenWelcomeChanged(m_hasSeenWelcome);
}

void AppSettings::setWhatsNewSeen(const std::optional<QString>& value)
{
    m_whatsNewSeen = value;
    writeOptional(QStringLiteral("whatsNewSeen"), m_whatsNewSeen);
    emit whatsNewSeenChanged(m_whatsNewSeen);
}

void AppSettings::setIgnoredApps(const QMap<QString, QString>& value)
{
    m_ignoredApps = value;
    m_defaults.setValue(QStringLiteral("ignoredApps"), variantMap(m_ignoredApps));
    emit ignoredAppsChanged(m_ignoredApps);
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
    const std::optional<QString> failure =
        m_services.loginItem ? m_services.loginItem->setEnabled(m_launchAtLogin)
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
