#pragma once

#include "window/AppPicker.h"
#include "window/SettingsEditors.h"
#include "window/SettingsMoreSections.h"
#include "window/SettingsRows.h"
#include "window/ShortcutRecorder.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ContentView;

// The settings screen shown inside the popover in place of its list: the page picker, the
// sections of the chosen page (each a model of lines) and every action of their controls. The
// screen's messages live only as long as the object: the popover makes a new one each time the
// settings open. Main thread only.
class SettingsScreen : public QObject {
    Q_OBJECT
    // The window state whose settings flag shows this screen (set once, by the popover).
    Q_PROPERTY(larkspan::ContentView* content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(larkspan::WindowTypes::SettingsPage page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QStringList pageTitles READ pageTitles CONSTANT)
    Q_PROPERTY(QList<QObject*> sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QString footerText READ footerText CONSTANT)
    Q_PROPERTY(int pageAreaHeight READ pageAreaHeight CONSTANT)
    // The editors open in the Pasting and AI & tools pages (null while closed) and the
    // application picker of "Add app…".
    Q_PROPERTY(larkspan::RuleEditor* ruleEditor READ ruleEditor NOTIFY editorsChanged)
    Q_PROPERTY(larkspan::ActionEditor* actionEditor READ actionEditor NOTIFY editorsChanged)
    Q_PROPERTY(larkspan::AppPickerModel* appPicker READ appPicker CONSTANT)
    Q_PROPERTY(bool pickingApp READ pickingApp NOTIFY pickingAppChanged)
    Q_PROPERTY(QString makerNotice READ makerNotice CONSTANT)

public:
    // What the screen asks of the rest of the program. Every member may be empty; the program
    // sets them once at start-up (setPlatform), tests per screen.
    struct Platform {
        std::function<HealthFacts()> health;
        std::function<QList<PrivacyFacts::App>()> installedAIApps;
        std::function<int()> maskedCount; // purges expired details first
        std::function<void()> forgetMasked;
        // Asks the user to prove who they are with a reason; answers on the main thread.
        std::function<void(const QString& reason, std::function<void(bool)> done)> authenticator;
        // Turns the lock on after checking the login password the user typed into the page; the
        // answer (on the main thread) says whether it passed and, when not, what to show.
        std::function<void(const QString& password, std::function<void(bool passed, const QString& message)> done)>
            turnOnLock;
        // Reads the other clipboard manager's database at the path into the history and gives the
        // summary sentence, or the reader's sentence on failure.
        std::function<QString(const QString& path)> importFrom;
        // Asks the user for the other manager's database file; empty when cancelled. Without it
        // the view is asked (importFileWanted).
        std::function<QString()> chooseImportFile;
        std::function<void()> quit;
        QString version;

        // The Pasting and AI & tools pages, the network section, the shortcut recorders and the
        // application picker.
        std::function<PastingFacts()> pasting;
        std::function<NetworkFacts()> network;
        std::function<void(bool on)> setAutomaticChecks;
        std::function<void()> refreshLastChecked;
        std::function<void(const QUrl& url)> openUrl;
        std::function<QList<AppChoice>()> applications; // installed, for the picker
        std::function<QList<AppChoice>()> ruleApps;     // seen in the history, for the copy-rule editor
        std::function<void()> suspendHotKeys;
        std::function<void()> resumeHotKeys;
        std::function<void()> beep;
        // The self-check, the connector and the About page.
        SettingsMoreSections::Services more;
    };
    static void setPlatform(Platform platform);
    static const Platform& platform();

    // For QML: the content is set right after.
    explicit SettingsScreen(QObject* parent = nullptr);
    SettingsScreen(AppSettings& settings, Platform platform, QObject* parent = nullptr);
    ~SettingsScreen() override;

    ContentView* content() const;
    void setContent(ContentView* content);

    WindowTypes::SettingsPage page() const { return m_page; }
    void setPage(WindowTypes::SettingsPage page);
    static QStringList pageTitles();
    static QString pageTitle(WindowTypes::SettingsPage page);
    static std::optional<WindowTypes::SettingsPage> pageFromTitle(const QString& title);

    // The sections of the page shown, in order (each a SettingsLinesModel).
    QList<QObject*> sections() const;
    SettingsLinesModel* section(const QString& title) const;
    static QString footerText(const QString& version);
    QString footerText() const { return footerText(m_platform.version); }
    static constexpr int pageAreaHeight() { return 400; }
    static QString makerNotice() { return SettingsMoreSections::makerNotice(); }
    SettingsMoreSections* more() const { return m_more.get(); }

    std::optional<QString> importMessage() const { return m_importMessage; }
    std::optional<QString> lockMessage() const { return m_lockMessage; }

    // The controls. `id` is a line's id (for a buttons line, a button's id).
    Q_INVOKABLE void toggle(const QString& id, bool on);
    Q_INVOKABLE void choose(const QString& id, int index);
    Q_INVOKABLE void press(const QString& id);
    // A password row was submitted (Return).
    Q_INVOKABLE void submitPassword(const QString& id, const QString& password);
    // A file chosen for the import ("" or a cancelled dialog change nothing).
    Q_INVOKABLE void importFile(const QUrl& file);
    Q_INVOKABLE void back();
    // Quits the program through its ordinary way out, which writes the history first.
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
    void contentChanged();
    void editorsChanged();
    void pickingAppChanged();
    void pageChanged();
    void sectionsChanged();
    // The import button was pressed: the view shows its file dialog and answers with importFile.
    void importFileWanted();

private:
    void attach(AppSettings& settings);
    void rebuildSections();
    void updateLines();
    void turnLockOn();

    // The Pasting and AI & tools pages, the network section, recorders and picker
    // (SettingsScreenPages.cpp).
    void attachPages();
    void followContent();
    std::optional<QList<SettingsLine>> pageLines(const QString& title) const;
    bool pageToggle(const QString& id, bool on);
    bool pageChoose(const QString& id, int index);
    bool pagePress(const QString& id);
    void refreshPageFacts();
    void stopRecording();
    void closeEditors();
    void saveRule();
    void saveAction();
    enum class Picking { none, pasteRule, ignoredApp };
    void startPicking(Picking purpose, const QString& prompt);

    AppSettings* m_settings = nullptr;
    QPointer<ContentView> m_content;
    Platform m_platform;
    WindowTypes::SettingsPage m_page = WindowTypes::SettingsPage::general;
    std::vector<std::unique_ptr<SettingsLinesModel>> m_sections;
    std::optional<QString> m_importMessage;
    std::optional<QString> m_lockMessage;
    HealthFacts m_health;
    int m_maskedCount = 0;
    bool m_authenticating = false;
    bool m_askingLockPassword = false;          // the password row under the lock's switch shows
    std::vector<ShortcutRecorder*> m_recorders; // children, one per shortcut action
    QPointer<RuleEditor> m_ruleEditor;
    QPointer<ActionEditor> m_actionEditor;
    AppPickerModel m_appPicker;
    Picking m_picking = Picking::none;
    std::unique_ptr<SettingsMoreSections> m_more;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace larkspan
