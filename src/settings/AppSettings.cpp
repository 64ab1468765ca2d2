/*
 * Keeps the application's settings in memory and mirrors each change to a DefaultsStore. The table
 * macro LARKSPAN_SETTINGS is expanded several times, into a Row_ type, a declaration, a first
 * read, a setter and the by-name cases, so these stay in step. The constructor registers defaults
 * and then fills the members through read(); afterwards each table setter goes through commit(),
 * which checks, announces and stores the value. SettingCodec translates between a value type and
 * its stored form. Launch at login stands outside the table, as its state belongs to the login
 * item, and shortcuts are overrides laid over computed defaults.
 */
#include "settings/AppSettings.h"

#include "platform/LoginItem.h"
#include "settings/AppDefaults.h"
#include "settings/MenuBarIcon.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace larkspan {

namespace {

// JSON -----------------------------------------------------------------------------------------

QByteArray compact(const QJsonValue& value)
{
    // A QJsonDocument holds only an array or an object. Any other value would come out as an empty
    // object, so callers pass one of these two.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return doc.toJson(QJsonDocument::Compact);
}

template <typename T> std::optional<QVariant> encodeObject(const QMap<QString, T>& items)
{
    QJsonObject o;
    for (auto it = items.begin(); it != items.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    return QVariant(compact(o));
}

template <typename T> std::optional<QVariant> encodeList(const QList<T>& items)
{
    QJsonArray a;
    for (const T& item : items)
        a.append(item.toJson());
    return QVariant(compact(a));
}

// The stored JSON data (stored as bytes, or as text when edited by hand), parsed.
std::optional<QJsonDocument> storedJson(const QVariant& stored)
{
    QByteArray bytes;
    // Data of any other stored type gives nothing, just as a parse error does, so callers need
    // only one failure path.
    if (stored.typeId() == QMetaType::QByteArray)
        bytes = stored.toByteArray();
    else if (stored.typeId() == QMetaType::QString)
        bytes = stored.toString().toUtf8();
    else
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

// A JSON object whose every value decodes; nothing when any does not.
template <typename T> std::optional<QMap<QString, T>> decodeObject(const QVariant& stored)
{
    const auto doc = storedJson(stored);
    if (!doc || !doc->isObject())
        return std::nullopt;
    QMap<QString, T> out;
    const QJsonObject o = doc->object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const auto value = T::fromJson(it.value());
        // One bad entry rejects the map, and read() then falls back to the row's unreadable()
        // value instead of keeping a part of the entries.
        if (!value)
            return std::nullopt;
        out.insert(it.key(), *value);
    }
    return out;
}

// A JSON array whose every element decodes; nothing when any does not.
template <typename T, typename Decode> std::optional<QList<T>> decodeArray(const QVariant& stored, Decode decode)
{
    const auto doc = storedJson(stored);
    if (!doc || !doc->isArray())
        return std::nullopt;
    QList<T> out;
    // An empty array skips the loop and gives an empty list, which is a readable value and differs
    // from nothing.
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
    // Since the result is always a list, the codecs built on it never report a value as
    // unreadable: a stored number, for example, reads as an empty list.
    if (!stored)
        return {};
    if (stored->typeId() == QMetaType::QStringList)
        return stored->toStringList();
    if (stored->typeId() == QMetaType::QString)
        return {stored->toString()};
    if (stored->typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& v : stored->toList()) {
            // One element that is not text empties the whole result, so a half-understood list is
            // not taken for the user's choice.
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
    // A QSet has no fixed order, so without sorting the same set could be stored in a different
    // order each time.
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
std::optional<bool> strictBool(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    if (stored.typeId() == QMetaType::QString) {
        // Text is compared without regard to case or outer spaces, so " TRUE " reads as true,
        // while "yes" gives nothing.
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (stored.typeId() == QMetaType::Int || stored.typeId() == QMetaType::LongLong) {
        const qint64 n = stored.toLongLong();
        // A 2 falls through to nothing here instead of counting as true, which lets the row's
        // unreadable() value apply.
        if (n == 0 || n == 1)
            return n == 1;
    }
    return std::nullopt;
}

// Limits first and casts afterwards: 3000000000 becomes 2147483647, where a bare cast would wrap
// it to -1294967296.
int clampToInt(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// Creation ------------------------------------------------------------------------------------

const QMap<QString, QString>& AppSettings::defaultIgnoredApps()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. One application can have several keys, because its identifier differs between
    // desktops; the values are display names and may repeat.
    static const QMap<QString, QString> apps{
        {QStringLiteral("com.1password.1password"), QStringLiteral("1Password")},
        {QStringLiteral("com.agilebits.onepassword7"), QStringLiteral("1Password 7")},
        {QStringLiteral("com.bitwarden.desktop"), QStringLiteral("Bitwarden")},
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
    // Static for the sake of the ids as well: createUuid() runs once per entry, so repeated calls
    // in one run give equal actions. Built anew on each call, the same examples would compare as
    // different.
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

// The reading and writing of each kind of value ----------------------------------------------

namespace {

// Per value type: `read` gives the value a stored object holds, or nothing when it holds something
// else; `write` gives the stored form, or nothing to remove the key.
template <typename T> struct SettingCodec;

template <> struct SettingCodec<bool> {
    // Only "true"/"false", 1/0 and Booleans: the settings that are true when absent stay true for
    // anything else, as the domain's looser reading would turn most text into false.
    static std::optional<bool> read(const QVariant& stored) { return strictBool(stored); }
    static std::optional<QVariant> write(bool value) { return QVariant(value); }
};

template <> struct SettingCodec<int> {
    // Integers use the store's own parsing, and only the range is added here. Nothing is passed on
    // when the store finds no integer.
    static std::optional<int> read(const QVariant& stored)
    {
        const auto value = DefaultsStore::readInteger(stored);
        return value ? std::optional<int>(clampToInt(*value)) : std::nullopt;
    }
    static std::optional<QVariant> write(int value) { return QVariant(value); }
};

template <> struct SettingCodec<QString> {
    static std::optional<QString> read(const QVariant& stored)
    {
        // Numbers and Booleans are not turned into text; they count as unreadable.
        return stored.typeId() == QMetaType::QString ? std::optional<QString>(stored.toString()) : std::nullopt;
    }
    static std::optional<QVariant> write(const QString& value) { return QVariant(value); }
};

template <> struct SettingCodec<std::optional<QString>> {
    // The two optionals mean different things: the outer one says whether the stored object could
    // be read, the inner one is the setting's value. Returning std::nullopt therefore reports
    // unreadable data, not a setting without text.
    static std::optional<std::optional<QString>> read(const QVariant& stored)
    {
        if (stored.typeId() != QMetaType::QString)
            return std::nullopt;
        return std::optional<QString>(stored.toString());
    }
    static std::optional<QVariant> write(const std::optional<QString>& value)
    {
        // A setting without text has no stored form, so commit() removes the key and the next
        // start finds it absent.
        return value ? std::optional<QVariant>(*value) : std::nullopt;
    }
};

template <> struct SettingCodec<QStringList> {
    static std::optional<QStringList> read(const QVariant& stored) { return storedStringList(stored); }
    static std::optional<QVariant> write(const QStringList& value) { return QVariant(value); }
};

template <> struct SettingCodec<QSet<QString>> {
    // Repeated entries in the stored list collapse into one, and write() stores the rest sorted.
    static std::optional<QSet<QString>> read(const QVariant& stored)
    {
        const QStringList list = storedStringList(stored);
        return QSet<QString>(list.begin(), list.end());
    }
    static std::optional<QVariant> write(const QSet<QString>& value) { return QVariant(stringList(value)); }
};

// A string map (not JSON): only a map whose every value is text.
template <> struct SettingCodec<QMap<QString, QString>> {
    // This full specialisation wins over the one for QMap<QString, T> further down, so maps of
    // text are stored as a variant map, while maps of other types become JSON.
    static std::optional<QMap<QString, QString>> read(const QVariant& stored)
    {
        if (stored.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap map = stored.toMap();
        QMap<QString, QString> out;
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.value().typeId() != QMetaType::QString)
                return std::nullopt;
            out.insert(it.key(), it.value().toString());
        }
        return out;
    }
    static std::optional<QVariant> write(const QMap<QString, QString>& value) { return QVariant(variantMap(value)); }
};

// Raw values: a string that is exactly one case's raw value.
template <typename E, std::optional<E> (*fromString)(const QString&)> struct RawValueCodec {
    // The parser is a template argument, and toString() is chosen by the type of E, so one body
    // serves every enumeration listed below.
    static std::optional<E> read(const QVariant& stored)
    {
        return stored.typeId() == QMetaType::QString ? fromString(stored.toString()) : std::nullopt;
    }
    static std::optional<QVariant> write(E value) { return QVariant(toString(value)); }
};
// SettingCodec has no general definition, so an enumeration used in the table without a line like
// these does not compile.
template <> struct SettingCodec<HotKeyPreset> : RawValueCodec<HotKeyPreset, hotKeyPresetFromString> { };
template <> struct SettingCodec<OpenLocation> : RawValueCodec<OpenLocation, openLocationFromString> { };
template <>
struct SettingCodec<QuickPasteModifier> : RawValueCodec<QuickPasteModifier, quickPasteModifierFromString> { };
template <> struct SettingCodec<TypeOutSpeed> : RawValueCodec<TypeOutSpeed, typeOutSpeedFromString> { };
template <> struct SettingCodec<SensitiveMode> : RawValueCodec<SensitiveMode, sensitiveModeFromString> { };

// JSON collections, stored as bytes; a value that cannot be encoded removes the key.
std::optional<ClipRule> decodeElement(const QJsonValue& v, const ClipRule*)
{
    if (!v.isObject())
        return std::nullopt;
    // ClipRule reports bad input by throwing, while decodeArray() expects an empty optional; the
    // catch turns one into the other. Without it, a damaged rule in the file would throw out of
    // the AppSettings constructor.
    try {
        return ClipRule::fromJson(v.toObject());
    } catch (const ClipRule::DecodingError&) {
        return std::nullopt;
    }
}
std::optional<APIGrant> decodeElement(const QJsonValue& v, const APIGrant*)
{
    // A stored grant without "createdAt" gets the moment of reading. Grants have the same rule for
    // failure as the other elements: one that does not decode makes the whole list unreadable.
    return APIGrant::fromJson(v, QDateTime::currentDateTimeUtc());
}
std::optional<CustomAction> decodeElement(const QJsonValue& v, const CustomAction*)
{
    return CustomAction::fromJson(v);
}

template <typename T> struct SettingCodec<QList<T>> {
    static std::optional<QList<T>> read(const QVariant& stored)
    {
        // The null pointer is never followed; its type alone picks the decodeElement() overload
        // for T. A new element type needs such an overload and a toJson() for encodeList().
        return decodeArray<T>(stored,
                              [](const QJsonValue& v) { return decodeElement(v, static_cast<const T*>(nullptr)); });
    }
    static std::optional<QVariant> write(const QList<T>& value) { return encodeList(value); }
};

// T has to offer fromJson() returning an optional and toJson() returning an object, as the two
// helpers call them for each entry.
template <typename T> struct SettingCodec<QMap<QString, T>> {
    static std::optional<QMap<QString, T>> read(const QVariant& stored) { return decodeObject<T>(stored); }
    static std::optional<QVariant> write(const QMap<QString, T>& value) { return encodeObject(value); }
};

// The checks of the table's last column.
struct anything {
    template <typename T> static bool valid(const T&) { return true; }
    // read() applies valid() to each setting, whatever this flag says; the flag only decides
    // whether commit() applies it to assigned values too.
    static constexpr bool onAssignment = false;
};
// A count that must be above zero, also when assigned.
struct positive {
    // Assigning 0 or -5 stores the row's unreadable() value in its place, so neither reaches the
    // member.
    static bool valid(int value) { return value > 0; }
    static constexpr bool onAssignment = true;
};
// A menu-bar symbol of the offered table; an unknown one is kept as assigned but reads as the default.
struct knownSymbol {
    static bool valid(const QString& name) { return MenuBarIcon::isKnown(name); }
    static constexpr bool onAssignment = false;
};

// How read() gets a setting. `registered` hands its absent() value to the store as a default and
// then asks the store for a Boolean or an integer; `domain` asks in the same way but registers
// nothing; `typed` decodes the stored object with SettingCodec and keeps an absent key apart from
// an unreadable value.
enum class Reading { registered, domain, typed };

// One row of the table as a type.
#define LARKSPAN_SETTING_ROW(TypeInParens, name_, Name, key_, reading_, absent_, unreadable_, check_)                  \
    struct Row_##name_ {                                                                                               \
        using Type = LARKSPAN_UNPAREN TypeInParens;                                                                    \
        using Check = check_;                                                                                          \
        static constexpr const char* name = #name_;                                                                    \
        static constexpr const char* key = key_;                                                                       \
        static constexpr Reading reading = Reading::reading_;                                                          \
        static Type absent() { return absent_; }                                                                       \
        static Type unreadable() { return unreadable_; }                                                               \
    };
// Makes one Row_ type for each table row. The functions below take such a type as their template
// argument and get key, fallbacks and check from it at compile time.
LARKSPAN_SETTINGS(LARKSPAN_SETTING_ROW)
#undef LARKSPAN_SETTING_ROW

} // namespace

// Creation ------------------------------------------------------------------------------------

QList<AppSettings::Declaration> AppSettings::declarations()
{
    QList<Declaration> rows;
// Only the type and the setting's name are taken from the table here; the rest comes from the Row_
// type, so a declaration cannot differ from what read() uses.
#define LARKSPAN_SETTING_DECLARATION(Type, setting, ...)                                                               \
    rows.append({QLatin1String(Row_##setting::name), QLatin1String(Row_##setting::key),                                \
                 Row_##setting::reading == Reading::registered, QVariant::fromValue(Row_##setting::absent()),          \
                 QVariant::fromValue(Row_##setting::unreadable())});
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_DECLARATION)
#undef LARKSPAN_SETTING_DECLARATION
    return rows;
}

// Gets one setting from the store and always ends with a usable value: first the kind of reading
// picks the source, then the row's check may replace the result with unreadable(). Nothing is
// written back, so a bad stored value stays in the file until the setting is next assigned.
template <typename Row> typename Row::Type AppSettings::read() const
{
    using T = typename Row::Type;
    const QString key = QLatin1String(Row::key);
    T value;
    if constexpr (Row::reading == Reading::typed) {
        const std::optional<QVariant> stored = m_defaults.stored(key);
        // absent() applies only when the store has nothing under the key; data of the wrong type
        // or form gives unreadable(). The two may differ, for instance so that a damaged list does
        // not bring back its defaults.
        value = stored ? SettingCodec<T>::read(*stored).value_or(Row::unreadable()) : Row::absent();
    } else if constexpr (std::is_same_v<T, bool>) {
        value = m_defaults.boolValue(key);
    } else {
        static_assert(std::is_same_v<T, int>, "only Booleans and integers have the domain's own reading");
        // With no integer to be had the value is 0. Under the `positive` check that 0 is not
        // valid, so the last line returns unreadable(); under `anything` the 0 stands.
        value = clampToInt(m_defaults.integerValue(key).value_or(0));
    }
    return Row::Check::valid(value) ? value : Row::unreadable();
}

AppSettings::AppSettings(DefaultsStore& defaults, Services services, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_services(services)
{
    // Defaults have to be registered before the first read: boolValue() and integerValue() below
    // depend on them for keys the user has never set.
    QVariantMap registered;
#define LARKSPAN_SETTING_REGISTER(Type, name, ...)                                                                     \
    if constexpr (Row_##name::reading == Reading::registered)                                                          \
        registered.insert(QLatin1String(Row_##name::key), QVariant::fromValue(Row_##name::absent()));
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_REGISTER)
#undef LARKSPAN_SETTING_REGISTER
    m_defaults.registerDefaults(registered);

// Assigns the members directly instead of calling the setters, which would announce each value and
// write it to the store, turning defaults into stored choices.
#define LARKSPAN_SETTING_READ(Type, name, ...) m_##name = read<Row_##name>();
    LARKSPAN_SETTINGS(LARKSPAN_SETTING_READ)
#undef LARKSPAN_SETTING_READ

    m_launchAtLogin = m_services.loginItem && m_services.loginItem->isEnabled();
}

// Writing -------------------------------------------------------------------------------------

// Every assignment: the value is kept and announced, then written under its key at once (even when
// unchanged), and then changed(key) tells the services that follow the setting.
template <typename Row>
void AppSettings::commit(typename Row::Type& member, const typename Row::Type& value,
                         void (AppSettings::*notify)(const typename Row::Type&))
{
    using T = typename Row::Type;
    // A value that fails an assignment check is replaced by unreadable() before anyone hears of
    // it. For the other checks the member takes the value as given, and the check first acts at
    // the next read.
    if constexpr (Row::Check::onAssignment)
        member = Row::Check::valid(value) ? value : Row::unreadable();
    else
        member = value;
    // Sent after the member has changed but before the store is written: a receiver that asks this
    // object gets the new value, while one that reads the store still finds the old one.
    Q_EMIT(this->*notify)(member);
    const QString key = QLatin1String(Row::key);
    // Encodes the member, not `value`: it may have been corrected above, and a receiver of the
    // signal may have assigned the setting again. Writing `value` would then leave file and memory
    // different.
    if (const std::optional<QVariant> stored = SettingCodec<T>::write(member))
        m_defaults.setValue(key, *stored);
    else
        m_defaults.remove(key);
    // Carries the setting's name, not the key it is stored under; receivers have to compare with
    // the name.
    Q_EMIT changed(QLatin1String(Row::name));
}

// Makes a setter for each table row, passing on the member and its signal. setLaunchAtLogin() is
// written by hand, since it has no row.
#define LARKSPAN_SETTING_SETTER(Type, name, Name, ...)                                                                 \
    void AppSettings::set##Name(const LARKSPAN_UNPAREN Type& value)                                                    \
    {                                                                                                                  \
        commit<Row_##name>(m_##name, value, &AppSettings::name##Changed);                                              \
    }
LARKSPAN_SETTINGS(LARKSPAN_SETTING_SETTER)
#undef LARKSPAN_SETTING_SETTER

// By name -------------------------------------------------------------------------------------

namespace {

// `value` as a T: as it is when it holds one; a number for a count or a switch where it converts.
// Nothing else converts: an enumeration taken for another would be a value of neither.
template <typename T> std::optional<T> valueAs(const QVariant& value)
{
    const QMetaType type = QMetaType::fromType<T>();
    // The exact type is tried first, and for anything but int and bool it is the only way in. A
    // text variant is therefore refused for an enumeration even when it spells a raw value.
    if (value.metaType() == type)
        return value.value<T>();
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>) {
        static const QList<int> numbers{QMetaType::Bool,     QMetaType::Int,       QMetaType::UInt,
                                        QMetaType::LongLong, QMetaType::ULongLong, QMetaType::Double};
        // convert() changes the variant in place, so it works on a copy. Text is not among the
        // accepted types: a number 1 can set a switch, but the text "1" cannot.
        QVariant converted = value;
        if (numbers.contains(value.typeId()) && converted.convert(type))
            return converted.value<T>();
    }
    return std::nullopt;
}

template <typename T, typename Setter> bool assign(AppSettings& settings, Setter setter, const QVariant& value)
{
    // On false the setter has not run, so nothing is changed, announced or stored. True means the
    // type was accepted, not that the value was kept: 0 for a `positive` count returns true,
    // although commit() replaces it.
    const std::optional<T> typed = valueAs<T>(value);
    if (!typed)
        return false;
    (settings.*setter)(*typed);
    return true;
}

} // namespace

QVariant AppSettings::value(Setting setting) const
{
    switch (setting) {
// One case per table row, without a default label, so that a compiler can warn when an enumerator
// has no case.
#define LARKSPAN_SETTING_VALUE(Type, name, ...)                                                                        \
    case Setting::name: return QVariant::fromValue(m_##name);
        LARKSPAN_SETTINGS(LARKSPAN_SETTING_VALUE)
#undef LARKSPAN_SETTING_VALUE
    case Setting::launchAtLogin: return m_launchAtLogin;
    }
    return {};
}

bool AppSettings::setValue(Setting setting, const QVariant& value)
{
    switch (setting) {
// Goes through the public setters, so an assignment by name is checked, announced and stored just
// like a direct one.
#define LARKSPAN_SETTING_ASSIGN(Type, name, Name, ...)                                                                 \
    case Setting::name: return assign<LARKSPAN_UNPAREN Type>(*this, &AppSettings::set##Name, value);
        LARKSPAN_SETTINGS(LARKSPAN_SETTING_ASSIGN)
#undef LARKSPAN_SETTING_ASSIGN
    case Setting::launchAtLogin: return assign<bool>(*this, &AppSettings::setLaunchAtLogin, value);
    }
    return false;
}

// Launch at login -----------------------------------------------------------------------------

void AppSettings::setLaunchAtLogin(bool value)
{
    // The value is kept and announced but not stored: the constructor asks the login item for it
    // at the next start.
    m_launchAtLogin = value;
    Q_EMIT launchAtLoginChanged(m_launchAtLogin);
    Q_EMIT changed(QStringLiteral("launchAtLogin"));
    // False only during the call from applyLaunchAtLogin() that takes back a failed change. That
    // call has to update the member and its listeners without asking the login item again.
    if (!m_revertingLogin)
        applyLaunchAtLogin();
}

// Held in memory only, and announced even when the error is the same as before.
void AppSettings::setLoginError(const std::optional<QString>& error)
{
    m_loginError = error;
    Q_EMIT loginErrorChanged(m_loginError);
    Q_EMIT changed(QStringLiteral("loginError"));
}

// Asks the login item to follow the member and takes the change back when that fails. Example: the
// user turns it on, setEnabled(true) fails, the error is announced, and setLaunchAtLogin(false)
// puts the switch back.
void AppSettings::applyLaunchAtLogin()
{
    const std::optional<QString> failure =
        m_services.loginItem
            ? m_services.loginItem->setEnabled(m_launchAtLogin)
            : std::optional<QString>(QStringLiteral("Launching at login is not available on this desktop."));
    if (!failure) {
        setLoginError(std::nullopt);
        return;
    }
    setLoginError(failure);
    // Without this flag, taking the change back would call this method again. If the login item
    // then succeeded, the new error would be cleared at once; without a login item, the two
    // methods would call each other without end.
    m_revertingLogin = true;
    setLaunchAtLogin(!m_launchAtLogin);
    m_revertingLogin = false;
}

// Shortcuts -----------------------------------------------------------------------------------

Shortcut AppSettings::defaultShortcut(ShortcutAction action) const
{
    // Only `open` follows the hot-key preset; the other actions have a fixed standard shortcut.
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
    // An override wins over the default. For `open` this means that changing the preset has no
    // visible effect while an override is stored.
    const auto it = m_shortcuts.constFind(toString(action));
    if (it != m_shortcuts.constEnd())
        return *it;
    return defaultShortcut(action);
}

// Returns a message for the user when the shortcut is refused, and nothing when it was accepted. A
// refusal leaves the map untouched. Passing no shortcut drops the override, so the default applies
// again.
std::optional<QString> AppSettings::setShortcut(const std::optional<Shortcut>& shortcut, ShortcutAction action)
{
    if (!shortcut) {
        auto changed = m_shortcuts;
        changed.remove(toString(action));
        setShortcuts(changed);
        return std::nullopt;
    }
    // Shift does not count: Shift with a letter is ordinary typing, so it is refused, while Ctrl
    // with Shift passes.
    if ((shortcut->modifiers & (Shortcut::Control | Shortcut::Option | Shortcut::Command)) == 0)
        return QStringLiteral("Include Ctrl, Alt or Super so it doesn't get in the way of typing.");
    for (ShortcutAction other : allShortcutActions()) {
        if (other == action)
            continue;
        // Compares with the shortcut in effect, so a default the user never changed is taken as
        // well. `this->` is needed because the parameter hides the method of the same name.
        if (this->shortcut(other) == *shortcut)
            return shortcut->displayText() + QStringLiteral(" is already used for ") + title(other) + QLatin1Char('.');
    }
    // Edits a copy and hands it to the setter. Changing m_shortcuts directly would neither
    // announce nor store the new map.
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
    // Removing the override brings back defaultShortcut(), which for `open` depends on the preset
    // and may not be the standard one. If it differs, the standard shortcut is stored as an
    // override; for other actions the two are the same and nothing more is written.
    if (shortcut(action) != standard) {
        changed.insert(toString(action), standard);
        setShortcuts(changed);
    }
}

} // namespace larkspan
