#pragma once

#include "platform/FileChooser.h"

namespace larkspan {

// Qt's file dialogs (the desktop's own where its platform theme offers them), modal, without a
// parent window.
class DesktopFileChooser final : public FileChooser {
public:
    QString chooseFileToOpen(const QString& title, const QString& filter) override;
    QString chooseFileToSave(const QString& title, const QString& suggested, const QString& filter) override;
};

} // namespace larkspan
