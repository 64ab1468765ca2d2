#pragma once

#include "platform/FileDialogs.h"

namespace larkspan {

// The file dialogs of Qt Widgets, which follow the desktop's own where the platform theme has them.
class WidgetFileDialogs : public FileDialogs {
public:
    QString chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter) override;
    QString chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter,
                             const QString& acceptLabel = QString()) override;
};

} // namespace larkspan
