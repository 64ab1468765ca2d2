#pragma once

#include "base/Clock.h"
#include "platform/AppActivation.h"
#include "privacy/SelfCheck.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace larkspan {

class AppDirectory;
class AppSettings;
class ClipboardStore;
class NameTagger;
class Workspace;

// The Privacy page's self-check: which application Larkspan finds in front and how it treats it,
// a trial of Safe Paste and the paste guard on a sample text, and the applications looked for by
// name. It reads the settings and never changes them; nothing typed here is kept. Main thread only.
class SelfCheckView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(bool isSelfCheck READ isSelfCheck CONSTANT)
    Q_PROPERTY(bool listening READ listening NOTIFY listeningChanged)
    Q_PROPERTY(QString identifySubtitle READ identifySubtitle NOTIFY listeningChanged)
    Q_PROPERTY(QString identifyButton READ identifyButton NOTIFY listeningChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY reportChanged)
    Q_PROPERTY(QString reportName READ reportName NOTIFY reportChanged)
    Q_PROPERTY(QString reportBundleID READ reportBundleID NOTIFY reportChanged)
    Q_PROPERTY(QStringList reportLines READ reportLines NOTIFY reportChanged)
    Q_PROPERTY(QStringList destinationNames READ destinationNames NOTIFY appsChanged)
    Q_PROPERTY(int destinationIndex READ destinationIndex NOTIFY destinationChanged)
    Q_PROPERTY(QVariantList apps READ appsForView NOTIFY appsChanged)
    Q_PROPERTY(QString sample READ sample WRITE setSample NOTIFY sampleChanged)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY resultChanged)
    Q_PROPERTY(QString resultHeadline READ resultHeadline NOTIFY resultChanged)
    Q_PROPERTY(QString maskedText READ maskedText NOTIFY resultChanged)
    Q_PROPERTY(QStringList warningLines READ warningLines NOTIFY resultChanged)

public:
    // Every part may be null: without the workspace no application is found, without the
    // directory none is listed, without the store nothing is copied.
    struct Services {
        const Workspace* workspace = nullptr; // the application in front now
        const AppDirectory* apps = nullptr;   // the applications looked for by name
        ClipboardStore* store = nullptr;      // copies an identity without it becoming an entry
        qint64 ownPid = 0;                    // this program's process: never "the other application"
        QString ownIdentity;                  // its identity, when it has one
        Clock* clock = nullptr;
        // Recognises person names, counted while the user's "maskNames" choice is on (none: never).
        std::shared_ptr<const NameTagger> names;
    };

    static constexpr int kAttempts = 75;
    static constexpr int kAttemptMs = 400;
    static constexpr const char* kOtherDestination = "other";

    SelfCheckView(const AppSettings& settings, Services services, QObject* parent = nullptr);

    QString title() const { return QStringLiteral("Self-check"); }
    QString heading() const { return title().toUpper(); }
    bool isSelfCheck() const { return true; }

    bool listening() const { return m_listening; }
    QString identifySubtitle() const;
    QString identifyButton() const;
    const std::optional<SelfCheck::AppReport>& report() const { return m_report; }
    bool hasReport() const { return m_report.has_value(); }
    QString reportName() const { return m_report ? m_report->name : QString(); }
    QString reportBundleID() const { return m_report ? m_report->bundleID : QString(); }
    QStringList reportLines() const { return m_report ? m_report->lines : QStringList(); }

    const QList<SelfCheck::Known>& apps() const { return m_apps; }
    QVariantList appsForView() const;
    // The destinations offered: the installed applications, then "Another app".
    QStringList destinationNames() const;
    int destinationIndex() const;
    QString destination() const { return m_destination; }

    QString sample() const { return m_sample; }
    void setSample(const QString& sample);
    const std::optional<SelfCheck::DryRun>& result() const { return m_result; }
    bool hasResult() const { return m_result.has_value() && !m_sample.isEmpty(); }
    QString resultHeadline() const;
    QString maskedText() const { return m_result && m_result->masked ? *m_result->masked : QString(); }
    // The paste guard's lines as shown: its warnings, or the one line saying it would not warn.
    QStringList warningLines() const;

    // Waits (up to kAttempts × kAttemptMs) for another application to come to the front.
    Q_INVOKABLE void identify();
    Q_INVOKABLE void copyID();
    Q_INVOKABLE void chooseDestination(int index);
    // Reads the applications looked for by name (each time the section comes on screen).
    Q_INVOKABLE void loadApps();
    // Everything typed or found goes (the settings window opens afresh); a wait still running
    // ends on its own.
    void reset();
    // Ends a wait for another application now (the window closed): nothing polls behind it.
    void stopListening();

Q_SIGNALS:
    void listeningChanged();
    void reportChanged();
    void appsChanged();
    void destinationChanged();
    void sampleChanged();
    void resultChanged();
    // An application was identified: this program's window comes back to the front.
    void activateWanted();

private:
    void attempt(int number);
    void refresh();
    QList<SelfCheck::Known> installedApps() const;

    const AppSettings& m_settings;
    Services m_services;
    bool m_listening = false;
    std::optional<SelfCheck::AppReport> m_report;
    QList<SelfCheck::Known> m_apps;
    QString m_sample;
    QString m_destination = QString::fromLatin1(kOtherDestination);
    std::optional<SelfCheck::DryRun> m_result;
    TimerHandle m_wait;
};

} // namespace larkspan
