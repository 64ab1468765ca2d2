#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// Where the install step puts the program's files (cmake --install, by default under ~/.local),
// and which of them this run uses: the client for AI apps, the notices and the program that
// starts at login.
struct InstallPaths {
    QString binDir;   // the installed programs
    QString dataDir;  // the installed data ("share")
    QString buildDir; // the build folder this program was built in

    // The places this build was configured with.
    static InstallPaths standard();

    // larkspan-cli beside the running program, else the installed one, else the one built beside
    // this program in the build folder; when none exists, the path the install step will use.
    QString cliPath(const QString& programDir) const;
    // The notices: beside the program (../share/larkspan, where both the install and the build
    // tree put them), then in the configured data folder; empty when none exists.
    QString noticesFile(const QString& programDir) const;
    // The program an autostart entry names: the installed larkspan when it exists, else the
    // running program unless it lies in the build folder (which moves and goes with the checkout);
    // nothing then.
    std::optional<QString> loginProgram(const QString& runningProgram) const;
    // The Larkspan programs of this build: the running program, the installed one and the one built
    // in the build folder. A start hands over to one of them holding the application's name, and
    // to no other program.
    QStringList programs(const QString& runningProgram) const;
    // Why there is no program to start at login.
    static QString notInstalledReason();
};

} // namespace larkspan
