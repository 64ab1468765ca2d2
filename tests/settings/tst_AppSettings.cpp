#include "common/SettingsFixture.h"

#include "settings/MenuBarIcon.h"
#include "settings/SensitiveMode.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Fixed rather than generated, since the assignments are built twice and the two lists must be
// equal.
const QString kUuid = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// One row per writable property. A new writable property without a row makes the completeness
// check in EveryAssignmentWritesAnnouncesAndReadsBack fail.
struct Assignment {
    const char* property;
    const char* key; // nullptr: not stored
    // A default value here would weaken the test, as it would also read back correctly if nothing
    // had been stored.
    QVariant value;  // a value other than the default
};

// Called once to write the values and again to compare after the restart, so it must return the
// same values each time; nothing in it may depend on the clock or on random ids.
QList<Assignment> assignments()
{
    APIGrant grant;
    grant.id = QUuid::fromString(kUuid);
    grant.name = QStringLiteral("claude");
    grant.tokenHash = APIGrant::hash(QStringLiteral("token"));
    grant.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    grant.expiresAt = grant.createdAt.addDays(30);
    // A scope with a name, so that the nested object's extra field has to survive storage too.
    grant.scope = APIScope::collection(QStringLiteral("Work"));
    ClipRule rule;
    rule.id = QUuid::fromString(kUuid);
    rule.name = QStringLiteral("Links from the browser");
    rule.sourceBundleID = QStringLiteral("firefox");
    rule.kind = RuleKind::link;
    rule.action = RuleAction::collection;
    rule.value = QStringLiteral("Reading");
    const CustomAction action{QUuid::fromString(kUuid), QStringLiteral("Shout"), QStringLiteral("Upper case, please.")};

    // The first column is the property's name in the meta-object and the second its key in the
    // store; they differ for "rules", which is kept under "copyRules". Types of the application's
    // own are wrapped with QVariant::fromValue so that the variant holds the property's exact
    // type, which both the write and the later comparison need.
    return {
        {"pasteDirectly", "pasteDirectly", false},
        {"historyLimit", "historyLimit", 250},
        {"hotKey", "hotKey", QVariant::fromValue(HotKeyPreset::ctrlOptSpace)},
        {"shortcuts", "shortcuts", QVariant::fromValue(QMap<QString, Shortcut>{{"screenshot", {17, 0x1100}}})},
        {"menuBarSymbol", "menuBarSymbol", QStringLiteral("paperclip")},
        {"showCountInMenuBar", "showCountInMenuBar", true},
        {"hideMenuBarIcon", "hideMenuBarIcon", true},
        {"rules", "copyRules", QVariant::fromValue(QList<ClipRule>{rule})},
        {"apiEnabled", "apiEnabled", true},
        {"apiGrants", "apiGrants", QVariant::fromValue(QList<APIGrant>{grant})},
        {"openLocation", "openLocation", QVariant::fromValue(OpenLocation::menuBar)},
        {"quickPasteModifier", "quickPasteModifier", QVariant::fromValue(QuickPasteModifier::controlShift)},
        {"disabledActions", "disabledActions", QVariant::fromValue(QSet<QString>{"Summarize", "Explain"})},
        {"launchAtLogin", nullptr, true},
        {"meaningSearch", "meaningSearch", false},
        {"suggestForApp", "suggestForApp", false},
        {"typeSpeed", "typeSpeed", QVariant::fromValue(TypeOutSpeed::slow)},
        {"smartSearch", "smartSearch", false},
        {"stripTrackingOnCopy", "stripTrackingOnCopy", true},
        {"retentionDays", "retentionDays", 30},
        {"requireUnlock", "requireUnlock", true},
        {"lockAfterMinutes", "lockAfterMinutes", 15},
        {"keepFormatting", "keepFormatting", false},
        {"quickPasteKeys", "quickPasteKeys", true},
        {"pasteSeveralTipDone", "pasteSeveralTipDone", true},
        {"readPictureText", "readPictureText", false},
        {"spotlightEnabled", "spotlightEnabled", true},
        {"restoreAutomatically", "restoreAutomatically", true},
        {"showCommandHints", "showCommandHints", false},
        {"appRules", "appRules",
         QVariant::fromValue(QMap<QString, AppPasteRule>{{"org.gnome.Terminal", {"Terminal", "UPPERCASE"}}})},
        {"safePasteDeclined", "safePasteDeclined", QStringList{"com.example.chat"}},
        {"safePasteHours", "safePasteHours", 12},
        {"maskNames", "maskNames", true},
        {"pasteGuard", "pasteGuard", false},
        {"stripInvisibleOnCopy", "stripInvisibleOnCopy", true},
        {"hideFromScreenShare", "hideFromScreenShare", false},
        {"clearSecretsAfterPaste", "clearSecretsAfterPaste", false},
        {"trimOnCopy", "trimOnCopy", true},
        {"sensitiveMode", "sensitiveMode", QVariant::fromValue(SensitiveMode::skip)},
        {"expandSnippets", "expandSnippets", false},
        {"customActions", "customActions", QVariant::fromValue(QList<CustomAction>{action})},
        {"hasSeenWelcome", "hasSeenWelcome", true},
        {"whatsNewSeen", "whatsNewSeen", QVariant::fromValue(std::optional<QString>(QStringLiteral("1.4")))},
        {"ignoredApps", "ignoredApps",
         QVariant::fromValue(QMap<QString, QString>{{"org.keepassxc.KeePassXC", "KeePassXC"}})},
    };
}

} // namespace

TEST(AppSettingsTest, FirstStartHasTheDefaultsAndWritesNothing)
{
    SettingsFixture f;
    // Opened without writing any ini text first, so the values below come from the defaults.
    AppSettings& s = f.open();

    // Settings that are on until someone turns them off. An absent key must therefore not be read
    // as false.
    for (bool on : {s.pasteDirectly(), s.expandSnippets(), s.smartSearch(), s.suggestForApp(), s.meaningSearch(),
                    s.keepFormatting(), s.showCommandHints(), s.readPictureText(), s.pasteGuard(),
                    s.hideFromScreenShare(), s.clearSecretsAfterPaste()})
        EXPECT_TRUE(on);
    for (bool off :
         {s.showCountInMenuBar(), s.hideMenuBarIcon(), s.apiEnabled(), s.stripTrackingOnCopy(), s.requireUnlock(),
          s.quickPasteKeys(), s.pasteSeveralTipDone(), s.spotlightEnabled(), s.restoreAutomatically(), s.maskNames(),
          s.stripInvisibleOnCopy(), s.trimOnCopy(), s.hasSeenWelcome(), s.launchAtLogin()})
        EXPECT_FALSE(off);
    // Plain numbers and enum defaults; several of them return below as the fallback for unreadable
    // text.
    EXPECT_EQ(s.historyLimit(), 100);
    EXPECT_EQ(s.lockAfterMinutes(), 5);
    EXPECT_EQ(s.safePasteHours(), 4);
    EXPECT_EQ(s.retentionDays(), 0);
    EXPECT_EQ(s.menuBarSymbol(), QStringLiteral("doc.on.clipboard"));
    EXPECT_EQ(s.hotKey(), HotKeyPreset::ctrlOptV);
    EXPECT_EQ(s.openLocation(), OpenLocation::cursor);
    EXPECT_EQ(s.quickPasteModifier(), QuickPasteModifier::controlOption);
    EXPECT_EQ(s.typeSpeed(), TypeOutSpeed::normal);
    EXPECT_EQ(s.sensitiveMode(), SensitiveMode::expire);
    EXPECT_TRUE(s.shortcuts().isEmpty());
    EXPECT_TRUE(s.apiGrants().isEmpty());
    EXPECT_TRUE(s.rules().isEmpty());
    EXPECT_TRUE(s.appRules().isEmpty());
    EXPECT_TRUE(s.disabledActions().isEmpty());
    EXPECT_TRUE(s.safePasteDeclined().isEmpty());
    EXPECT_EQ(s.whatsNewSeen(), std::nullopt);
    EXPECT_EQ(s.loginError(), std::nullopt);
    EXPECT_EQ(s.ignoredApps().size(), 15);
    EXPECT_FALSE(s.ignoredApps().contains("com.apple.keychainaccess")); // the other desktop's programs are not listed
    EXPECT_EQ(s.ignoredApps().value("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"));
    EXPECT_EQ(s.ignoredApps().value("com.bitwarden.desktop"), QStringLiteral("Bitwarden"));
    ASSERT_EQ(s.customActions().size(), 3);
    // The examples are what a user sees before storing any actions of their own, and also what
    // unreadable actions fall back to.
    EXPECT_EQ(s.customActions(), AppSettings::exampleActions());
    EXPECT_EQ(s.customActions()[0].name, QStringLiteral("Polite email"));

    // The getter returned true above, yet nothing is stored: a default is supplied on reading and
    // not written out.
    EXPECT_TRUE(f.store->stored("pasteDirectly") == std::nullopt);
    // Opening and reading must not create the file either; it first appears with an assignment.
    EXPECT_FALSE(QFile::exists(f.path())) << f.iniText().constData();
}

// Every property has a change signal; one assignment writes its key, announces the new value once,
// and the value reads back after a restart.
TEST(AppSettingsTest, EveryAssignmentWritesAnnouncesAndReadsBack)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    // Going through the meta-object lets one loop handle properties of different types, and lets
    // the test find properties that have no row.
    const QMetaObject* meta = s.metaObject();

    QSet<QString> covered;
    for (const Assignment& a : assignments()) {
        SCOPED_TRACE(a.property);
        covered << a.property;
        // A misspelt name gives index -1 and an invalid property, which the next check catches.
        const QMetaProperty p = meta->property(meta->indexOfProperty(a.property));
        ASSERT_TRUE(p.isValid());
        ASSERT_TRUE(p.hasNotifySignal());
        // Created afresh for each row, so it counts the signals of this one assignment.
        QSignalSpy spy(&s, p.notifySignal());
        ASSERT_TRUE(p.write(&s, a.value));
        // Has to stop the test on failure, because the next line reads the first recorded signal.
        ASSERT_EQ(spy.size(), 1);
        // The signal carries the new value as its first argument, so a listener need not call the
        // getter.
        EXPECT_EQ(spy.at(0).at(0), a.value);
        EXPECT_EQ(p.read(&s), a.value);
        if (a.key) {
            EXPECT_TRUE(f.store->contains(a.key));
        }
    }
    // Starting at propertyOffset skips what QObject itself declares, such as objectName, which has
    // no row in the table.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        EXPECT_TRUE(p.hasNotifySignal()) << p.name();
        // Read-only properties need a change signal but no row, since they cannot be assigned.
        if (p.isWritable()) {
            EXPECT_TRUE(covered.contains(p.name())) << "no assignment for " << p.name();
        }
    }

    // The restarted settings take launchAtLogin from the login item, so it must be on for the
    // table's value of true to be found.
    f.login.enabled = true;
    AppSettings& again = f.reopenFromText();
    for (const Assignment& a : assignments()) {
        SCOPED_TRACE(a.property);
        // Compares with a freshly built list, so a value that changed on its way through the text
        // shows up here.
        EXPECT_EQ(again.property(a.property), a.value);
    }
    // launchAtLogin and loginError are never stored.
    EXPECT_FALSE(f.iniText().contains("launchAtLogin"));
    EXPECT_FALSE(f.iniText().contains("loginError"));
}

TEST(AppSettingsTest, AssigningTheSameValueStillWritesAndAnnounces)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    QSignalSpy spy(&s, &AppSettings::pasteGuardChanged);
    // True is already the default. Assigning it must still store the key, which turns an assumed
    // value into a chosen one.
    s.setPasteGuard(true);
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(f.store->contains("pasteGuard"));

    // An explicit false is not the true an absent key gives.
    s.setPasteGuard(false);
    EXPECT_FALSE(f.reopenFromText().pasteGuard());
}

TEST(AppSettingsTest, WhatsNewSeenNothingRemovesTheKey)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    s.setWhatsNewSeen(QStringLiteral("2.0"));
    EXPECT_TRUE(f.store->contains("whatsNewSeen"));
    // Clearing removes the key instead of storing an empty text, so the state is the same as
    // before any version was seen.
    s.setWhatsNewSeen(std::nullopt);
    EXPECT_FALSE(f.store->contains("whatsNewSeen"));
}

TEST(AppSettingsTest, EmptyAndSingleElementListsSurviveARestart)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    // The ini format separates list entries with commas and writes a list of one like plain text.
    // This single entry with a comma inside must come back as one entry, not two.
    s.setSafePasteDeclined({QStringLiteral("a, b")});
    // An empty list must likewise be told apart from a missing key, which matters most where the
    // default is not empty, as with the ignored apps.
    s.setDisabledActions({});
    s.setIgnoredApps({});
    AppSettings& again = f.reopenFromText();
    EXPECT_EQ(again.safePasteDeclined(), QStringList{QStringLiteral("a, b")});
    EXPECT_TRUE(again.disabledActions().isEmpty());
    // A list the user emptied stays empty: the password managers do not come back.
    EXPECT_TRUE(again.ignoredApps().isEmpty());
}

// One stored line and the check to make on the settings opened from it.
struct Fallback {
    const char* name;
    // Raw ini text without a section header, and it may span several lines. The loop compares the
    // file with it afterwards, so it must be written exactly as it should remain.
    QByteArray ini;
    std::function<void(const AppSettings&)> check;
};

TEST(AppSettingsTest, UnreadableStoredValuesFallBackSilently)
{
    // The JSON itself is well formed, but a collection scope without a name makes the grant
    // undecodable, so the list comes back empty.
    const QByteArray badGrant = R"(apiGrants=@ByteArray([{"name":"a","tokenHash":"h","scope":{"kind":"collection"}}]))";
    // Enum texts must match exactly: "Slow" is read, "slow" falls back to normal. Unreadable
    // custom actions give the examples and unreadable ignored apps the built-in list, while
    // shortcuts, app rules, grants and copy rules become empty. Numbers differ: an unreadable
    // history limit gives its default of 100 and safe-paste hours 4, but lock minutes give 0
    // rather than the default of 5. Paste guard stays on for "maybe".
    const QList<Fallback> cases{
        {"type speed in lower case", "typeSpeed=slow", [](auto& s) { EXPECT_EQ(s.typeSpeed(), TypeOutSpeed::normal); }},
        {"type speed exact", "typeSpeed=Slow", [](auto& s) { EXPECT_EQ(s.typeSpeed(), TypeOutSpeed::slow); }},
        {"unknown symbol", "menuBarSymbol=star.fill",
         [](auto& s) { EXPECT_EQ(s.menuBarSymbol(), QStringLiteral("doc.on.clipboard")); }},
        {"hot key in other case", "hotKey=CtrlShiftV", [](auto& s) { EXPECT_EQ(s.hotKey(), HotKeyPreset::ctrlOptV); }},
        {"open location", "openLocation=MenuBar", [](auto& s) { EXPECT_EQ(s.openLocation(), OpenLocation::cursor); }},
        {"quick paste modifier", "quickPasteModifier=controlshift",
         [](auto& s) { EXPECT_EQ(s.quickPasteModifier(), QuickPasteModifier::controlOption); }},
        {"sensitive mode", "sensitiveMode=Skip", [](auto& s) { EXPECT_EQ(s.sensitiveMode(), SensitiveMode::expire); }},
        {"custom action without prompt",
         R"(customActions=@ByteArray([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"x"}]))",
         [](auto& s) { EXPECT_EQ(s.customActions(), AppSettings::exampleActions()); }},
        {"custom actions not JSON", "customActions=@ByteArray([{)",
         [](auto& s) { EXPECT_EQ(s.customActions(), AppSettings::exampleActions()); }},
        {"shortcuts not JSON", "shortcuts=@ByteArray(nonsense)", [](auto& s) { EXPECT_TRUE(s.shortcuts().isEmpty()); }},
        {"shortcut without modifiers", R"(shortcuts=@ByteArray({"open":{"keyCode":9}}))",
         [](auto& s) { EXPECT_TRUE(s.shortcuts().isEmpty()); }},
        {"paste rule without transform", R"(appRules=@ByteArray({"a.b":{"name":"A"}}))",
         [](auto& s) { EXPECT_TRUE(s.appRules().isEmpty()); }},
        {"grant with a collection scope but no name", badGrant, [](auto& s) { EXPECT_TRUE(s.apiGrants().isEmpty()); }},
        {"ignored apps as a list", "ignoredApps=a, b",
         [](auto& s) { EXPECT_EQ(s.ignoredApps(), AppSettings::defaultIgnoredApps()); }},
        {"ignored apps with a number", R"(ignoredApps=@Variant(\0\0\0\b\0\0\0\x1\0\0\0\x2\0\x61\0\0\0\x2\0\0\0\x5))",
         [](auto& s) { EXPECT_EQ(s.ignoredApps(), AppSettings::defaultIgnoredApps()); }},
        {"copy rule of an unknown kind",
         R"(copyRules=@ByteArray([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"r","enabled":true,"kind":"poem","pattern":"","isRegex":false,"action":"pin","value":""}]))",
         [](auto& s) { EXPECT_TRUE(s.rules().isEmpty()); }},
        {"history limit zero", "historyLimit=0", [](auto& s) { EXPECT_EQ(s.historyLimit(), 100); }},
        {"history limit negative", "historyLimit=-20", [](auto& s) { EXPECT_EQ(s.historyLimit(), 100); }},
        {"history limit unreadable", "historyLimit=lots", [](auto& s) { EXPECT_EQ(s.historyLimit(), 100); }},
        {"history limit stored", "historyLimit=500", [](auto& s) { EXPECT_EQ(s.historyLimit(), 500); }},
        {"lock minutes unreadable", "lockAfterMinutes=soon", [](auto& s) { EXPECT_EQ(s.lockAfterMinutes(), 0); }},
        {"safe paste hours unreadable", "safePasteHours=many", [](auto& s) { EXPECT_EQ(s.safePasteHours(), 4); }},
        {"guard not a Boolean", "pasteGuard=maybe", [](auto& s) { EXPECT_TRUE(s.pasteGuard()); }},
        {"guard stored false", "pasteGuard=false", [](auto& s) { EXPECT_FALSE(s.pasteGuard()); }},
        {"Boolean reading of text", "pasteDirectly=nonsense\ntrimOnCopy=YES",
         [](auto& s) {
             // Direct pasting is on by default, yet text that is not a Boolean reads as false
             // here; pasteGuard keeps its default in the same situation.
             EXPECT_FALSE(s.pasteDirectly());
             // "YES" in capitals counts as true.
             EXPECT_TRUE(s.trimOnCopy());
         }},
        {"one disabled action", "disabledActions=Summarize",
         [](auto& s) { EXPECT_EQ(s.disabledActions(), QSet<QString>{"Summarize"}); }},
    };
    for (const Fallback& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that no stored line carries over to the next.
        SettingsFixture f;
        // Must come before open(), so that the settings meet the text as they would at a real
        // start.
        f.writeIni(c.ini + "\n");
        const AppSettings& s = f.open();
        c.check(s);
        // The stored value stays until the setting is next assigned.
        EXPECT_EQ(f.iniText(), "[General]\n" + c.ini + "\n");
    }
}

TEST(AppSettingsTest, HistoryLimitAssignedZeroKeepsTheDefault)
{
    SettingsFixture f;
    AppSettings& s = f.open();
    // Zero means neither "no history" nor "no limit"; the getter answers with 100 at once.
    s.setHistoryLimit(0);
    EXPECT_EQ(s.historyLimit(), 100);
    s.setHistoryLimit(-1);
    // The negative value is checked after a restart, so the rule also holds for what was stored.
    EXPECT_EQ(f.reopenFromText().historyLimit(), 100);
}

TEST(AppSettingsTest, LaunchAtLoginFollowsTheLoginItem)
{
    SettingsFixture f;
    // Set before opening, so the first reading has to come from the login item; nothing has been
    // assigned or stored yet.
    f.login.enabled = true;
    AppSettings& s = f.open();
    EXPECT_TRUE(s.launchAtLogin());

    // Passes the request on to the login item. It is also the first entry, false, in the request
    // list checked further down.
    s.setLaunchAtLogin(false);
    EXPECT_FALSE(f.login.enabled);
    EXPECT_EQ(s.loginError(), std::nullopt);

    // A failed registration turns the setting back and tells why.
    f.login.failWith = QStringLiteral("Could not write the autostart entry.");
    // Starts after the earlier change, so it records just the failed attempt.
    QSignalSpy changes(&s, &AppSettings::launchAtLoginChanged);
    s.setLaunchAtLogin(true);
    EXPECT_FALSE(s.launchAtLogin());
    EXPECT_EQ(s.loginError(), f.login.failWith);
    EXPECT_EQ(f.login.requests, (QList<bool>{false, true})); // the revert did not ask again
    // One signal announces the requested true and a second the return to false, so a switch bound
    // to the property moves back by itself.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);

    // A failed unregistration turns it back to true.
    f.login.failWith.reset();
    // A success after a failure must also clear the old error message.
    s.setLaunchAtLogin(true);
    EXPECT_EQ(s.loginError(), std::nullopt);
    f.login.failWith = QStringLiteral("no");
    s.setLaunchAtLogin(false);
    EXPECT_TRUE(s.launchAtLogin());
    // The refused request left the login item as it was, so the setting and the item agree again.
    EXPECT_TRUE(f.login.enabled);
    EXPECT_FALSE(f.store->contains("launchAtLogin"));
}

TEST(AppSettingsTest, WithoutALoginItemLaunchAtLoginReportsUnavailable)
{
    ScopedHome home;
    DefaultsStore store(home.configHome() + "/x.ini");
    // The empty second argument means that there is no login item to ask.
    AppSettings s(store, {});
    s.setLaunchAtLogin(true);
    EXPECT_FALSE(s.launchAtLogin());
    // The setting stays off and an error is present, so the caller can tell an unavailable feature
    // from one merely switched off.
    EXPECT_TRUE(s.loginError().has_value());
}

TEST(MenuBarIconTest, OffersTheFiveSymbolsInOrder)
{
    QStringList names;
    for (const auto& symbol : MenuBarIcon::symbols())
        names << symbol.name;
    // The first name is also the default symbol, and a stored name outside this list, such as
    // "star.fill", falls back to it.
    EXPECT_EQ(names, (QStringList{"doc.on.clipboard", "list.bullet.clipboard", "tray.full", "paperclip", "pin"}));
    EXPECT_EQ(MenuBarIcon::symbols()[1].label, QStringLiteral("Clipboard list"));
}

TEST(SensitiveMode, UnknownRawValuesMakeNoMode)
{
    // Runs through the list of modes, so a mode added there is tested for surviving the trip to
    // text and back.
    for (SensitiveMode mode : allSensitiveModes())
        EXPECT_EQ(sensitiveModeFromString(toString(mode)), mode);
    EXPECT_EQ(sensitiveModeFromString("forever"), std::nullopt);
    // Matching is case-sensitive. The parser answers with nothing and leaves the choice of a
    // fallback to the settings, which use expire.
    EXPECT_EQ(sensitiveModeFromString("Expire"), std::nullopt);
}
