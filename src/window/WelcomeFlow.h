#pragma once

#include "window/SettingsRows.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace larkspan {

class SettingsServices;

// The five-step introduction shown in the popover until the welcome is done: the step shown, its
// texts, the first copy, the open shortcut's keys, what works on this desktop and the shortcuts.
// Only "Skip" and "Get started" write a setting (hasSeenWelcome). The step is not stored: each new
// object starts with the greeting. Main thread only.
class WelcomeFlow : public QObject {
    Q_OBJECT
    // The settings, the history and the health check (QML hands over the ones the program made).
    Q_PROPERTY(larkspan::SettingsServices* services READ services WRITE setServices NOTIFY servicesChanged REQUIRED)
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int lastStep READ lastStep CONSTANT)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY stepChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY stepChanged)
    Q_PROPERTY(QString nextText READ nextText NOTIFY stepChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY stepChanged)
    Q_PROPERTY(QString headingIcon READ headingIcon NOTIFY stepChanged)
    Q_PROPERTY(QString intro READ intro NOTIFY stepChanged)
    Q_PROPERTY(QVariantList tips READ tips NOTIFY stepChanged) // {icon, text}
    Q_PROPERTY(QString note READ note NOTIFY stepChanged)      // a caption under the step's rows
    Q_PROPERTY(QString sample READ sample CONSTANT)
    Q_PROPERTY(bool copiedSample READ copiedSample NOTIFY copiedSampleChanged)
    Q_PROPERTY(QStringList openKeys READ openKeys NOTIFY keysChanged)
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY keysChanged) // {keys, text}
    Q_PROPERTY(QVariantList checks READ checks NOTIFY checksChanged)           // {title, detail, ok, busy}
    // "Check again" asked the model service afresh and its answer is not in yet.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    static constexpr int kLastStep = 4;

    // For QML: the services are set right after.
    explicit WelcomeFlow(QObject* parent = nullptr);
    explicit WelcomeFlow(SettingsServices& services, QObject* parent = nullptr);

    SettingsServices* services() const;
    // Once: later calls change nothing.
    void setServices(SettingsServices* services);

    int step() const { return m_step; }
    static constexpr int lastStep() { return kLastStep; }
    bool showsBack() const { return m_step >= 1; }
    bool showsSkip() const { return m_step < kLastStep; }
    QString nextText() const;
    QString heading() const;
    QString headingIcon() const;
    QString intro() const;
    QVariantList tips() const;
    QString note() const;
    static QString sample();
    bool copiedSample() const;
    QStringList openKeys() const;
    QVariantList shortcutRows() const;
    QVariantList checks() const;
    bool checking() const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void back();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void copySample();
    // Reads what works again; the model service is asked afresh, and its row follows once it
    // answers (as it follows any change of the model's availability).
    Q_INVOKABLE void checkAgain();

Q_SIGNALS:
    void servicesChanged();
    void stepChanged();
    void copiedSampleChanged();
    void keysChanged();
    void checksChanged();
    void checkingChanged();

private:
    HelperFacts readChecks() const;
    void finish();
    void readChecksAgain();

    QPointer<SettingsServices> m_services;
    HelperFacts m_checks; // what works on this desktop, read again by "Check again"
    int m_step = 0;
};

} // namespace larkspan
