#pragma once

#include <QString>

namespace larkspan {

// The desktop's file dialogs. Each waits for the user and gives the chosen path, or "" when the
// dialog was cancelled. `filter` is a name filter as Qt's file dialogs take it ("JSON (*.json)";
// "" for every file).
class FileChooser {
public:
    virtual ~FileChooser() = default;
    // An existing file, to be read only; the dialog starts in the home folder.
    virtual QString chooseFileToOpen(const QString& title, const QString& filter) = 0;
    // Where to write a new file: `suggested` is a file name (proposed in the home folder) or an
    // absolute path.
    virtual QString chooseFileToSave(const QString& title, const QString& suggested, const QString& filter) = 0;
};

} // namespace larkspan
