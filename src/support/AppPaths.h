#pragma once

#include <QString>

namespace larkspan {

// Where the application keeps its files, decided once by the program at start-up and handed to
// every service that writes a file. Nothing below the program asks the environment or
// QStandardPaths for these folders again, so the demonstration mode's private folder cannot be
// missed by one of them.
struct AppPaths {
    // The history, its pictures, the logs and the statistics: $XDG_DATA_HOME/Larkspan (in
    // demonstration mode the private demonstration folder).
    QString application;
    // The settings file, the stand-alone key file and the update state: $XDG_CONFIG_HOME/Larkspan.
    QString config;
    // The connector's socket and client tokens. The command-line client finds the same folder on
    // its own through APIPaths::directory() (it links no part of the application), so outside
    // demonstration mode this is APIPaths::directory(); in demonstration mode it is "api" in the
    // demonstration folder, and the program passes it on to the programs it starts in
    // LARKSPAN_API_DIR.
    QString api;
    // Demonstration mode: no key store, no event log on disk, no clipboard polling.
    bool demo = false;

    // The normal folders. Moves the application folder of the program's earlier name into place
    // once, before anything writes into the new folder (a failed move leaves it alone).
    static AppPaths standard();
    // The folders of demonstration mode over the private `folder` (see app/DemoFolder.h).
    static AppPaths demonstration(const QString& folder);

    // $XDG_DATA_HOME/Larkspan, or ~/.local/share/Larkspan when the data location is unknown.
    static QString standardApplicationFolder();
    // $XDG_CONFIG_HOME/Larkspan.
    static QString standardConfigFolder();

    QString eventLogFile() const;      // "events.log" in the application folder; empty in demonstration mode
    QString apiLogFile() const;        // "api-log.json" in the application folder
    QString socketPath() const;        // "api.sock" in the API folder
    QString keyLocationMarker() const; // "storage-key.location" in the config folder
    QString updateStateFile() const;   // "updates.ini" in the config folder
};

} // namespace larkspan
