/*
 * Turns the current settings, and facts the caller passes in, into flat lists of SettingsLine
 * values, one list per section, and offers such a list to a view as a list model. The section
 * functions only read the settings and remember nothing of an earlier call, so a changed section
 * is built again whole. SettingsLinesModel::setLines then compares the new list with the rows it
 * holds by kind and id and announces just the differences, which is why a line must keep its id
 * from one build to the next. Choices and stored values travel as parallel lists, matched by
 * position. setSafePaste is the one function here that writes settings.
 */
#include "window/SettingsRows.h"
#include "window/SettingsLineBuilders.h"

#include "settings/AppPasteRule.h"
#include "settings/AppSettings.h"
#include "settings/MenuBarIcon.h"
#include "settings/SensitiveMode.h"
#include "settings/Shortcut.h"

#include <algorithm>

namespace larkspan {

using Kind = SettingsLine::Kind;
using Control = SettingsLine::Control;

// The id stays empty on purpose for the model: all dividers look the same to setLines, and the
// empty id tells it not to search ahead for one.
SettingsLine SettingsLine::divider()
{
    SettingsLine line;
    line.kind = Kind::divider;
    return line;
}

// The text goes into the title, not the subtitle. The id has to be distinct within its section,
// because setLines uses it to recognise the caption when the section is built again with other
// lines around it.
SettingsLine SettingsLine::caption(const QString& id, const QString& text)
{
    SettingsLine line;
    line.kind = Kind::caption;
    line.id = id;
    line.title = text;
    return line;
}

using namespace SettingsLineBuilders;

namespace SettingsPages {

// Each section belongs to exactly one page, and the lists give their order. The switch has no
// default, so a compiler that checks enum switches can point out a new page that has no case yet;
// a value outside the enum gets an empty list.
QList<SettingsSection> sections(WindowTypes::SettingsPage page)
{
    using Page = WindowTypes::SettingsPage;
    using S = SettingsSection;
    switch (page) {
    case Page::general: return {S::general, S::health, S::switching};
    case Page::privacy: return {S::privacy, S::safePaste, S::network, S::pasteGuard, S::selfCheck, S::neverRecord};
    case Page::pasting: return {S::pasting, S::pasteRules, S::copyRules, S::searchAndCopying};
    case Page::tools: return {S::aiActions, S::customActions, S::connector};
    case Page::about: return {S::updates, S::help, S::data};
    }
    return {};
}

// SettingsLinesModel takes its title from here. A value outside the enum gives a null string.
QString sectionTitle(SettingsSection section)
{
    switch (section) {
    case SettingsSection::general: return QStringLiteral("General");
    case SettingsSection::health: return QStringLiteral("Health check");
    case SettingsSection::switching: return QStringLiteral("Switching from another clipboard app");
    case SettingsSection::privacy: return QStringLiteral("Privacy");
    case SettingsSection::safePaste: return QStringLiteral("Safe Paste: mask private details for AI apps");
    case SettingsSection::network: return QStringLiteral("Network");
    case SettingsSection::pasteGuard: return QStringLiteral("Paste Guard");
    case SettingsSection::selfCheck: return QStringLiteral("Self-check");
    case SettingsSection::neverRecord: return QStringLiteral("Never record copies from");
    case SettingsSection::pasting: return QStringLiteral("Pasting");
    // The caption shown when no known AI app is installed quotes this title word for word, so a
    // new wording here has to be carried over to safePasteSection.
    case SettingsSection::pasteRules: return QStringLiteral("Paste rules for apps");
    case SettingsSection::copyRules: return QStringLiteral("Copy rules");
    case SettingsSection::searchAndCopying: return QStringLiteral("Search and copying");
    case SettingsSection::aiActions: return QStringLiteral("On-device AI actions");
    case SettingsSection::customActions: return QStringLiteral("Your own AI actions");
    case SettingsSection::connector: return QStringLiteral("AI tools and terminal");
    case SettingsSection::updates: return QStringLiteral("Updates");
    case SettingsSection::help: return QStringLiteral("Help");
    case SettingsSection::data: return QStringLiteral("Your data");
    }
    return {};
}

// The list is built on the first call and then shared by reference. generalSection makes the menu
// labels from this same list, so adding a size here needs no second change there.
const QList<int>& historyLimits()
{
    static const QList<int> values{25, 50, 100, 200, 500, 1000};
    return values;
}

// Minutes, where 0 stands for asking each time the window opens. privacySection writes the four
// labels by hand in this order, so a value added, removed or moved here needs the same change
// there, or a label would stand for the wrong time.
const QList<int>& lockMinutes()
{
    static const QList<int> values{0, 1, 5, 15};
    return values;
}

// Days, where 0 turns the automatic deletion off. The labels in privacySection follow this order
// by hand: position 2 is 7 days and reads "After 7 days".
const QList<int>& retentionDays()
{
    static const QList<int> values{0, 1, 7, 30};
    return values;
}

// Hours, matched by position with the labels written out in safePasteSection. There is no 0 here,
// so the menu offers no way to turn the remembering off.
const QList<int>& safePasteHours()
{
    static const QList<int> values{1, 4, 12, 24};
    return values;
}

// Several subtitles depend on the current values, so the lines have to be built again after a
// setting changes and not only when the page opens.
QList<SettingsLine> generalSection(const AppSettings& s)
{
    QList<SettingsLine> rows;
    // An error from setting up the launch at login takes the place of the subtitle; without one
    // the subtitle is empty.
    rows.append(toggle(row(QStringLiteral("launchAtLogin"), QStringLiteral("system-shutdown"), QStringLiteral("gray"),
                           QStringLiteral("Launch at login"), s.loginError().value_or(QString())),
                       s, Setting::launchAtLogin));
    rows.append(recorder(row(QStringLiteral("shortcut.open"), QStringLiteral("input-keyboard"), QStringLiteral("blue"),
                             QStringLiteral("Open Larkspan"), QStringLiteral("Shortcut that shows your clipboard")),
                         s, ShortcutAction::open));

    QStringList locationTitles;
    // The titles come from the same list that is handed to the menu as its values, so title and
    // value share a position whatever the order of the locations is.
    for (OpenLocation l : allOpenLocations())
        locationTitles.append(title(l));
    rows.append(
        menu(row(QStringLiteral("openLocation"), QStringLiteral("find-location"), QStringLiteral("cyan"),
                 QStringLiteral("Open at"),
                 s.openLocation() == OpenLocation::cursor ? QStringLiteral("Or the pointer, if the app won't say")
                                                          : QStringLiteral("Always under the icon")),
             locationTitles, allOpenLocations(), s, Setting::openLocation));

    QStringList symbolNames, symbolLabels;
    // The names are the values of the setting and the labels are what the user reads. Both lists
    // grow in the same pass, which keeps them equally long and in step.
    for (const MenuBarIcon::Symbol& symbol : MenuBarIcon::symbols()) {
        symbolNames.append(symbol.name);
        symbolLabels.append(symbol.label);
    }
    rows.append(menu(row(QStringLiteral("menuBarSymbol"), QStringLiteral("view-app-grid"), QStringLiteral("indigo"),
                         QStringLiteral("Tray icon")),
                     symbolLabels, QList<QString>(symbolNames), s, Setting::menuBarSymbol));
    rows.append(
        toggle(row(QStringLiteral("showCountInMenuBar"), QStringLiteral("view-list-details"), QStringLiteral("gray"),
                   QStringLiteral("Show how many entries"), QStringLiteral("A number beside the tray icon")),
               s, Setting::showCountInMenuBar));
    // Once the icon is hidden it can't be clicked to get back to this switch, so the subtitle then
    // spells out the other ways in, with the shortcut as it is set at present.
    rows.append(toggle(row(QStringLiteral("hideMenuBarIcon"), QStringLiteral("view-hidden"), QStringLiteral("gray"),
                           QStringLiteral("Hide the tray icon"),
                           s.hideMenuBarIcon()
                               ? QStringLiteral("Open Larkspan with ") + s.shortcut(ShortcutAction::open).displayText()
                                     + QStringLiteral(", or open the app again from the file manager")
                               : QStringLiteral("Only the shortcut opens it")),
                       s, Setting::hideMenuBarIcon));
    rows.append(recorder(row(QStringLiteral("shortcut.screenshot"), QStringLiteral("edit-select-text"),
                             QStringLiteral("purple"), QStringLiteral("Screenshot to text"),
                             QStringLiteral("Drag over anything on screen to copy its text")),
                         s, ShortcutAction::screenshot));
    rows.append(recorder(row(QStringLiteral("shortcut.pasteStack"), QStringLiteral("view-list-text"),
                             QStringLiteral("orange"), QStringLiteral("Paste stack"),
                             QStringLiteral("Start it from the tray icon's right-click menu, copy several things "
                                            "or click entries in the window, then press the shortcut to paste them "
                                            "one at a time, in order")),
                         s, ShortcutAction::pasteStack));
    // The modifier's text with a plus sign, used twice in the title: if the text is "Ctrl", this
    // is "Ctrl+" and the title reads "Quick paste with Ctrl+1 to Ctrl+9".
    const QString m = displaySymbols(s.quickPasteModifier()) + u'+';
    rows.append(toggle(row(QStringLiteral("quickPasteKeys"), QStringLiteral("input-keyboard"), QStringLiteral("mint"),
                           QStringLiteral("Quick paste with ") + m + QStringLiteral("1 to ") + m + u'9',
                           QStringLiteral("Pastes the Nth item of the list in any app, no window needed")),
                       s, Setting::quickPasteKeys));
    // The choice of modifier is listed only while quick paste is on. Turning quick paste off
    // leaves the chosen modifier in the settings, and it shows again when the line comes back.
    if (s.quickPasteKeys()) {
        QStringList labels;
        for (QuickPasteModifier q : allQuickPasteModifiers())
            labels.append(label(q));
        rows.append(menu(row(QStringLiteral("quickPasteModifier"), QStringLiteral("preferences-desktop-keyboard"),
                             QStringLiteral("gray"), QStringLiteral("Quick paste keys"),
                             QStringLiteral("Hold these with a number")),
                         labels, allQuickPasteModifiers(), s, Setting::quickPasteModifier));
    }
    rows.append(toggle(row(QStringLiteral("showCommandHints"), QStringLiteral("help-hint"), QStringLiteral("gray"),
                           QStringLiteral("Suggestions in search"),
                           QStringLiteral("Typing a word like “stack” or “screenshot” shows how to use it")),
                       s, Setting::showCommandHints));
    rows.append(menu(row(QStringLiteral("historyLimit"), QStringLiteral("document-open-recent"), QStringLiteral("teal"),
                         QStringLiteral("History size")),
                     numbered(historyLimits(), QStringLiteral(" items")), historyLimits(), s, Setting::historyLimit));
    return joined(rows);
}

// No reason means that the model can be used: the line is green with an ok mark. A reason makes it
// orange with a warning mark and becomes the subtitle. The id is the caller's, so the line can be
// placed in more than one section.
SettingsLine aiAvailabilityLine(const QString& id, const std::optional<QString>& unavailableReason, bool checking)
{
    const bool ok = !unavailableReason;
    SettingsLine line =
        row(id, QStringLiteral("applications-science"), ok ? QStringLiteral("green") : QStringLiteral("orange"),
            QStringLiteral("The local AI model"), unavailableReason.value_or(QStringLiteral("AI actions are ready")));
    line.control = ok ? Control::okMark : Control::warningMark;
    // This has to come after the result is filled in, because it overrides the subtitle and the
    // mark: while a check runs, the earlier answer is not shown as if it still held. The tint is
    // left as the last known reason set it.
    if (checking) {
        line.subtitle = QStringLiteral("Checking…");
        line.control = Control::none;
        line.busy = true;
    }
    return line;
}

// Each line reports one fact in the same form, green with an ok mark or orange with a warning
// mark. The facts are read by the caller beforehand; nothing is probed here, so the lines are only
// as fresh as the facts passed in.
QList<SettingsLine> healthSection(const HealthFacts& f, bool aiChecking)
{
    // The one place that ties tint, mark and text to the same condition, so a line can't show a
    // green icon beside a warning. Where the text has more than two forms, the caller picks it
    // first and passes it as both okText and notOkText.
    const auto health = [](const QString& id, const QString& icon, const QString& title, bool ok, const QString& okText,
                           const QString& notOkText) {
        SettingsLine line =
            row(id, icon, ok ? QStringLiteral("green") : QStringLiteral("orange"), title, ok ? okText : notOkText);
        line.control = ok ? Control::okMark : Control::warningMark;
        return line;
    };
    QList<SettingsLine> rows;
    rows.append(health(QStringLiteral("health.keys"), QStringLiteral("input-keyboard"),
                       QStringLiteral("Pasting for you"), f.canSendKeys,
                       QStringLiteral("Pastes for you and expands snippets"),
                       QStringLiteral("The X server has no XTEST extension, so Larkspan can't paste for you or "
                                      "expand snippets")));
    rows.append(health(QStringLiteral("health.screen"), QStringLiteral("camera-photo"),
                       QStringLiteral("Screen capture"), f.canCaptureScreen,
                       QStringLiteral("Screenshot to text can see the screen"),
                       QStringLiteral("This session doesn't let programs read the screen, so screenshot to text "
                                      "can't work")));
    rows.append(aiAvailabilityLine(QStringLiteral("health.ai"), f.aiUnavailableReason, aiChecking));

    // Only asks and denied count as a problem. In notAskedYet nothing has been refused, so it gets
    // the ok mark along with allowed and unrestricted.
    const bool accessOk = f.clipboardAccess != ClipboardAccess::asks && f.clipboardAccess != ClipboardAccess::denied;
    QString accessText;
    // There is no default here, so a new kind of access must be given its own text; without a case
    // the line would have an empty subtitle. It would also count as ok, because accessOk names
    // only the two bad kinds.
    switch (f.clipboardAccess) {
    case ClipboardAccess::allowed:
    case ClipboardAccess::unrestricted: accessText = QStringLiteral("Larkspan can read what you copy"); break;
    case ClipboardAccess::notAskedYet: accessText = QStringLiteral("No restrictions so far"); break;
    case ClipboardAccess::asks:
        accessText = QStringLiteral("In your desktop's settings > Privacy & Security, set Larkspan to Always Allow so "
                                    "it isn't interrupted.");
        break;
    case ClipboardAccess::denied:
        accessText = QStringLiteral("In your desktop's settings > Privacy & Security, allow Larkspan to access the "
                                    "clipboard, then press Check again.");
        break;
    }
    rows.append(health(QStringLiteral("health.clipboard"), QStringLiteral("edit-paste"),
                       QStringLiteral("Clipboard access"), accessOk, accessText, accessText));

    QString encryptionText;
    // Demonstration mode outweighs the rest: with demo set and the key in the keyring, the line
    // still warns and says that files are not encrypted. A key file counts as encrypted and gets
    // the ok mark, and its text tells how far that protection goes. The tests below follow the
    // same order, demo first, so text and mark agree.
    bool encrypted = !f.demo && f.encryption != HealthFacts::Encryption::none;
    if (f.demo)
        encryptionText = QStringLiteral("Demonstration mode: files are not encrypted");
    else if (f.encryption == HealthFacts::Encryption::keyring)
        encryptionText = QStringLiteral("History, snippets and images are encrypted; the key is in your keyring");
    else if (f.encryption == HealthFacts::Encryption::keyFile)
        encryptionText = QStringLiteral("History, snippets and images are encrypted; no keyring answered, so the key "
                                        "is in a private key file, protected only by file permissions");
    else
        encryptionText = f.noEncryptionReason.isEmpty()
                             ? QStringLiteral("No keyring answered: this run's files are not encrypted")
                             : QStringLiteral("This run's files are not encrypted: ") + f.noEncryptionReason;
    rows.append(health(QStringLiteral("health.encryption"), QStringLiteral("security-high"),
                       QStringLiteral("Encryption"), encrypted, encryptionText, encryptionText));

    rows.append(health(QStringLiteral("health.tray"), QStringLiteral("view-app-grid"), QStringLiteral("Tray icon"),
                       f.trayHost, QStringLiteral("The Larkspan icon shows in your panel"),
                       QStringLiteral("Your desktop shows no tray, so open Larkspan with its shortcut")));
    // Shown only while another program holds the application's name: while Larkspan holds it there
    // is nothing to tell.
    if (f.nameHeldBy) {
        // The text names the present holder of the name. The line is built only for the bad case,
        // which is why ok is a constant false below and the same text fills both places.
        const QString held = QStringLiteral("Another program holds it: ") + *f.nameHeldBy
                             + QStringLiteral(". Automations and a second start reach that program instead of "
                                              "Larkspan until it lets go; then Larkspan takes the name back.");
        rows.append(health(QStringLiteral("health.busName"), QStringLiteral("application-x-executable"),
                           QStringLiteral("Name on the session bus"), false, held, held));
    }

    rows.append(buttonsLine(
        QStringLiteral("health.actions"),
        {{QStringLiteral("checkAgain"), QStringLiteral("Check again"), SettingsAction::checkAgain},
         {QStringLiteral("replayTutorial"), QStringLiteral("Replay the tutorial"), SettingsAction::replayTutorial}}));
    return joined(rows);
}

// The outcome of the last import replaces the explanation under the title. With no message the
// explanation comes back, including the name of the file to look for.
QList<SettingsLine> switchingSection(const std::optional<QString>& importMessage)
{
    return {button(row(QStringLiteral("importMaccy"), QStringLiteral("document-import"), QStringLiteral("indigo"),
                       QStringLiteral("Import from another clipboard app"),
                       importMessage.value_or(QStringLiteral(
                           "Choose the other app's history file (named Storage.sqlite). Text only; keys and "
                           "passwords are skipped. The other app is not changed."))),
                   QStringLiteral("Choose file…"), SettingsAction::importFromOtherApp)};
}

// The state of the lock runs through the upper half of this section: it decides whether the
// password field, the menu for asking again and the caption about desktop search are there, and
// whether the search switch can be used. Dividers are added by hand before each optional line,
// inside its condition, so that a missing line leaves no double divider.
QList<SettingsLine> privacySection(const AppSettings& s, const std::optional<QString>& lockMessage, bool askingPassword,
                                   bool checking)
{
    QList<SettingsLine> lines;
    // Not a plain setting: the lock turns on only once the login password passed.
    SettingsLine lock =
        acting(toggle(row(QStringLiteral("requireUnlock"), QStringLiteral("dialog-password"), QStringLiteral("blue"),
                          QStringLiteral("Require your password"),
                          lockMessage.value_or(QStringLiteral("Asked when you open the clipboard window"))),
                      s.requireUnlock() || askingPassword),
               SettingsAction::lock);
    // Its message says why the lock stayed off.
    lock.alert = lockMessage.has_value();
    lines.append(lock);
    // The field goes as soon as the lock is on, even if askingPassword is still true at that
    // moment.
    if (askingPassword && !s.requireUnlock()) {
        SettingsLine password = row(QStringLiteral("lockPassword"), QStringLiteral("dialog-password"),
                                    QStringLiteral("blue"), QStringLiteral("Your login password"),
                                    checking ? QStringLiteral("Checking your password…")
                                             : QStringLiteral("Press Return to turn the lock on"));
        password.control = SettingsLine::Control::password;
        // While a password is being checked the field is disabled and marked busy, so another one
        // can't be entered before the answer to the first is known.
        password.enabled = !checking;
        password.busy = checking;
        lines.append(SettingsLine::divider());
        lines.append(password);
    }
    // The time is offered only when there is a lock to apply it to. Labels and lockMinutes() match
    // by position: choosing "After 5 minutes", position 2, stands for the value 5.
    if (s.requireUnlock()) {
        lines.append(SettingsLine::divider());
        lines.append(
            menu(row(QStringLiteral("lockAfterMinutes"), QStringLiteral("chronometer"), QStringLiteral("gray"),
                     QStringLiteral("Ask again"),
                     s.lockAfterMinutes() == 0 ? QStringLiteral("Every time the window opens. Other apps and "
                                                                "automations can't read your history")
                                               : QStringLiteral("After the window has been closed for this long")),
                 {QStringLiteral("Every time"), QStringLiteral("After 1 minute"), QStringLiteral("After 5 minutes"),
                  QStringLiteral("After 15 minutes")},
                 lockMinutes(), s, Setting::lockAfterMinutes));
    }
    lines.append(SettingsLine::divider());
    // With the lock on, the switch is disabled and the subtitle says why. The stored setting is
    // not touched, so the earlier choice holds again once the lock is turned off.
    lines.append(toggle(
        row(QStringLiteral("spotlightEnabled"), QStringLiteral("system-search"), QStringLiteral("gray"),
            QStringLiteral("Snippets and pins in desktop search"),
            s.requireUnlock() ? QStringLiteral("Off while your password is required, so nothing shows while Larkspan "
                                               "is locked")
                              : QStringLiteral("Find them from GNOME Shell or KRunner search; choosing one copies it. "
                                               "Never the rest of your history, never secrets")),
        s, Setting::spotlightEnabled, !s.requireUnlock()));
    // Both conditions are needed: the setting can still be on while the lock keeps the search
    // switched off, and the caption's "While this is on" would then be untrue.
    if (s.spotlightEnabled() && !s.requireUnlock())
        lines.append(SettingsLine::caption(
            QStringLiteral("spotlightCaption"),
            QStringLiteral("While this is on, the desktop search asks Larkspan for them over the session bus, and any "
                           "program you run can ask it the same way. Turning this off stops the answers.")));
    lines.append(SettingsLine::divider());
    // The order of this list must be that of the labels below: expire is "Hide, then delete", skip
    // is "Don't record" and keep is "Hide, keep". Changing one order without the other would store
    // a different treatment of secrets from the one chosen.
    const QList<SensitiveMode> modes{SensitiveMode::expire, SensitiveMode::skip, SensitiveMode::keep};
    lines.append(
        menu(row(QStringLiteral("sensitiveMode"), QStringLiteral("security-medium"), QStringLiteral("green"),
                 QStringLiteral("Sensitive data"),
                 s.sensitiveMode() == SensitiveMode::expire ? QStringLiteral("Secrets are deleted after 2 minutes")
                                                            : QStringLiteral("Keys, tokens, passwords, cards")),
             {QStringLiteral("Hide, then delete"), QStringLiteral("Don't record"), QStringLiteral("Hide, keep")}, modes,
             s, Setting::sensitiveMode));
    lines.append(SettingsLine::divider());
    // The subtitle speaks of removal only when a limit is set; at 0, "Never", it just says that
    // pinned entries are kept.
    lines.append(menu(row(QStringLiteral("retentionDays"), QStringLiteral("x-office-calendar"), QStringLiteral("red"),
                          QStringLiteral("Auto-delete history"),
                          s.retentionDays() == 0 ? QStringLiteral("Pinned entries are always kept")
                                                 : QStringLiteral("Older entries are removed; pinned ones stay")),
                      {QStringLiteral("Never"), QStringLiteral("After 1 day"), QStringLiteral("After 7 days"),
                       QStringLiteral("After 30 days")},
                      retentionDays(), s, Setting::retentionDays));
    lines.append(SettingsLine::divider());
    // X11 has no way to keep a window out of a screen recording or share.
    lines.append(toggle(row(QStringLiteral("hideFromScreenShare"), QStringLiteral("video-display"),
                            QStringLiteral("indigo"), QStringLiteral("Hide from screen sharing"),
                            QStringLiteral("Unavailable: on X11 every program may record every window, so the "
                                           "clipboard window can't be kept out of recordings and shares")),
                        false, false));
    lines.append(SettingsLine::divider());
    lines.append(toggle(row(QStringLiteral("clearSecretsAfterPaste"), QStringLiteral("edit-clear"),
                            QStringLiteral("orange"), QStringLiteral("Clear after pasting a secret"),
                            QStringLiteral("At once if pasted for you, 15 seconds if copied")),
                        s, Setting::clearSecretsAfterPaste));
    return lines;
}

// Only apps the caller found installed get a switch. The other lines are there in any case, apart
// from the caption that stands in for an empty list of apps.
QList<SettingsLine> safePasteSection(const AppSettings& s, const PrivacyFacts& f)
{
    QList<SettingsLine> lines;
    lines.append(SettingsLine::caption(
        QStringLiteral("safePasteCaption"),
        QStringLiteral("When you paste into one of these apps, emails, phone numbers, card numbers, keys and similar "
                       "details are swapped for placeholders like [EMAIL_1]. Copy the answer back and use “Restore” "
                       "on it to put the real details back. Larkspan only recognises what it has patterns for (not "
                       "names or addresses), so look before you send. Pictures are checked too: text in a screenshot "
                       "is read on this computer and covered with solid boxes before it is pasted. Hold Alt while "
                       "pressing Return to paste masked in any app, including a browser.")));
    lines.append(SettingsLine::divider());
    lines.append(toggle(row(QStringLiteral("restoreAutomatically"), QStringLiteral("edit-undo"), QStringLiteral("gray"),
                            QStringLiteral("Restore automatically"),
                            QStringLiteral("When you copy text with placeholders, put the real details back at once")),
                        s, Setting::restoreAutomatically));
    lines.append(SettingsLine::divider());
    if (f.installedAIApps.isEmpty()) {
        lines.append(SettingsLine::caption(
            QStringLiteral("noAIApps"), QStringLiteral("None of the AI apps Larkspan knows by name are installed. "
                                                       "You can still use “Paste rules for apps” to pick any app.")));
        lines.append(SettingsLine::divider());
    }
    // The rules are held in a local map for the whole loop, since constFind and constEnd must
    // refer to the same map for their comparison to mean anything.
    const QMap<QString, AppPasteRule> rules = s.appRules();
    for (const PrivacyFacts::App& app : f.installedAIApps) {
        const auto rule = rules.constFind(app.id);
        // The switch is on only if the app has a rule and that rule is the masking one; an app
        // with some other paste rule shows as off. The prefix keeps the line's id apart from ids
        // of other kinds, while the action gets the bare app id: for "chat" the line is
        // "safePaste:chat" and the subject "chat".
        lines.append(acting(toggle(row(QStringLiteral("safePaste:") + app.id, QStringLiteral("applications-science"),
                                       QStringLiteral("purple"), app.name,
                                       QStringLiteral("Mask private details when pasting into ") + app.name),
                                   rule != rules.constEnd() && rule->isSafePaste()),
                            SettingsAction::safePaste, app.id));
        lines.append(SettingsLine::divider());
    }
    lines.append(toggle(row(QStringLiteral("maskNames"), QStringLiteral("user-identity"), QStringLiteral("pink"),
                            QStringLiteral("Also mask names (best effort)"),
                            QStringLiteral("Uses on-device language tools. It misses some names and can mask an "
                                           "ordinary word that is also a name, so look before you send. Skipped for "
                                           "very long text.")),
                        s, Setting::maskNames));
    lines.append(SettingsLine::divider());
    lines.append(menu(
        row(QStringLiteral("safePasteHours"), QStringLiteral("chronometer"), QStringLiteral("orange"),
            QStringLiteral("Remember placeholders for"),
            QStringLiteral("Forgotten sooner if the computer sleeps or locks, or the lock closes")),
        {QStringLiteral("1 hour"), QStringLiteral("4 hours"), QStringLiteral("12 hours"), QStringLiteral("24 hours")},
        safePasteHours(), s, Setting::safePasteHours));
    lines.append(SettingsLine::divider());
    // With nothing remembered the line stays, reading "0 remembered, in memory only", and its
    // button is disabled.
    lines.append(button(row(QStringLiteral("forgetMasked"), QStringLiteral("edit-clear-all"), QStringLiteral("red"),
                            QStringLiteral("Forget masked details now"),
                            QString::number(f.maskedCount) + QStringLiteral(" remembered, in memory only")),
                        QStringLiteral("Forget"), SettingsAction::forgetMasked, f.maskedCount > 0));
    return lines;
}

// Both lines are plain switches bound to a setting, and they work independently: one concerns
// pasting, the other what is taken in when copying.
QList<SettingsLine> pasteGuardSection(const AppSettings& s)
{
    return joined(
        {toggle(row(QStringLiteral("pasteGuard"), QStringLiteral("dialog-warning"), QStringLiteral("red"),
                    QStringLiteral("Warn before risky pastes"),
                    QStringLiteral("Commands that download and run something, or hidden characters, going into "
                                   "Terminal or an AI app")),
                s, Setting::pasteGuard),
         toggle(row(QStringLiteral("stripInvisibleOnCopy"), QStringLiteral("view-hidden"), QStringLiteral("gray"),
                    QStringLiteral("Remove hidden characters when copying"),
                    QStringLiteral("Zero-width spaces and similar, which web pages can use to hide text")),
                s, Setting::stripInvisibleOnCopy)});
}

// The settings map ids to names, and the lines are made per name. The two buttons at the end are
// there even when the list is empty, so an app can be added or the defaults brought back from that
// state.
QList<SettingsLine> neverRecordSection(const AppSettings& s)
{
    QList<SettingsLine> lines;
    const QMap<QString, QString> apps = s.ignoredApps();
    if (apps.isEmpty())
        lines.append(SettingsLine::caption(QStringLiteral("noIgnoredApps"),
                                           QStringLiteral("No apps. Right-click an entry to add its app.")));
    // One program is often kept under two keys (its desktop-entry id and its window class), which
    // both match copies: it shows once, and removing it removes both.
    QMap<QString, QStringList> byName; // name -> ids, in the order of the ids
    // Turns the map round. With "notes" and "org.notes" both named "Notes", the result is one
    // entry, "Notes", holding both ids. A name enters the map only together with an id, so no list
    // of ids is empty and first() below is valid.
    for (auto it = apps.constBegin(); it != apps.constEnd(); ++it)
        byName[it.value()].append(it.key());
    // A plain comparison of characters: capitals come before small letters.
    for (auto it = byName.constBegin(); it != byName.constEnd(); ++it) {
        const QString& name = it.key();
        const QStringList& ids = it.value();
        // The subject carries all ids of the name, separated by line breaks, so whoever handles
        // the action has to split it again. For "notes" and "org.notes" the line's id is
        // "ignored:notes" and the subject holds both. The first id is stable as long as the set of
        // ids is, because the map is sorted.
        SettingsLine line = acting(row(QStringLiteral("ignored:") + ids.first(),
                                       QStringLiteral("application-x-executable"), QStringLiteral("gray"), name),
                                   SettingsAction::ignoredApp, ids.join(QLatin1Char('\n')));
        line.control = Control::removeButton;
        // The button's text includes the app's name, so the buttons of several lines can be told
        // apart by their text alone.
        line.buttonText = QStringLiteral("Remove ") + name;
        lines.append(line);
        lines.append(SettingsLine::divider());
    }
    lines.append(buttonsLine(
        QStringLiteral("ignored.actions"),
        {{QStringLiteral("addIgnoredApp"), QStringLiteral("Add app…"), SettingsAction::addIgnoredApp},
         {QStringLiteral("resetIgnoredApps"), QStringLiteral("Reset to defaults"), SettingsAction::resetIgnoredApps}}));
    return lines;
}

// Works on copies of the stored values and writes them back through the setters; a change to the
// local map alone would have no effect. The name is used only when turning masking on.
void setSafePaste(AppSettings& settings, bool on, const QString& id, const QString& name)
{
    QMap<QString, AppPasteRule> rules = settings.appRules();
    if (on) {
        // insert replaces a rule already kept under this id, so an app that had a different paste
        // rule loses it when masking is turned on.
        rules.insert(id, AppPasteRule{name, AppPasteRule::maskPrivateTransform()});
        settings.setAppRules(rules);
        QStringList declined = settings.safePasteDeclined();
        // Turning masking on takes back an earlier refusal for this app. removeAll returns how
        // many were removed, so the list is written only if the id was in it.
        if (declined.removeAll(id) > 0)
            settings.setSafePasteDeclined(declined);
    } else {
        const auto it = rules.constFind(id);
        // Turning masking off removes only a masking rule. If the app has another kind of rule by
        // now, or none, nothing is written and that rule survives.
        if (it != rules.constEnd() && it->isSafePaste()) {
            rules.remove(id);
            settings.setAppRules(rules);
        }
    }
}

} // namespace SettingsPages

// data() hands kind and control to the view as plain numbers, and the model has its own constants
// for some of them. These checks stop the build when an enum value is moved or inserted so that
// the two no longer agree.
static_assert(int(SettingsLine::Kind::buttons) == SettingsLinesModel::ButtonsLine);
static_assert(int(SettingsLine::Control::removeButton) == SettingsLinesModel::RemoveControl);
static_assert(int(SettingsLine::Control::password) == SettingsLinesModel::PasswordControl);
static_assert(int(SettingsLine::Control::scopeMenu) == SettingsLinesModel::ScopeMenuControl);

// The title is looked up once, here, from the section; setLines replaces the lines and leaves
// title and footnote as they are.
SettingsLinesModel::SettingsLinesModel(SettingsSection section, QString footnote, QObject* parent)
    : QAbstractListModel(parent), m_section(section), m_title(SettingsPages::sectionTitle(section)),
      m_footnote(std::move(footnote))
{ }

// Before each pass the rows ahead of i already equal the new lines ahead of i, and each pass
// extends that by one row. A reset of the whole model would be simpler, but views would then drop
// their delegates and with them things like focus or half-typed text.
void SettingsLinesModel::setLines(const QList<SettingsLine>& lines)
{
    // Walk both lists: a line whose id is not in the new list goes, a new id comes in at its
    // place, and a line that stays is updated in place.
    int i = 0;
    for (const SettingsLine& line : lines) {
        const auto sameLine = [&](const SettingsLine& old) { return old.kind == line.kind && old.id == line.id; };
        if (i < m_lines.size() && !sameLine(m_lines[i])) {
            // The search starts at i because the rows before it are settled. The row at i is known
            // to differ, so a match lies at least one row further on and the range removed below
            // is not empty.
            const auto found = std::find_if(m_lines.begin() + i, m_lines.end(), sameLine);
            const qsizetype stale = found - (m_lines.begin() + i);
            // Old lines A, divider, B, divider, C and new lines A, divider, C: at i = 2 the search
            // finds C two rows on, so rows 2 to 3 are removed and C is kept. A divider is not
            // looked for in this way, because the next one may lie behind lines that are still
            // wanted, and reaching it would delete them; a new divider is inserted instead.
            if (found != m_lines.end() && !line.id.isEmpty()) {
                beginRemoveRows({}, i, int(i + stale - 1));
                m_lines.remove(i, stale);
                endRemoveRows();
            } else {
                // Qt requires the begin call before the list changes and the end call after it,
                // with row numbers that fit the change exactly; otherwise attached views and
                // proxies lose track of the rows.
                beginInsertRows({}, i, i);
                m_lines.insert(i, line);
                endInsertRows();
            }
        } else if (i >= m_lines.size()) {
            beginInsertRows({}, i, i);
            m_lines.append(line);
            endInsertRows();
        }
        // A line just inserted equals its source and is skipped here, so dataChanged goes out only
        // for a kept row whose content differs, for instance a switch that was flipped.
        if (!(m_lines[i] == line)) {
            m_lines[i] = line;
            Q_EMIT dataChanged(index(i), index(i));
        }
        ++i;
    }
    // The new list is used up, so whatever is left from i on is stale. With an empty new list i is
    // 0 and all rows go.
    if (i < m_lines.size()) {
        beginRemoveRows({}, i, int(m_lines.size() - 1));
        m_lines.resize(i);
        endRemoveRows();
    }
}

// A valid parent means a question about the children of a row, and a flat list has none.
int SettingsLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant SettingsLinesModel::data(const QModelIndex& index, int role) const
{
    // Answers an invalid index or a row past the end with an empty value instead of reading
    // outside the list.
    if (!index.isValid() || index.row() >= m_lines.size())
        return {};
    const SettingsLine& l = m_lines[index.row()];
    switch (role) {
    // The enum goes out as a number, as does the control below, to be compared with the constants
    // checked above.
    case KindRole: return int(l.kind);
    case IdRole: return l.id;
    case IconRole: return l.icon;
    case TintRole: return l.tint;
    case TitleRole:
    case Qt::DisplayRole: return l.title;
    case SubtitleRole: return l.subtitle;
    case ControlRole: return int(l.control);
    case CheckedRole: return l.checked;
    case EnabledRole: return l.enabled;
    case BusyRole: return l.busy;
    case ChoicesRole: return l.choices;
    case CurrentIndexRole: return l.currentIndex;
    case ButtonTextRole: return l.buttonText;
    case ButtonIdsRole: return l.buttonIds;
    case ButtonTextsRole: return l.buttonTexts;
    case ButtonNamesRole: return l.buttonNames;
    case AlertRole: return l.alert;
    default: return {};
    }
}

// These names are the interface to the QML delegates, which refer to them as text, so a renamed
// role shows up only at run time. The id goes out as "lineId" because id is a reserved word in
// QML, and "controlEnabled" doesn't collide with an item's own enabled property. A role needs an
// entry both here and in data().
QHash<int, QByteArray> SettingsLinesModel::roleNames() const
{
    return {
        {KindRole, "kind"},
        {IdRole, "lineId"},
        {IconRole, "icon"},
        {TintRole, "tint"},
        {TitleRole, "title"},
        {SubtitleRole, "subtitle"},
        {ControlRole, "control"},
        {CheckedRole, "checked"},
        {EnabledRole, "controlEnabled"},
        {BusyRole, "busy"},
        {ChoicesRole, "choices"},
        {CurrentIndexRole, "currentIndex"},
        {ButtonTextRole, "buttonText"},
        {ButtonIdsRole, "buttonIds"},
        {ButtonTextsRole, "buttonTexts"},
        {ButtonNamesRole, "buttonNames"},
        {AlertRole, "subtitleAlert"},
    };
}

} // namespace larkspan
