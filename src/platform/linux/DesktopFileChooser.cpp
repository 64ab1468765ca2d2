/*
 * Asks for a path through Qt's static dialogs, which block until the user answers and return an
 * empty string on cancel.
 */
#include "platform/linux/DesktopFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace larkspan {

QString DesktopFileChooser::chooseFileToOpen(const QString& title, const QString& filter)
{
    return QFileDialog::getOpenFileName(nullptr, title, QDir::homePath(), filter, nullptr, QFileDialog::ReadOnly);
}

QString DesktopFileChooser::chooseFileToSave(const QString& title, const QString& suggested, const QString& filter)
{
    // A bare "a.png" is proposed in the home folder; an absolute path is kept.
    const QString proposed = QFileInfo(suggested).isAbsolute() ? suggested : QDir::homePath() + u'/' + suggested;
    return QFileDialog::getSaveFileName(nullptr, title, proposed, filter);
}

} // namespace larkspan
