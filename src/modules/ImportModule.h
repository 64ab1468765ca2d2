#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

namespace larkspan {

// Reading other programs' files for import (liblarkspan-import.so): SQLite databases. See
// modules/ModuleEntry.h. Any thread.
class ImportModule {
public:
    // One text row of Maccy's history, as stored.
    struct MaccyRow {
        QString text;
        double firstCopied = 0; // seconds since 2001-01-01 UTC, as stored (may be NaN)
        double lastCopied = 0;
        QString application;
        bool pinned = false;
    };
    struct MaccyLimits {
        int maxEntries = 0;
        qint64 maxTextBytes = 0;
        qint64 maxQuerySteps = 0; // for the row query, in units of 100 virtual-machine steps
        qint64 maxCheckSteps = 0; // for the schema checks and counts
    };
    struct MaccyRows {
        enum class Outcome { read, notAHistory, noHistoryTables };
        Outcome outcome = Outcome::notAHistory;
        QList<MaccyRow> rows; // oldest first
        int nonText = 0;
        bool partial = false;
        int unread = 0;
    };
    // The text history of a private copy of Maccy's database, opened read-only in SQLite's
    // defensive mode with nothing of its schema trusted, within `limits`.
    virtual MaccyRows readMaccy(const QString& databasePath, const MaccyLimits& limits) = 0;

protected:
    ~ImportModule() = default;
};

} // namespace larkspan

// Answers a larkspan::ImportModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_import_module(int version);
