#include "platform/linux/WidgetFileDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace larkspan {

namespace {

// The program's window a dialog is opened from: the one with the keyboard (for a menu that still
// has it, the window the menu belongs to), else a shown window that stays above others (which would
// otherwise cover the dialog).
QWindow* opener()
{
    QWindow* focused = QGuiApplication::focusWindow();
    while (focused && focused->type() == Qt::Popup)
        focused = focused->transientParent();
    if (focused)
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
        if (window->isVisible() && window->type() != Qt::Popup && (window->flags() & Qt::WindowStaysOnTopHint))
            return window;
    return nullptr;
}

// Runs `dialog` as the opener's own: transient for it, the window manager keeps it above the opener
// (also above a window that stays on top of others, as the popover does) and gives it the keys. Once
// it closes, the keys go back to the opener.
// The dialog also fits the screen it opens on (its own size can be larger than a small or magnified
// screen).
int runOverOpener(QFileDialog& dialog)
{
    const QPointer<QWindow> owner = opener();
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        dialog.setMaximumSize(room);
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }
    if (owner) {
        dialog.winId(); // its window exists now, and is told its parent before it is shown
        if (QWindow* window = dialog.windowHandle())
            window->setTransientParent(owner);
    }
    const int answer = dialog.exec();
    if (owner && owner->isVisible())
        owner->requestActivate();
    return answer;
}

QString chosen(const QFileDialog& dialog)
{
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

QString WidgetFileDialogs::chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter)
{
    QFileDialog dialog(nullptr, title, suggested, nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (runOverOpener(dialog) != QDialog::Accepted)
        return {};
    return chosen(dialog);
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
    if (runOverOpener(dialog) != QDialog::Accepted)
        return {};
    return chosen(dialog);
}

} // namespace larkspan
