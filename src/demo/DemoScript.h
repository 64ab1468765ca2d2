#pragma once

#include "base/Clock.h"
#include "demo/DemoStress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class DemoEvents;
class EventLog;
class MeaningIndex;
class PasteContext;
class PasteStats;
class PictureReader;
class ProposalQueue;

// The scripted demonstration: after launch, optionally seeds paste records so that suggestions
// for the front application show, runs the one action named by LARKSPAN_DEMO_ACTION, and at the
// end types a query into the window's search field. It works only through the operations the
// user's clicks reach (store, proposal queue) and through DemoEvents, which the window and the
// application core act on. Main thread only; its waits are timers, so the window and the user go
// on between its steps.
class DemoScript : public QObject {
    Q_OBJECT

public:
    // The environment of the script, read once.
    struct Environment {
        std::optional<QString> action;           // LARKSPAN_DEMO_ACTION, exact and case-sensitive
        bool suggest = false;                    // LARKSPAN_DEMO_SUGGEST is "1"
        std::optional<QString> query;            // LARKSPAN_DEMO_QUERY
        std::optional<QByteArray> stressSeconds; // LARKSPAN_DEMO_STRESS_SECONDS, as given
        std::optional<QString> secondLook;       // LARKSPAN_DEMO_SECONDLOOK
        std::optional<QString> secondLookText;   // LARKSPAN_DEMO_SECONDLOOK_TEXT

        static Environment fromProcess();
    };

    struct Services {
        ClipboardStore& store;
        AppSettings& settings;
        DemoEvents& events;
        Clock& clock;
        PasteStats& pasteStats;
        PasteContext& pasteContext;
        ProposalQueue& proposals;
        MeaningIndex* meaningIndex = nullptr;   // none: find-similar waits as for an empty index
        PictureReader* pictureReader = nullptr; // none: the picture action does not wait for reading
        QString stressReportPath;               // the stress run's report; empty: none written
        EventLog* log = nullptr;                // refused environment values are recorded here
    };

    static constexpr int startDelayMs = 2000;
    static constexpr int secretWaitMs = 121'000;
    static constexpr int secondLookDelayMs = 4000;
    static constexpr int indexChecks = 80;
    static constexpr int indexCheckMs = 500;
    static constexpr qint64 daySeconds = 86'400;

    // The identities the seeded paste records name: the desktop-entry ids of a terminal and of a
    // mail program, as the privacy tables know them.
    static inline const QString terminalApp = QStringLiteral("org.gnome.Terminal");
    static inline const QString mailApp = QStringLiteral("thunderbird");

    static inline const QString typedText = QStringLiteral("Hello é 日本 👍🏽 test 123 — typed by Larkspan");
    static inline const QString secretText = QStringLiteral("sk-TEST-one-b-fake-tag-999999");
    static inline const QString secondLookSample =
        QStringLiteral("Die Zahlung konnte nicht verarbeitet werden. Bitte überprüfen Sie Ihre Kartendaten und "
                       "versuchen Sie es erneut.");

    DemoScript(Services services, Environment environment, QObject* parent = nullptr);
    ~DemoScript() override;

    // Starts the script; false (and nothing at all happens) when the environment names no action,
    // no suggestion seeding and no query. Once.
    bool start();
    bool isRunning() const { return m_running; }
    // The stress run of the "stress" action, while it runs.
    DemoStress* stress() const { return m_stress.get(); }

Q_SIGNALS:
    // The script's last step ran.
    void finished();

private:
    void runSteps();
    void seedSuggestions();
    void runAction(const QString& action, std::function<void()> next);
    void offer();
    void similar(int checksLeft, std::function<void()> next);
    void similarPicture();
    void picture(std::function<void()> next);
    void propose(bool snippet);
    void secondLook(std::function<void()> next);
    void secret(std::function<void()> next);
    void deleteFirstUnpinned();
    void finish();
    void wait(int ms, std::function<void()> next);
    std::optional<QUuid> addPicture(const QStringList& lines, const QString& app);

    Services m_services;
    Environment m_environment;
    bool m_started = false;
    bool m_running = false;
    TimerHandle m_wait;
    std::unique_ptr<DemoStress> m_stress;
};

} // namespace larkspan
