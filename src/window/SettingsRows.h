#pragma once

#include "settings/AppSettings.h"
#include "store/ClipboardAccess.h"
#include "window/WindowTypes.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace larkspan {

// The sections of the settings pages, each a list of lines under its heading.
enum class SettingsSection {
    general,
    health,
    switching,
    privacy,
    safePaste,
    network,
    pasteGuard,
    selfCheck,
    neverRecord,
    pasting,
    pasteRules,
    copyRules,
    searchAndCopying,
    aiActions,
    customActions,
    connector,
    updates,
    help,
    data,
};

// What the controls of a line act on when the line shows no plain setting. Some name a thing of a
// list (its `subject` says which), and the control used says what happens to it: its switch, its
// menu, its remove, edit or delete button. The others are buttons that do one thing each.
enum class SettingsAction {
    none,
    lock,            // the password lock: its switch turns on only once the login password passed
    safePaste,       // Safe Paste for one AI application (switch; subject: its identity)
    builtInAIAction, // a built-in AI action (switch; subject: its title)
    copyRule,        // a copy rule (switch, edit, delete; subject: its id)
    customAction,    // an own AI action (edit, delete; subject: its id)
    appRule,         // an application's paste rule (menu: its transform; remove; subject: the identity)
    ignoredApp,      // an application never recorded (remove; subject: its identity)
    grant,           // a tool's approval (menu: what it sees; remove; subject: the grant's id)
    grantAsks,       // a tool is asked about each read (switch; subject: the grant's id)
    automaticChecks, // the update checker's own switch
    checkAgain,
    replayTutorial,
    importFromOtherApp,
    forgetMasked,
    addIgnoredApp,
    resetIgnoredApps,
    addAppRule,
    openVerifyGuide,
    addCopyRule,
    addCustomAction,
    copySetup,
    copyCommandPath,
    clearActivity,
    checkNow,
    openNotices,
    openWhatsNew,
    reportByEmail,
    copyReport,
    exportBackup,
    importBackup,
    clearHistory,
    cancelClear,
    confirmClear,
};

// One line of a settings section: a row (icon tile, title, optional subtitle, trailing control), a
// hairline divider, a caption paragraph, or a row of buttons. `id` names the line for the views and
// the controls (and, for a buttons line, each button has its own id). A line shows either a plain
// setting (`setting`), whose switch or menu reads and writes it through the settings' path by name,
// or something its `action` names.
struct SettingsLine {
    enum class Kind {
        row,
        divider,
        caption,
        buttons,
        editor, // an editor open in the section (its id names which)
    };
    enum class Control {
        none,
        toggle,
        menu,
        button,
        recorder,
        okMark,
        warningMark,
        removeButton,
        password,
        // A menu and a remove button; a switch with edit and delete buttons; edit and delete
        // buttons. `buttonTexts` holds the buttons' accessible names.
        menuRemove,
        toggleEditDelete,
        editDelete,
        // Buttons side by side (buttonIds, buttonTexts; `choices` their hover texts, `currentIndex`
        // the default one, `checked`: the last one destroys).
        buttons,
        // A menu (choices, currentIndex) and a remove button (buttonText names it), side by side.
        scopeMenu,
    };

    Kind kind = Kind::row;
    QString id;
    QString icon;     // freedesktop icon name of the tile
    QString tint;     // the tile's colour: gray, blue, cyan, indigo, purple, orange, mint, teal, green, red, pink
    QString title;    // row title, or the caption's text
    QString subtitle; // empty: none
    Control control = Control::none;
    bool checked = false;               // toggle; a button: it destroys
    bool enabled = true;                // the control can be used
    bool busy = false;                  // the row waits for an answer (the control is off meanwhile)
    QStringList choices;                // menu items
    int currentIndex = -1;              // menu: the chosen item, -1 when the value is not a choice
    QString buttonText;                 // button; recorder: the shortcut as shown
    QStringList buttonIds, buttonTexts; // buttons line
    std::optional<Setting> setting;     // the plain setting the switch or menu shows
    QVariantList values;                // menu of a setting: the value each item stores
    SettingsAction action = SettingsAction::none;
    QString subject;                     // what the action acts on
    QList<SettingsAction> buttonActions; // buttons: each button's action, as buttonIds
    // What a screen reader calls the line's buttons (button, buttons), in order, where their texts
    // alone do not say what they act on ("Open" beside "What's new"); empty: their texts.
    QStringList buttonNames;
    // The subtitle says something was refused: a screen reader says it at once.
    bool alert = false;

    bool operator==(const SettingsLine&) const = default;

    static SettingsLine divider();
    static SettingsLine caption(const QString& id, const QString& text);
};

// What the health check reads of this machine each time it is built. Every field is a real test
// on this desktop: there are no permissions to grant on X11, so each row says what works.
struct HealthFacts {
    bool canSendKeys = false;      // the X server has XTEST: pasting for you and snippet expansion
    bool canCaptureScreen = false; // the root window gives its pixels: screenshot to text
    bool trayHost = false;         // a tray shows the status icon
    std::optional<QString> aiUnavailableReason;
    ClipboardAccess clipboardAccess = ClipboardAccess::unrestricted;
    enum class Encryption { keyring, keyFile, none } encryption = Encryption::none;
    QString noEncryptionReason; // why this run has no encryption (with Encryption::none)
    bool demo = false;
    // Another program that holds the application's name on the session bus (its executable and
    // process); none while the name is Larkspan's.
    std::optional<QString> nameHeldBy;
};

// What the welcome's step about the helpers reads: the health check's first facts, without the
// tray (whose test waits for the session bus).
struct HelperFacts {
    bool canSendKeys = false;
    bool canCaptureScreen = false;
    std::optional<QString> aiUnavailableReason;
};

// What the Privacy page reads besides the settings.
struct PrivacyFacts {
    struct App {
        QString id; // the application's identity (the key of the paste rules)
        QString name;
    };
    QList<App> installedAIApps; // the known AI applications installed here, in table order
    int maskedCount = 0;        // details Safe Paste remembers now
    std::optional<QString> lockMessage;
};

// What the Pasting page reads besides the settings.
struct PastingFacts {
    bool canSendKeys = false; // pasting for you and snippet expansion can work (XTEST)
    bool meaningAvailable = false;
    bool meaningWorking = false;
    int indexed = 0;
    int eligible = 0;
};

// What the Network section reads of the update checker.
struct NetworkFacts {
    bool updatesAvailable = false;
    bool automaticChecks = false;
    std::optional<QDateTime> lastChecked;
    QString host; // the update server's host name
};

// The rows of the settings pages, worked out from the settings and what the machine says. Pure:
// the screen calls them again after every change.
namespace SettingsPages {

// The page's sections, in their order.
QList<SettingsSection> sections(WindowTypes::SettingsPage page);
// A section's heading as written (the view shows it in capitals).
QString sectionTitle(SettingsSection section);

QList<SettingsLine> generalSection(const AppSettings& settings);
// Whether the local model answers: ready, or why not; busy while a check asked for is under way.
SettingsLine aiAvailabilityLine(const QString& id, const std::optional<QString>& unavailableReason, bool checking);
// `aiChecking`: "Check again" waits for the model's answer; its row shows that it does.
QList<SettingsLine> healthSection(const HealthFacts& facts, bool aiChecking = false);
QList<SettingsLine> switchingSection(const std::optional<QString>& importMessage);

// `askingPassword`: the lock waits for the login password that turns it on (a password row
// under its switch; `checking` while the check runs).
QList<SettingsLine> privacySection(const AppSettings& settings, const std::optional<QString>& lockMessage,
                                   bool askingPassword = false, bool checking = false);
QList<SettingsLine> safePasteSection(const AppSettings& settings, const PrivacyFacts& facts);
QList<SettingsLine> pasteGuardSection(const AppSettings& settings);
QList<SettingsLine> neverRecordSection(const AppSettings& settings);

QList<SettingsLine> pastingSection(const AppSettings& settings, const PastingFacts& facts);
QList<SettingsLine> pasteRulesSection(const AppSettings& settings);
// `editing`: the rule editor is open (it stands in place of the "Add rule…" button).
QList<SettingsLine> copyRulesSection(const AppSettings& settings, bool editing);
QList<SettingsLine> searchAndCopyingSection(const AppSettings& settings, const PastingFacts& facts);
QString meaningSubtitle(bool meaningSearch, const PastingFacts& facts);
QList<SettingsLine> networkSection(const NetworkFacts& facts, const QDateTime& now);
// First, whether the local model answers (`aiUnavailableReason`: why not), as the health check
// says it; `aiChecking`: a check asked for is under way.
QList<SettingsLine> aiActionsSection(const AppSettings& settings, const std::optional<QString>& aiUnavailableReason,
                                     bool aiChecking = false);
// `editing`: the action editor is open, in place of the list.
QList<SettingsLine> customActionsSection(const AppSettings& settings, bool editing);
// The transform titles a paste rule offers, in menu order.
QStringList pasteTransformTitles();

// Choices of the menus, in their order: the values stored and the texts shown.
const QList<int>& historyLimits();
const QList<int>& lockMinutes();
const QList<int>& retentionDays();
const QList<int>& safePasteHours();

// Turns Safe Paste on or off for one application: on stores the masking rule (replacing any other
// rule) and forgets a declined offer; off removes the rule only when it is the masking rule.
void setSafePaste(AppSettings& settings, bool on, const QString& id, const QString& name);

} // namespace SettingsPages

// A section's lines for QML. Setting new lines keeps the rows that stay (same id, same place), so
// a control keeps its focus while the row around it is redrawn.
class SettingsLinesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    // The title as the section's heading shows it: in capitals.
    Q_PROPERTY(QString heading READ heading CONSTANT)
    // A line under the section's box (empty: none).
    Q_PROPERTY(QString footnote READ footnote CONSTANT)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        IdRole,
        IconRole,
        TintRole,
        TitleRole,
        SubtitleRole,
        ControlRole,
        CheckedRole,
        EnabledRole,
        ChoicesRole,
        CurrentIndexRole,
        ButtonTextRole,
        ButtonIdsRole,
        ButtonTextsRole,
        BusyRole,
        ButtonNamesRole,
        AlertRole,
    };
    Q_ENUM(Role)
    // The kinds and controls of SettingsLine, by the names QML reads.
    enum LineKind { RowLine, DividerLine, CaptionLine, ButtonsLine, EditorLine };
    Q_ENUM(LineKind)
    enum LineControl {
        NoControl,
        ToggleControl,
        MenuControl,
        ButtonControl,
        RecorderControl,
        OkMark,
        WarningMark,
        RemoveControl,
        PasswordControl,
        MenuRemoveControl,
        ToggleEditDeleteControl,
        EditDeleteControl,
        ButtonsControl,
        ScopeMenuControl,
    };
    Q_ENUM(LineControl)

    explicit SettingsLinesModel(SettingsSection section, QString footnote = {}, QObject* parent = nullptr);

    SettingsSection section() const { return m_section; }
    QString title() const { return m_title; }
    QString heading() const { return m_title.toUpper(); }
    QString footnote() const { return m_footnote; }
    const QList<SettingsLine>& lines() const { return m_lines; }
    void setLines(const QList<SettingsLine>& lines);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    SettingsSection m_section;
    QString m_title;
    QString m_footnote;
    QList<SettingsLine> m_lines;
};

} // namespace larkspan
