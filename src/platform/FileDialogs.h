#pragma once

#include <QString>

namespace larkspan {

// The desktop's file dialogs, for the files the user picks: where to save an entry, a picture or a
// backup, and which file to import. Each waits for the user and answers with the chosen path, or an
// empty text when the user cancels.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // `suggested`: the folder and name the dialog starts with; `nameFilter`: "Text files (*.txt)"
    // (empty: any file).
    virtual QString chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter) = 0;
    // `folder`: where the dialog starts; the file is opened for reading only. `acceptLabel`: what
    // the confirm button reads ("Import"; empty: the dialog's own "Open").
    virtual QString chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter,
                                     const QString& acceptLabel = QString()) = 0;
};

} // namespace larkspan
