/*
 * Checks the whole table of stored settings against a second, handwritten copy of it.
 * expectedSettings() supplies one row per setting, and the tests walk those rows to compare
 * declarations, read absent and unreadable values, and assign through properties or by name.
 * otherValue() provides the value to assign, and an invalid result makes a loop skip that setting.
 * Two tests pair rows with declarations() by index, so the order of the rows matters. The signal
 * tests pin one sequence for an assignment: typed signal, write to the store, then changed(key).
 */
#include "common/SettingsFixture.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Every stored setting as the settings file knows it: its key, whether its absent value is
// registered in the domain, a stored text it cannot read, and the values it holds while nothing is
// stored and when the stored text is unreadable. Written out here, apart from the table in the
// sources, so a changed key or default shows up as a failure.
struct Expected {
    const char* name;
    // The key in the file can differ from the property name: the property rules is stored as
    // copyRules.
    const char* key;
    // When true, the store answers for the key with a default although nothing is stored under it.
    bool registered;
    // Goes into the file as it stands, after the key and an equals sign.
    QByteArray unreadableText;
    QVariant absent;
    QVariant unreadable;
};

// The rows follow the order of declarations() and of the Setting enumerators. A new setting needs
// its row at the same position, and the count of 33 in two tests changes too if otherValue() has a
// value for its type.
QList<Expected> expectedSettings()
{
    const QVariant noGrants = QVariant::fromValue(QList<APIGrant>{});
    const QVariant noRules = QVariant::fromValue(QList<ClipRule>{});
    const QVariant noShortcuts = QVariant::fromValue(QMap<QString, Shortcut>{});
    const QVariant noAppRules = QVariant::fromValue(QMap<QString, AppPasteRule>{});
    const QVariant starters = QVariant::fromValue(AppSettings::exampleActions());
    const QVariant passwordManagers = QVariant::fromValue(AppSettings::defaultIgnoredApps());
    const QVariant noText = QVariant::fromValue(std::optional<QString>());
    const QVariant clipboard = QStringLiteral("doc.on.clipboard");
    // Registered switches start as true but read unreadable text as false, as pasteDirectly does
    // with "maybe". Switches that are true without being registered, such as pasteGuard, stay
    // true. Numbers differ as well: lockAfterMinutes is 5 when absent and 0 when unreadable, while
    // historyLimit is 100 both times. Enumeration names are matched with their case, so CtrlShiftV
    // is not ctrlShiftV and leaves the default.
    return {
        {"pasteDirectly", "pasteDirectly", true, "maybe", true, false},
        {"historyLimit", "historyLimit", true, "lots", 100, 100},
        {"hotKey", "hotKey", false, "CtrlShiftV", QVariant::fromValue(HotKeyPreset::ctrlOptV),
         QVariant::fromValue(HotKeyPreset::ctrlOptV)},
        {"shortcuts", "shortcuts", false, "@ByteArray(nonsense)", noShortcuts, noShortcuts},
        {"menuBarSymbol", "menuBarSymbol", false, "star.fill", clipboard, clipboard},
        {"showCountInMenuBar", "showCountInMenuBar", false, "maybe", false, false},
        {"hideMenuBarIcon", "hideMenuBarIcon", false, "maybe", false, false},
        {"rules", "copyRules", false, "@ByteArray([{)", noRules, noRules},
        {"apiEnabled", "apiEnabled", false, "maybe", false, false},
        {"apiGrants", "apiGrants", false, "@ByteArray({})", noGrants, noGrants},
        {"openLocation", "openLocation", false, "MenuBar", QVariant::fromValue(OpenLocation::cursor),
         QVariant::fromValue(OpenLocation::cursor)},
        {"quickPasteModifier", "quickPasteModifier", false, "controlshift",
         QVariant::fromValue(QuickPasteModifier::controlOption),
         QVariant::fromValue(QuickPasteModifier::controlOption)},
        {"disabledActions", "disabledActions", false, "@ByteArray(Summarize)", QVariant::fromValue(QSet<QString>{}),
         QVariant::fromValue(QSet<QString>{})},
        {"meaningSearch", "meaningSearch", true, "maybe", true, false},
        {"suggestForApp", "suggestForApp", true, "maybe", true, false},
        {"typeSpeed", "typeSpeed", false, "slow", QVariant::fromValue(TypeOutSpeed::normal),
         QVariant::fromValue(TypeOutSpeed::normal)},
        {"smartSearch", "smartSearch", true, "maybe", true, false},
        {"stripTrackingOnCopy", "stripTrackingOnCopy", false, "maybe", false, false},
        {"retentionDays", "retentionDays", false, "lots", 0, 0},
        {"requireUnlock", "requireUnlock", false, "maybe", false, false},
        {"lockAfterMinutes", "lockAfterMinutes", true, "soon", 5, 0},
        {"keepFormatting", "keepFormatting", true, "maybe", true, false},
        {"quickPasteKeys", "quickPasteKeys", false, "maybe", false, false},
        {"pasteSeveralTipDone", "pasteSeveralTipDone", false, "maybe", false, false},
        {"readPictureText", "readPictureText", false, "maybe", true, true},
        {"spotlightEnabled", "spotlightEnabled", false, "maybe", false, false},
        {"restoreAutomatically", "restoreAutomatically", false, "maybe", false, false},
        {"showCommandHints", "showCommandHints", true, "maybe", true, false},
        {"appRules", "appRules", false, "@ByteArray([])", noAppRules, noAppRules},
        {"safePasteDeclined", "safePasteDeclined", false, "@ByteArray(a)", QStringList{}, QStringList{}},
        {"safePasteHours", "safePasteHours", false, "many", 4, 4},
        {"maskNames", "maskNames", false, "maybe", false, false},
        {"pasteGuard", "pasteGuard", false, "maybe", true, true},
        {"stripInvisibleOnCopy", "stripInvisibleOnCopy", false, "maybe", false, false},
        {"hideFromScreenShare", "hideFromScreenShare", false, "maybe", true, true},
        {"clearSecretsAfterPaste", "clearSecretsAfterPaste", false, "maybe", true, true},
        {"trimOnCopy", "trimOnCopy", false, "maybe", false, false},
        {"sensitiveMode", "sensitiveMode", false, "Skip", QVariant::fromValue(SensitiveMode::expire),
         QVariant::fromValue(SensitiveMode::expire)},
        {"expandSnippets", "expandSnippets", true, "maybe", true, false},
        {"customActions", "customActions", false, "@ByteArray([{)", starters, starters},
        {"hasSeenWelcome", "hasSeenWelcome", false, "maybe", false, false},
        {"whatsNewSeen", "whatsNewSeen", false, "@ByteArray(1.4)", noText, noText},
        {"ignoredApps", "ignoredApps", false, "a, b", passwordManagers, passwordManagers},
    };
}

// A value other than the default, by property, to assign.
QVariant otherValue(const AppSettings& s, const char* name)
{
    // Works from the current value, so switches and numbers always change: a true switch becomes
    // false, a historyLimit of 100 becomes 107. The texts, lists and maps are fixed values that
    // differ from the defaults, so they are a change only on the first assignment in a fixture.
    const QVariant current = s.property(name);
    switch (current.typeId()) {
    case QMetaType::Bool: return !current.toBool();
    case QMetaType::Int: return current.toInt() + 7;
    case QMetaType::QString: return QStringLiteral("paperclip");
    case QMetaType::QStringList: return QStringList{QStringLiteral("org.example.Chat")};
    default: break;
    }
    // These types have no constant in QMetaType to use as a case label, so they are compared by
    // their meta type.
    if (current.metaType() == QMetaType::fromType<QSet<QString>>())
        return QVariant::fromValue(QSet<QString>{QStringLiteral("Explain")});
    if (current.metaType() == QMetaType::fromType<std::optional<QString>>())
        return QVariant::fromValue(std::optional<QString>(QStringLiteral("2.1")));
    if (current.metaType() == QMetaType::fromType<QMap<QString, QString>>())
        return QVariant::fromValue(
            QMap<QString, QString>{{QStringLiteral("org.example.Vault"), QStringLiteral("Vault")}});
    return {}; // the remaining types are assigned by AppSettingsTest.EveryAssignmentWritesAnnouncesAndReadsBack
}

} // namespace

TEST(SettingsTableTest, DeclaresEveryStoredSettingWithItsKeyAndValues)
{
    const QList<AppSettings::Declaration> declared = AppSettings::declarations();
    const QList<Expected> expected = expectedSettings();
    // Stops here when the counts differ, since the loop indexes both lists with the same i.
    ASSERT_EQ(declared.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(declared[i].name, QLatin1String(e.name));
        EXPECT_EQ(declared[i].key, QLatin1String(e.key));
        EXPECT_EQ(declared[i].registered, e.registered);
        EXPECT_EQ(declared[i].absent, e.absent);
        EXPECT_EQ(declared[i].unreadable, e.unreadable);
    }

    // The properties are the declared settings and the two that are not stored.
    SettingsFixture f;
    const QMetaObject* meta = f.open().metaObject();
    QStringList properties;
    // Starting at propertyOffset() leaves out what QObject itself declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        properties << QLatin1String(meta->property(i).name());
    QStringList names;
    for (const AppSettings::Declaration& d : declared)
        names << d.name;
    names << QStringLiteral("launchAtLogin") << QStringLiteral("loginError");
    // Properties and table need not be in the same order, so both are sorted; a missing, extra or
    // doubled name still fails.
    properties.sort();
    names.sort();
    EXPECT_EQ(properties, names);
}

TEST(SettingsTableTest, EverySettingReadsItsAbsentAndUnreadableValues)
{
    // One untouched fixture serves all the absent values, which also shows that reading a setting
    // stores nothing.
    SettingsFixture fresh;
    const AppSettings& empty = fresh.open();
    for (const Expected& e : expectedSettings()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(empty.property(e.name), e.absent);
        // Registered values apply to other readers of the domain too, and are never written.
        EXPECT_EQ(fresh.store->object(QLatin1String(e.key)).isValid(), e.registered);
        EXPECT_FALSE(fresh.store->contains(QLatin1String(e.key)));

        // A fresh fixture per row keeps each unreadable text alone in its file. For
        // lockAfterMinutes the file holds "lockAfterMinutes=soon", and the result must be 0 rather
        // than the registered 5.
        SettingsFixture f;
        f.writeIni(QByteArray(e.key) + '=' + e.unreadableText + '\n');
        EXPECT_EQ(f.open().property(e.name), e.unreadable);
    }
}

namespace {

// The keys the settings file holds.
QStringList fileKeys(const SettingsFixture& f)
{
    QStringList keys;
    for (const QByteArray& line : f.iniText().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Lines without an equals sign, such as a section header or the empty end of the text,
        // hold no key. A line that starts with the sign is skipped too.
        if (equals > 0)
            keys << QString::fromUtf8(line.left(equals));
    }
    return keys;
}

} // namespace

TEST(SettingsTableTest, EveryAssignmentWritesItsOwnKeyAndReadsBack)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    // The names point to string literals, so they stay valid after the list of rows is gone.
    QList<std::pair<const char*, QVariant>> assigned;
    for (const Expected& e : expectedSettings()) {
        SCOPED_TRACE(e.name);
        const QVariant value = otherValue(s, e.name);
        if (!value.isValid())
            continue;
        // Taken before the assignment: the file must gain exactly this one key and keep all the
        // earlier ones. A setter that also wrote a second key, or dropped another setting's key,
        // would fail at its own row.
        QStringList expectedKeys = fileKeys(f) << QLatin1String(e.key);
        expectedKeys.sort();
        // setProperty() returns false for a name that is not a declared property and would only
        // add a dynamic one, so the result has to be checked.
        ASSERT_TRUE(s.setProperty(e.name, value));
        QStringList keys = fileKeys(f);
        keys.sort();
        EXPECT_EQ(keys, expectedKeys);
        assigned.append({e.name, value});
    }
    // The table has 43 rows, and 10 have a type for which otherValue() returns nothing: five
    // enumerations, the shortcuts, the rules, the grants, the app rules and the custom actions.
    // The count keeps a row from being skipped unnoticed.
    EXPECT_EQ(assigned.size(), 33);
    // Only what reached the text can come back here, so values that lived just in memory would
    // fail. Checking after all assignments also shows that no later one disturbed an earlier one.
    const AppSettings& again = f.reopenFromText();
    for (const auto& [name, value] : assigned) {
        SCOPED_TRACE(name);
        EXPECT_EQ(again.property(name), value);
    }
}

// changed(key) names the setting after its typed signal and after the write, for every setting.
TEST(SettingsTableTest, ChangedNamesTheSettingOnceItIsWritten)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    const QMetaObject* meta = s.metaObject();
    for (const Expected& e : expectedSettings()) {
        SCOPED_TRACE(e.name);
        const QVariant value = otherValue(s, e.name);
        if (!value.isValid())
            continue;
        // Finds the typed signal through the property's NOTIFY declaration, so the loop needs no
        // list of signals.
        QSignalSpy typed(&s, meta->property(meta->indexOfProperty(e.name)).notifySignal());
        QStringList named;
        // Ends the connection at the end of each pass. The lambda refers to locals of that pass
        // and must not run when the next setting changes. Being declared after typed and named, it
        // is destroyed before them.
        QObject context;
        QObject::connect(&s, &AppSettings::changed, &context, [&](const QString& key) {
            // Checked inside the listener because the order is the point: by the time changed
            // arrives, the typed signal has been sent, the property has the new value and the
            // store has the key.
            EXPECT_EQ(typed.size(), 1);
            EXPECT_EQ(s.property(e.name), value);
            EXPECT_TRUE(f.store->contains(QLatin1String(e.key)));
            named << key;
        });
        ASSERT_TRUE(s.setProperty(e.name, value));
        // One entry exactly: no second announcement, and the property name rather than the stored
        // key. For rules, those two would differ.
        EXPECT_EQ(named, QStringList{QLatin1String(e.name)});
    }
}

// A listener of the typed signal sees the new value before the file holds it; the file holds it
// once the assignment returns.
TEST(SettingsTableTest, TheTypedSignalComesBeforeTheWrite)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    QObject context;
    // Empty until the listener runs, so a signal that never came cannot pass for a value of false.
    std::optional<bool> seen;
    // Starts as true, the failing answer, so only a listener that found the key missing can turn
    // it to false.
    bool storedWhenSeen = true;
    QObject::connect(&s, &AppSettings::pasteGuardChanged, &context, [&](bool value) {
        seen = s.pasteGuard();
        EXPECT_EQ(value, *seen);
        storedWhenSeen = f.store->contains(QStringLiteral("pasteGuard"));
    });
    // The default is true, so this is a real change.
    s.setPasteGuard(false);
    EXPECT_EQ(seen, false);
    EXPECT_FALSE(storedWhenSeen);
    EXPECT_EQ(f.store->stored(QStringLiteral("pasteGuard")), QVariant(false));

    // The same order is checked for a map, which is stored in a different form from a switch.
    std::optional<QMap<QString, AppPasteRule>> rulesSeen;
    std::optional<QVariant> rulesStoredWhenSeen;
    QObject::connect(&s, &AppSettings::appRulesChanged, &context, [&](const QMap<QString, AppPasteRule>&) {
        rulesSeen = s.appRules();
        rulesStoredWhenSeen = f.store->stored(QStringLiteral("appRules"));
    });
    const QMap<QString, AppPasteRule> rules{
        {QStringLiteral("org.gnome.Terminal"), {QStringLiteral("Terminal"), QStringLiteral("UPPERCASE")}}};
    s.setAppRules(rules);
    EXPECT_EQ(rulesSeen, rules);
    // Empty is also the initial value, so this means something only together with the check of
    // rulesSeen, which shows that the listener ran.
    EXPECT_EQ(rulesStoredWhenSeen, std::nullopt);
    EXPECT_EQ(f.reopenFromText().appRules(), rules);
}

// The path by name reaches every setting of the table as its property does: the same value read,
// the same key written, the same signals; a value that is not of the setting's type changes nothing.
TEST(SettingsTableTest, EverySettingIsReadAndAssignedByName)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    const QMetaObject* meta = s.metaObject();
    int assignedByName = 0;
    const QList<AppSettings::Declaration> declared = AppSettings::declarations();
    const QList<Expected> expected = expectedSettings();
    // The loop indexes both lists with i and turns i into a Setting, so the sizes have to agree
    // first.
    ASSERT_EQ(declared.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        // The enumerators follow the table, as declarations() does.
        const Setting setting = Setting(i);
        // Confirms that row i and declaration i are the same setting before anything is assigned
        // through the enumerator; a mismatch would make every later failure misleading.
        ASSERT_EQ(declared[i].name, QLatin1String(e.name));
        EXPECT_EQ(s.value(setting), s.property(e.name));
        const QVariant value = otherValue(s, e.name);
        if (!value.isValid())
            continue;
        // Both spies are new in each pass, so they count the signals of this one assignment.
        QSignalSpy typed(&s, meta->property(meta->indexOfProperty(e.name)).notifySignal());
        QSignalSpy named(&s, &AppSettings::changed);
        ASSERT_TRUE(s.setValue(setting, value));
        EXPECT_EQ(s.property(e.name), value);
        EXPECT_EQ(s.value(setting), value);
        EXPECT_TRUE(f.store->contains(QLatin1String(e.key)));
        EXPECT_EQ(typed.size(), 1);
        ASSERT_EQ(named.size(), 1);
        EXPECT_EQ(named[0][0].toString(), QLatin1String(e.name));
        ++assignedByName;
    }
    EXPECT_EQ(assignedByName, 33);
    // launchAtLogin comes after the table and goes to the login item like its own setter.
    EXPECT_EQ(int(Setting::launchAtLogin), int(declared.size()));
    EXPECT_EQ(s.value(Setting::launchAtLogin), QVariant(false));
    EXPECT_TRUE(s.setValue(Setting::launchAtLogin, true));
    EXPECT_EQ(s.value(Setting::launchAtLogin), QVariant(true));
    // A single request shows that none of the assignments in the loop touched the login item.
    EXPECT_EQ(f.login.requests, QList<bool>{true});

    // Typed values, values QVariant converts, and values that are neither.
    struct Case {
        const char* what;
        Setting setting;
        QVariant value;
        // What setValue() has to return: whether the type was accepted, not whether the value was
        // kept as given.
        bool taken;
        QVariant after;
    };
    // The rows run in order on the same settings, and a refused row expects what an earlier one
    // left behind. historyLimit goes to 200, then 0 is taken but reads back as 100, and the
    // refused text leaves that 100. typeSpeed stays slow from the first row on. For switches and
    // enumerations the type is strict: the text "false" and the number 0 are refused, not
    // converted.
    const QList<Case> cases{
        {"an enumeration", Setting::typeSpeed, QVariant::fromValue(TypeOutSpeed::slow), true,
         QVariant::fromValue(TypeOutSpeed::slow)},
        {"a wider integer", Setting::historyLimit, QVariant(qlonglong(200)), true, 200},
        {"a count that must be positive", Setting::historyLimit, 0, true, 100},
        {"text for a count", Setting::historyLimit, QStringLiteral("lots"), false, 100},
        {"nothing", Setting::pasteGuard, QVariant(), false, true},
        {"a list for a switch", Setting::pasteGuard, QVariant::fromValue(QStringList{}), false, true},
        {"text for a switch", Setting::pasteGuard, QStringLiteral("false"), false, true},
        {"another enumeration", Setting::typeSpeed, QVariant::fromValue(SensitiveMode::keep), false,
         QVariant::fromValue(TypeOutSpeed::slow)},
        {"a number for an enumeration", Setting::typeSpeed, 0, false, QVariant::fromValue(TypeOutSpeed::slow)},
    };
    // The loop above turned pasteGuard off, and the refused rows expect it to be on.
    s.setPasteGuard(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.setValue(c.setting, c.value), c.taken);
        EXPECT_EQ(s.value(c.setting), c.after);
    }
}
