// Stand-ins for what the settings screens and the welcome read of the program, each answering what
// the test set and counting what it was asked to do.
#pragma once

#include "window/SettingsServices.h"

#include <QHash>
#include <QStringList>

namespace larkspan::test {

// Both answers are drawn from the one facts field, so the helper facts cannot disagree with the
// health facts, and a change made between two calls shows in the next one.
class FakeHealth : public HealthSource {
public:
    HealthFacts health() const override { return facts; }
    HelperFacts helpers() const override
    {
        // Filled by position: the order has to match what HelperFacts expects.
        return {facts.canSendKeys, facts.canCaptureScreen, facts.aiUnavailableReason};
    }
    HealthFacts facts;
};

class FakePasting : public PastingSource {
public:
    PastingFacts pasting() const override { return facts; }
    PastingFacts facts;
};

// The automatic setting is stored and read back, while refreshing and checking are only counted:
// neither changes last, so a test that wants a new date sets it itself.
class FakeUpdates : public UpdateChecks {
public:
    bool isAvailable() const override { return available; }
    bool automaticChecks() const override { return automatic; }
    void setAutomaticChecks(bool on) override { automatic = on; }
    std::optional<QDateTime> lastChecked() const override { return last; }
    void refreshLastChecked() override { ++refreshes; }
    void checkNow() override { ++checks; }
    QString versionText() const override { return version; }
    QString feedHost() const override { return host; }

    bool available = false;
    bool automatic = false;
    // Empty until a test sets it, which stands for no check so far.
    std::optional<QDateTime> last;
    QString version = QStringLiteral("Version 0.1.0");
    QString host;
    int refreshes = 0;
    int checks = 0;
};

class FakeAppDirectory : public AppDirectory {
public:
    QList<AppChoice> applications() const override { return installed; }
    QList<PrivacyFacts::App> installedAIApps() const override { return aiApps; }
    QList<SelfCheck::Known> knownApps() const override { return known; }
    // Tells an unknown identity (nullopt) from a known one whose name is empty.
    std::optional<QString> appName(const QString& identity) const override
    {
        // constFind leaves the hash as it is, where operator[] on a non-const hash would insert
        // the identity.
        const auto found = names.constFind(identity);
        return found == names.cend() ? std::nullopt : std::optional<QString>(*found);
    }

    QList<AppChoice> installed;
    QList<PrivacyFacts::App> aiApps;
    QList<SelfCheck::Known> known;
    QHash<QString, QString> names; // identity → name
};

// Answers the dialogs with the paths the test set ("" is a cancelled dialog).
class FakeFileDialogs : public FileDialogs {
public:
    // The title is noted before the answer, so a cancelled dialog counts as shown too; the other
    // arguments are ignored.
    QString chooseFileToOpen(const QString& title, const QString&, const QString&, const QString&) override
    {
        titles << title;
        return openPath;
    }
    QString chooseFileToSave(const QString& title, const QString& suggested, const QString&) override
    {
        titles << title;
        // Only saving adds here, so the two lists do not share indexes: an open followed by a save
        // leaves two titles and one suggested name.
        suggestedNames << suggested;
        return savePath;
    }

    QString openPath;
    QString savePath;
    QStringList titles;
    QStringList suggestedNames;
};

class FakeProgramFiles : public ProgramFiles {
public:
    QString cliPath() const override { return cli; }
    QString noticesFile() const override { return notices; }

    QString cli = QStringLiteral("larkspan-cli");
    QString notices;
};

class FakeReport : public ProblemReport {
public:
    Diagnostics diagnostics() const override { return report; }
    Diagnostics report;
};

} // namespace larkspan::test
