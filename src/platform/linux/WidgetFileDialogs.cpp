#include "platform/linux/WidgetFileDialogs.h"

#include <QFileDialog>

namespace larkspan {

QString WidgetFileDialogs::chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter)
{
    return QFileDialog::getSaveFileName(nullptr, title, suggested, nameFilter);
}

QString WidgetFileDialogs::chooseFileToOpen(const QString& title, const QString& folder, const QString& nameFilter,
                                            const QString& acceptLabel)
{
    QFileDialog dialog(nullptr, title, folder, nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace larkspan
