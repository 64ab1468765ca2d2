#pragma once

#include "window/AppPicker.h"
#include "window/PasswordTyping.h"
#include "window/SettingsEditors.h"
#include "window/SettingsMoreSections.h"
#include "window/SettingsRows.h"
#include "window/SettingsServices.h"
#include "window/ShortcutRecorder.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class WindowRoute;

// The settings screen shown inside the popover in place of its list: the page picker, the
// sections of the chosen page (each a model of lines) and every action of their controls. A plain
// setting's switch or menu writes through the settings' path by name; every other control acts by
// its line's action. The screen's messages start afresh at each opening. Main thread only.
class SettingsScreen : public QObject {
    Q_OBJECT
    // What the screen works with (QML hands over the one the program made).
    Q_PROPERTY(larkspan::SettingsServices* services READ services WRITE setServices NOTIFY servicesChanged REQUIRED)
    // The window's route, whose settings flag and page show this screen (set once, by the popover).
    Q_PROPERTY(larkspan::WindowRoute* route READ route WRITE setRoute NOTIFY routeChanged)
    Q_PROPERTY(larkspan::WindowTypes::SettingsPage page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QStringList pageTitles READ pageTitles CONSTANT)
    Q_PROPERTY(QList<QObject*> sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY servicesChanged)
    Q_PROPERTY(int pageAreaHeight READ pageAreaHeight CONSTANT)
    Q_PROPERTY(int pageAreaMinimumHeight READ pageAreaMinimumHeight CONSTANT)
    // The editors open in the Pasting and AI & tools pages (null while closed) and the
    // application picker of "Add app…".
    Q_PROPERTY(larkspan::RuleEditor* ruleEditor READ ruleEditor NOTIFY editorsChanged)
    Q_PROPERTY(larkspan::ActionEditor* actionEditor READ actionEditor NOTIFY editorsChanged)
    Q_PROPERTY(larkspan::AppPickerModel* appPicker READ appPicker CONSTANT)
    Q_PROPERTY(bool pickingApp READ pickingApp NOTIFY pickingAppChanged)

public:
    // For QML: the services and the route are set right after.
    explicit SettingsScreen(QObject* parent = nullptr);
    explicit SettingsScreen(SettingsServices& services, QObject* parent = nullptr);
    ~SettingsScreen() override;

    SettingsServices* services() const;
    // Once: later calls change nothing.
    void setServices(SettingsServices* services);
    WindowRoute* route() const;
    // Once: later calls change nothing.
    void setRoute(WindowRoute* route);

    WindowTypes::SettingsPage page() const { return m_page; }
    void setPage(WindowTypes::SettingsPage page);
    static QStringList pageTitles();
    static QString pageTitle(WindowTypes::SettingsPage page);

    // The sections of the page shown, in order (each a SettingsLinesModel, the self-check its view).
    QList<QObject*> sections() const;
    // A section of the page shown; null for one of another page.
    SettingsLinesModel* section(SettingsSection section) const;
    static QString footerText(const QString& version);
    QString footerText() const;
    // The page's scroll area: its height where the screen has room, and the least it shrinks to
    // on a short screen.
    static constexpr int pageAreaHeight() { return 400; }
    static constexpr int pageAreaMinimumHeight() { return 120; }
    SettingsMoreSections* more() const { return m_more.get(); }

    std::optional<QString> importMessage() const { return m_importMessage; }
    std::optional<QString> lockMessage() const { return m_lockMessage; }

    // The controls. `id` is a line's id (for a buttons line or buttons control, a button's id).
    Q_INVOKABLE void toggle(const QString& id, bool on);
    Q_INVOKABLE void choose(const QString& id, int index);
    Q_INVOKABLE void press(const QString& id);
    // A password row was submitted (Return).
    Q_INVOKABLE void submitPassword(const QString& id, const QString& password);
    // The text field of the password row `id`: what is typed into it is kept here, never in the
    // field (PasswordTyping.h), and Return in it submits the row.
    Q_INVOKABLE void takePasswordTyping(const QString& id, QObject* field);
    int typedPasswordLength() const { return m_passwordTyping.length(); }
    // A file chosen for the import ("" or a cancelled dialog change nothing).
    Q_INVOKABLE void importFile(const QUrl& file);
    Q_INVOKABLE void back();
    // The popover's window was hidden (the settings may still show when it opens again): what
    // waits on its own (the self-check's wait for another application) ends.
    void windowHidden();
    // Asks the program to quit through its ordinary way out, which writes the history first.
    Q_INVOKABLE void quit();
    // Re-reads the facts the pages show (the health check, the masked count).
    Q_INVOKABLE void refresh();

    // The recorder of a shortcut row ("shortcut.open" …); null for any other id.
    Q_INVOKABLE larkspan::ShortcutRecorder* recorder(const QString& id) const;
    // A row's edit and delete buttons (copy rules, own AI actions).
    Q_INVOKABLE void editLine(const QString& id);
    Q_INVOKABLE void deleteLine(const QString& id);
    // The picker's answer: a row of the picker's list, or -1 when cancelled.
    Q_INVOKABLE void chooseApp(int row);
    RuleEditor* ruleEditor() const;
    ActionEditor* actionEditor() const;
    AppPickerModel* appPicker() { return &m_appPicker; }
    bool pickingApp() const { return m_picking != Picking::none; }

Q_SIGNALS:
    void servicesChanged();
    void routeChanged();
    void editorsChanged();
    void pickingAppChanged();
    void pageChanged();
    void sectionsChanged();
    // The line of that id should take the keys (the control that had them went with an answer).
    void lineFocusWanted(const QString& id);

private:
    // A control found by its id: the line it belongs to and what it does.
    struct Target {
        SettingsLine line;
        SettingsAction action = SettingsAction::none;
    };
    std::optional<Target> find(const QString& id) const;
    QList<SettingsLine> linesOf(SettingsSection section) const;
    const SettingsServices::Parts& parts() const { return m_services->parts(); }

    void attach();
    void readFacts();
    void followRoute();
    void rebuildSections();
    void updateLines();
    void turnLockOn();
    bool checkingPassword() const; // the login password that turns the lock on is being checked
    bool toggleAction(const SettingsLine& line, bool on);
    bool chooseAction(const SettingsLine& line, int index);
    void pressAction(SettingsAction action, const QString& subject);

    // The Pasting and AI & tools pages, the network section, recorders and picker
    // (SettingsScreenPages.cpp).
    void makeRecorders();
    void refreshPageFacts();
    void stopRecording();
    void closeEditors();
    void openRuleEditor(const std::optional<QUuid>& id);
    void openActionEditor(const std::optional<QUuid>& id);
    void saveRule();
    void saveAction();
    enum class Picking { none, pasteRule, ignoredApp };
    void startPicking(Picking purpose, const QString& prompt);
    void submitTypedPassword();
    void turnLockOnWith(Password password);

    QPointer<SettingsServices> m_services;
    AppSettings* m_settings = nullptr;
    QPointer<WindowRoute> m_route;
    WindowTypes::SettingsPage m_page = WindowTypes::SettingsPage::general;
    std::vector<std::unique_ptr<SettingsLinesModel>> m_sections;
    std::optional<QString> m_importMessage;
    std::optional<QString> m_lockMessage;
    HealthFacts m_health;
    int m_maskedCount = 0;
    bool m_askingLockPassword = false;          // the password row under the lock's switch shows
    PasswordTyping m_passwordTyping;            // what is typed into the password row's field
    QString m_passwordTypingId;                 // that row's id
    std::vector<ShortcutRecorder*> m_recorders; // children, one per shortcut action
    QPointer<RuleEditor> m_ruleEditor;
    QPointer<ActionEditor> m_actionEditor;
    AppPickerModel m_appPicker;
    Picking m_picking = Picking::none;
    std::unique_ptr<SettingsMoreSections> m_more;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    const bool m_readWhenShown; // made by a view: the facts wait until it shows
    bool m_factsRead = false;
};

} // namespace larkspan
