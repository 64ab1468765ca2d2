#pragma once

#include "platform/FileDialogs.h"

namespace larkspan {

// The file dialogs of Qt Widgets, which follow the desktop's own where the platform theme has them.
// Each is the own dialog of the program's window it is opened from (the one with the keyboard): it
// shows above that window, also above the popover that stays on top of others, and the keys go back
// to that window when it closes. Main thread only.
class WidgetFileDialogs : public FileDialogs {
public:
    QString chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter) override;
    QString chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter,
                             const QString& acceptLabel = QString()) override;
};

} // namespace larkspan
