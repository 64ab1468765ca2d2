#pragma once

#include "settings/DefaultsStore.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace larkspan {

// The settings domain that every setting uses. Outside demonstration mode it is the INI file
// "Larkspan.ini" in $XDG_CONFIG_HOME/Larkspan; in demonstration mode the separate file
// "com.maplestridedigital.larkspan.demo.ini" beside it, emptied at every start and pre-set from the
// environment, so a demonstration never touches the user's own settings.
struct AppDefaults {
    static constexpr const char* demoSuite = "com.maplestridedigital.larkspan.demo";

    static QString standardPath(const QString& configDirectory);
    static QString demoPath(const QString& configDirectory);

    struct Choice {
        bool demo = false;      // demonstration mode is on
        bool spotlight = false; // the demonstration feeds the system search index
        QProcessEnvironment environment;
        QString version; // the application's short version string; empty when unknown
    };
    // Opens the domain in the config folder (AppPaths::config); the program does so once at
    // start-up. The demonstration file is wiped and pre-set.
    static std::unique_ptr<DefaultsStore> open(const QString& configDirectory, const Choice& choice);
};

} // namespace larkspan
