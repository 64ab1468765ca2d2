#pragma once

#include "store/ClipboardAccess.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

class AppSettings;

// One line of a settings section: a row (icon tile, title, optional subtitle, trailing control), a
// hairline divider, a caption paragraph, or a row of buttons. `id` names the line for the actions
// (and, for a buttons line, each button has its own id).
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
    QStringList choices;                // menu items
    int currentIndex = -1;              // menu: the chosen item, -1 when the value is not a choice
    QString buttonText;                 // button; recorder: the shortcut as shown
    QStringList buttonIds, buttonTexts; // buttons line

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

QList<SettingsLine> generalSection(const AppSettings& settings);
QList<SettingsLine> healthSection(const HealthFacts& facts);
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
QList<SettingsLine> aiActionsSection(const AppSettings& settings);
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

    explicit SettingsLinesModel(QString title, QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString heading() const { return m_title.toUpper(); }
    const QList<SettingsLine>& lines() const { return m_lines; }
    void setLines(const QList<SettingsLine>& lines);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QString m_title;
    QList<SettingsLine> m_lines;
};

} // namespace larkspan
