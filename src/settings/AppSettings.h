#pragma once

#include "ai/AIAction.h"
#include "connector/APIGrant.h"
#include "pasting/TypeOut.h"
#include "privacy/SensitiveMode.h"
#include "settings/AppPasteRule.h"
#include "settings/CustomAction.h"
#include "settings/DefaultsStore.h"
#include "settings/HotKeyPreset.h"
#include "shortcuts/Shortcut.h"
#include "store/ClipItem.h"
#include "store/ClipRule.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

class LoginItem;

// Every user choice of the application, over one settings domain (AppDefaults::open()). Every
// setting is a property with a change signal; every assignment writes the setting under its key
// at once, even when the value did not change, and then announces it. The stored values are read
// once, when the object is created; starting values are never written back. Settings that cannot
// be read fall back silently: an unknown raw value to the first case, an undecodable collection to
// its default. Used on the main thread.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pasteDirectly READ pasteDirectly WRITE setPasteDirectly NOTIFY pasteDirectlyChanged)
    Q_PROPERTY(int historyLimit READ historyLimit WRITE setHistoryLimit NOTIFY historyLimitChanged)
    Q_PROPERTY(HotKeyPreset hotKey READ hotKey WRITE setHotKey NOTIFY hotKeyChanged)
    Q_PROPERTY(QMap<QString, Shortcut> shortcuts READ shortcuts WRITE setShortcuts NOTIFY shortcutsChanged)
    Q_PROPERTY(QString menuBarSymbol READ menuBarSymbol WRITE setMenuBarSymbol NOTIFY menuBarSymbolChanged)
    Q_PROPERTY(bool showCountInMenuBar READ showCountInMenuBar WRITE setShowCountInMenuBar NOTIFY showCountInMenuBarChanged)
    Q_PROPERTY(bool hideMenuBarIcon READ hideMenuBarIcon WRITE setHideMenuBarIcon NOTIFY hideMenuBarIconChanged)
    Q_PROPERTY(QList<ClipRule> rules READ rules WRITE setRules NOTIFY rulesChanged)
    Q_PROPERTY(bool apiEnabled READ apiEnabled WRITE setApiEnabled NOTIFY apiEnabledChanged)
    Q_PROPERTY(QList<APIGrant> apiGrants READ apiGrants WRITE setApiGrants NOTIFY apiGrantsChanged)
    Q_PROPERTY(OpenLocation openLocation READ openLocation WRITE setOpenLocation NOTIFY openLocationChanged)
    Q_PROPERTY(QuickPasteModifier quickPasteModifier READ quickPasteModifier WRITE setQuickPasteModifier NOTIFY quickPasteModifierChanged)
    Q_PROPERTY(QSet<QString> disabledActions READ disabledActions WRITE setDisabledActions NOTIFY disabledActionsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(std::optional<QString> loginError READ loginError NOTIFY loginErrorChanged)
    Q_PROPERTY(bool meaningSearch READ meaningSearch WRITE setMeaningSearch NOTIFY meaningSearchChanged)
    Q_PROPERTY(bool suggestForApp READ suggestForApp WRITE setSuggestForApp NOTIFY suggestForAppChanged)
    Q_PROPERTY(TypeOut::Speed typeSpeed READ typeSpeed WRITE setTypeSpeed NOTIFY typeSpeedChanged)
    Q_PROPERTY(bool smartSearch READ smartSearch WRITE setSmartSearch NOTIFY smartSearchChanged)
    Q_PROPERTY(bool stripTrackingOnCopy READ stripTrackingOnCopy WRITE setStripTrackingOnCopy NOTIFY stripTrackingOnCopyChanged)
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY retentionDaysChanged)
    Q_PROPERTY(bool requireUnlock READ requireUnlock WRITE setRequireUnlock NOTIFY requireUnlockChanged)
    Q_PROPERTY(int lockAfterMinutes READ lockAfterMinutes WRITE setLockAfterMinutes NOTIFY lockAfterMinutesChanged)
    Q_PROPERTY(bool keepFormatting READ keepFormatting WRITE setKeepFormatting NOTIFY keepFormattingChanged)
    Q_PROPERTY(bool quickPasteKeys READ quickPasteKeys WRITE setQuickPasteKeys NOTIFY quickPasteKeysChanged)
    Q_PROPERTY(bool pasteSeveralTipDone READ pasteSeveralTipDone WRITE setPasteSeveralTipDone NOTIFY pasteSeveralTipDoneChanged)
    Q_PROPERTY(bool readPictureText READ readPictureText WRITE setReadPictureText NOTIFY readPictureTextChanged)
    Q_PROPERTY(bool spotlightEnabled READ spotlightEnabled WRITE setSpotlightEnabled NOTIFY spotlightEnabledChanged)
    Q_PROPERTY(bool restoreAutomatically READ restoreAutomatically WRITE setRestoreAutomatically NOTIFY restoreAutomaticallyChanged)
    Q_PROPERTY(bool showCommandHints READ showCommandHints WRITE setShowCommandHints NOTIFY showCommandHintsChanged)
    Q_PROPERTY(QMap<QString, AppPasteRule> appRules READ appRules WRITE setAppRules NOTIFY appRulesChanged)
    Q_PROPERTY(QStringList safePasteDeclined READ safePasteDeclined WRITE setSafePasteDeclined NOTIFY safePasteDeclinedChanged)
    Q_PROPERTY(int safePasteHours READ safePasteHours WRITE setSafePasteHours NOTIFY safePasteHoursChanged)
    Q_PROPERTY(bool maskNames READ maskNames WRITE setMaskNames NOTIFY maskNamesChanged)
    Q_PROPERTY(bool pasteGuard READ pasteGuard WRITE setPasteGuard NOTIFY pasteGuardChanged)
    Q_PROPERTY(bool stripInvisibleOnCopy READ stripInvisibleOnCopy WRITE setStripInvisibleOnCopy NOTIFY stripInvisibleOnCopyChanged)
    Q_PROPERTY(bool hideFromScreenShare READ hideFromScreenShare WRITE setHideFromScreenShare NOTIFY hideFromScreenShareChanged)
    Q_PROPERTY(bool clearSecretsAfterPaste READ clearSecretsAfterPaste WRITE setClearSecretsAfterPaste NOTIFY clearSecretsAfterPasteChanged)
    Q_PROPERTY(bool trimOnCopy READ trimOnCopy WRITE setTrimOnCopy NOTIFY trimOnCopyChanged)
    Q_PROPERTY(SensitiveMode sensitiveMode READ sensitiveMode WRITE setSensitiveMode NOTIFY sensitiveModeChanged)
    Q_PROPERTY(bool expandSnippets READ expandSnippets WRITE setExpandSnippets NOTIFY expandSnippetsChanged)
    Q_PROPERTY(QList<CustomAction> customActions READ customActions WRITE setCustomActions NOTIFY customActionsChanged)
    Q_PROPERTY(bool hasSeenWelcome READ hasSeenWelcome WRITE setHasSeenWelcome NOTIFY hasSeenWelcomeChanged)
    Q_PROPERTY(std::optional<QString> whatsNewSeen READ whatsNewSeen WRITE setWhatsNewSeen NOTIFY whatsNewSeenChanged)
    Q_PROPERTY(QMap<QString, QString> ignoredApps READ ignoredApps WRITE setIgnoredApps NOTIFY ignoredAppsChanged)

public:
    // What the settings need of other services.
    struct Services {
        // nullptr: launching at login is unavailable.
        LoginItem* loginItem = nullptr;
        // Sets the idle lifetime of the placeholder map, in seconds.
        std::function<void(double seconds)> placeholderLifetime;
        // Called when meaningSearch is turned off: drops the meaning index and its file.
        std::function<void()> clearMeaningIndex;
        // Called when suggestForApp is turned off: forgets the paste statistics and their file.
        std::function<void()> clearPasteStats;
    };

    // The settings over a domain; the program makes one over AppDefaults::open() at start-up.
    AppSettings(DefaultsStore& defaults, Services services, QObject* parent = nullptr);

    DefaultsStore& defaults() const { return m_defaults; }

    // The services that are created after the settings: the application installs them at start-up.
    void setClearMeaningIndex(std::function<void()> clear) { m_services.clearMeaningIndex = std::move(clear); }
    void setClearPasteStats(std::function<void()> clear) { m_services.clearPasteStats = std::move(clear); }

    // The password managers never recorded unless the user changed the list.
    static const QMap<QString, QString>& defaultIgnoredApps();
    // The three starter custom actions, with identifiers made once per process.
    static const QList<CustomAction>& exampleActions();

    // After choosing an entry, paste it into the application that was in front.
    bool pasteDirectly() const { return m_pasteDirectly; }
    // Most entries kept; a stored value that is unreadable, 0 or negative reads as 100.
    int historyLimit() const { return m_historyLimit; }
    // Decides only the default of the open shortcut.
    HotKeyPreset hotKey() const { return m_hotKey; }
    // The recorded shortcuts by ShortcutAction raw value; a missing action uses its default.
    QMap<QString, Shortcut> shortcuts() const { return m_shortcuts; }
    // One symbol name of MenuBarIcon::symbols().
    QString menuBarSymbol() const { return m_menuBarSymbol; }
    // Entry count beside the status icon.
    bool showCountInMenuBar() const { return m_showCountInMenuBar; }
    // Hide the status icon.
    bool hideMenuBarIcon() const { return m_hideMenuBarIcon; }
    // The copy rules, in their order (stored under "copyRules").
    QList<ClipRule> rules() const { return m_rules; }
    // The local socket server for AI tools runs.
    bool apiEnabled() const { return m_apiEnabled; }
    // The approved tools.
    QList<APIGrant> apiGrants() const { return m_apiGrants; }
    // Where the open hot key shows the popover.
    OpenLocation openLocation() const { return m_openLocation; }
    // Modifiers of the numbered quick-paste keys.
    QuickPasteModifier quickPasteModifier() const { return m_quickPasteModifier; }
    // Titles of the built-in AI actions the user switched off.
    QSet<QString> disabledActions() const { return m_disabledActions; }
    // The application starts at login (not stored: the login item's own state).
    bool launchAtLogin() const { return m_launchAtLogin; }
    // Why the last login-item change failed (not stored).
    std::optional<QString> loginError() const { return m_loginError; }
    // Search by meaning; turning it off clears the meaning index.
    bool meaningSearch() const { return m_meaningSearch; }
    // Suggest entries for the front application; turning it off clears the paste statistics.
    bool suggestForApp() const { return m_suggestForApp; }
    // Speed of typing text out.
    TypeOut::Speed typeSpeed() const { return m_typeSpeed; }
    // Related results in search.
    bool smartSearch() const { return m_smartSearch; }
    // Remove tracking parameters from copied links.
    bool stripTrackingOnCopy() const { return m_stripTrackingOnCopy; }
    // Unpinned entries older than this many days are removed; 0 keeps them.
    int retentionDays() const { return m_retentionDays; }
    // Ask for the password before showing the history.
    bool requireUnlock() const { return m_requireUnlock; }
    // Idle minutes before the lock asks again.
    int lockAfterMinutes() const { return m_lockAfterMinutes; }
    // Keep the rich text of copied text and put it back when copying an entry back.
    bool keepFormatting() const { return m_keepFormatting; }
    // The numbered quick-paste hot keys are registered.
    bool quickPasteKeys() const { return m_quickPasteKeys; }
    // The paste-several tip was shown.
    bool pasteSeveralTipDone() const { return m_pasteSeveralTipDone; }
    // Read text and labels in copied pictures.
    bool readPictureText() const { return m_readPictureText; }
    // Snippets and pinned entries go to the system search index.
    bool spotlightEnabled() const { return m_spotlightEnabled; }
    // Put masked details back automatically when an answer holding placeholders is copied.
    bool restoreAutomatically() const { return m_restoreAutomatically; }
    // The hint card above the list.
    bool showCommandHints() const { return m_showCommandHints; }
    // The paste rule of each destination application, by bundle identifier.
    QMap<QString, AppPasteRule> appRules() const { return m_appRules; }
    // Bundle identifiers whose offer to turn Safe Paste on was declined.
    QStringList safePasteDeclined() const { return m_safePasteDeclined; }
    // Idle lifetime of placeholders, in hours; sets the placeholder lifetime.
    int safePasteHours() const { return m_safePasteHours; }
    // Masking also looks for person names.
    bool maskNames() const { return m_maskNames; }
    // Review risky text before pasting into terminals and AI applications.
    bool pasteGuard() const { return m_pasteGuard; }
    // Remove hidden characters from copied text.
    bool stripInvisibleOnCopy() const { return m_stripInvisibleOnCopy; }
    // The popover and floating notices stay out of screen sharing.
    bool hideFromScreenShare() const { return m_hideFromScreenShare; }
    // Clear the clipboard after a secret entry was pasted or copied.
    bool clearSecretsAfterPaste() const { return m_clearSecretsAfterPaste; }
    // Trim white space from copied text.
    bool trimOnCopy() const { return m_trimOnCopy; }
    // What the store does with a copy found to be secret.
    SensitiveMode sensitiveMode() const { return m_sensitiveMode; }
    // Snippet keywords expand while typing.
    bool expandSnippets() const { return m_expandSnippets; }
    // The user's own AI actions, in order.
    QList<CustomAction> customActions() const { return m_customActions; }
    // The welcome flow was finished or skipped.
    bool hasSeenWelcome() const { return m_hasSeenWelcome; }
    // Last version whose release notes were acknowledged; nothing removes the key.
    std::optional<QString> whatsNewSeen() const { return m_whatsNewSeen; }
    // Applications whose copies are never recorded: bundle identifier to name.
    QMap<QString, QString> ignoredApps() const { return m_ignoredApps; }

    void setPasteDirectly(bool value);
    void setHistoryLimit(int value);
    void setHotKey(HotKeyPreset value);
    void setShortcuts(const QMap<QString, Shortcut>& value);
    void setMenuBarSymbol(const QString& value);
    void setShowCountInMenuBar(bool value);
    void setHideMenuBarIcon(bool value);
    void setRules(const QList<ClipRule>& value);
    void setApiEnabled(bool value);
    void setApiGrants(const QList<APIGrant>& value);
    void setOpenLocation(OpenLocation value);
    void setQuickPasteModifier(QuickPasteModifier value);
    void setDisabledActions(const QSet<QString>& value);
    void setLaunchAtLogin(bool value);
    void setMeaningSearch(bool value);
    void setSuggestForApp(bool value);
    void setTypeSpeed(TypeOut::Speed value);
    void setSmartSearch(bool value);
    void setStripTrackingOnCopy(bool value);
    void setRetentionDays(int value);
    void setRequireUnlock(bool value);
    void setLockAfterMinutes(int value);
    void setKeepFormatting(bool value);
    void setQuickPasteKeys(bool value);
    void setPasteSeveralTipDone(bool value);
    void setReadPictureText(bool value);
    void setSpotlightEnabled(bool value);
    void setRestoreAutomatically(bool value);
    void setShowCommandHints(bool value);
    void setAppRules(const QMap<QString, AppPasteRule>& value);
    void setSafePasteDeclined(const QStringList& value);
    void setSafePasteHours(int value);
    void setMaskNames(bool value);
    void setPasteGuard(bool value);
    void setStripInvisibleOnCopy(bool value);
    void setHideFromScreenShare(bool value);
    void setClearSecretsAfterPaste(bool value);
    void setTrimOnCopy(bool value);
    void setSensitiveMode(SensitiveMode value);
    void setExpandSnippets(bool value);
    void setCustomActions(const QList<CustomAction>& value);
    void setHasSeenWelcome(bool value);
    void setWhatsNewSeen(const std::optional<QString>& value);
    void setIgnoredApps(const QMap<QString, QString>& value);

    // Brings the login item in line with launchAtLogin; on failure loginError tells why and
    // launchAtLogin turns back to the real state.
    void applyLaunchAtLogin();

    // Shortcuts -----------------------------------------------------------------------------
    // The stored shortcut of the action, else its default (for open, from hotKey).
    Shortcut shortcut(ShortcutAction action) const;
    // Stores (or, with nothing, removes) the action's shortcut. Gives nothing on success, else the
    // sentence to show, and then stores nothing.
    std::optional<QString> setShortcut(const std::optional<Shortcut>& shortcut, ShortcutAction action);
    // Puts back the standard shortcut (Ctrl+Alt with V, T or B).
    void resetShortcut(ShortcutAction action);

    // AI actions ----------------------------------------------------------------------------
    bool isEnabled(AIAction action) const;
    void setAction(AIAction action, bool enabled);
    // The actions offered for a picture entry (true) or a text entry (false).
    QList<AIActionItem> actions(bool forImages) const;

    // Paste rules and Safe Paste ------------------------------------------------------------
    // The text to paste into the application when its paste rule applies to the entry; nothing
    // means the entry is pasted unchanged.
    std::optional<QString> pasteText(const ClipItem& item, const std::optional<QString>& bundleID) const;
    // True when the application has the masking rule.
    bool usesSafePaste(const std::optional<QString>& bundleID) const;
    // On stores the masking rule for the application (replacing its rule) and clears its declined
    // offer; off removes the rule only when it is the masking one.
    void setSafePaste(bool on, const QString& bundleID, const QString& name);

signals:
    void pasteDirectlyChanged(bool value);
    void historyLimitChanged(int value);
    void hotKeyChanged(HotKeyPreset value);
    void shortcutsChanged(const QMap<QString, Shortcut>& value);
    void menuBarSymbolChanged(const QString& value);
    void showCountInMenuBarChanged(bool value);
    void hideMenuBarIconChanged(bool value);
    void rulesChanged(const QList<ClipRule>& value);
    void apiEnabledChanged(bool value);
    void apiGrantsChanged(const QList<APIGrant>& value);
    void openLocationChanged(OpenLocation value);
    void quickPasteModifierChanged(QuickPasteModifier value);
    void disabledActionsChanged(const QSet<QString>& value);
    void launchAtLoginChanged(bool value);
    void loginErrorChanged(const std::optional<QString>& value);
    void meaningSearchChanged(bool value);
    void suggestForAppChanged(bool value);
    void typeSpeedChanged(TypeOut::Speed value);
    void smartSearchChanged(bool value);
    void stripTrackingOnCopyChanged(bool value);
    void retentionDaysChanged(int value);
    void requireUnlockChanged(bool value);
    void lockAfterMinutesChanged(int value);
    void keepFormattingChanged(bool value);
    void quickPasteKeysChanged(bool value);
    void pasteSeveralTipDoneChanged(bool value);
    void readPictureTextChanged(bool value);
    void spotlightEnabledChanged(bool value);
    void restoreAutomaticallyChanged(bool value);
    void showCommandHintsChanged(bool value);
    void appRulesChanged(const QMap<QString, AppPasteRule>& value);
    void safePasteDeclinedChanged(const QStringList& value);
    void safePasteHoursChanged(int value);
    void maskNamesChanged(bool value);
    void pasteGuardChanged(bool value);
    void stripInvisibleOnCopyChanged(bool value);
    void hideFromScreenShareChanged(bool value);
    void clearSecretsAfterPasteChanged(bool value);
    void trimOnCopyChanged(bool value);
    void sensitiveModeChanged(SensitiveMode value);
    void expandSnippetsChanged(bool value);
    void customActionsChanged(const QList<CustomAction>& value);
    void hasSeenWelcomeChanged(bool value);
    void whatsNewSeenChanged(const std::optional<QString>& value);
    void ignoredAppsChanged(const QMap<QString, QString>& value);

private:
    template <typename T, typename Signal>
    void commit(T& member, const T& value, const char* key, Signal changed);
    void setLoginError(const std::optional<QString>& error);
    Shortcut defaultShortcut(ShortcutAction action) const;

    DefaultsStore& m_defaults;
    Services m_services;
    bool m_revertingLogin = false;

    bool m_pasteDirectly = false;
    int m_historyLimit = 0;
    HotKeyPreset m_hotKey;
    QMap<QString, Shortcut> m_shortcuts;
    QString m_menuBarSymbol;
    bool m_showCountInMenuBar = false;
    bool m_hideMenuBarIcon = false;
    QList<ClipRule> m_rules;
    bool m_apiEnabled = false;
    QList<APIGrant> m_apiGrants;
    OpenLocation m_openLocation;
    QuickPasteModifier m_quickPasteModifier;
    QSet<QString> m_disabledActions;
    bool m_launchAtLogin = false;
    std::optional<QString> m_loginError;
    bool m_meaningSearch = false;
    bool m_suggestForApp = false;
    TypeOut::Speed m_typeSpeed;
    bool m_smartSearch = false;
    bool m_stripTrackingOnCopy = false;
    int m_retentionDays = 0;
    bool m_requireUnlock = false;
    int m_lockAfterMinutes = 0;
    bool m_keepFormatting = false;
    bool m_quickPasteKeys = false;
    bool m_pasteSeveralTipDone = false;
    bool m_readPictureText = false;
    bool m_spotlightEnabled = false;
    bool m_restoreAutomatically = false;
    bool m_showCommandHints = false;
    QMap<QString, AppPasteRule> m_appRules;
    QStringList m_safePasteDeclined;
    int m_safePasteHours = 0;
    bool m_maskNames = false;
    bool m_pasteGuard = false;
    bool m_stripInvisibleOnCopy = false;
    bool m_hideFromScreenShare = false;
    bool m_clearSecretsAfterPaste = false;
    bool m_trimOnCopy = false;
    SensitiveMode m_sensitiveMode;
    bool m_expandSnippets = false;
    QList<CustomAction> m_customActions;
    bool m_hasSeenWelcome = false;
    std::optional<QString> m_whatsNewSeen;
    QMap<QString, QString> m_ignoredApps;
};

} // namespace larkspan
