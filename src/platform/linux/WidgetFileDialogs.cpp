#include "platform/linux/WidgetFileDialogs.h"

#include <QFileDialog>

namespace larkspan {

QString WidgetFileDialogs::chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter)
{
    return QFileDialog::getSaveFileName(nullptr, title, suggested, nameFilter);
}

QString WidgetFileDialogs::chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter)
{
    return QFileDialog::getOpenFileName(nullptr, title, folder, nameFilter, nullptr, QFileDialog::ReadOnly);
}

} // namespace larkspan
