#include "platform/linux/WidgetFileDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace larkspan {

namespace {

// The program's window a dialog is asked from: the one with the keyboard, else a shown window
// kept above the others (the popover, while its menu took the keyboard); none when neither shows.
QWindow* askingWindow()
{
    const auto usable = [](const QWindow* window) {
        return window && window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip;
    };
    if (QWindow* focused = QGuiApplication::focusWindow(); usable(focused))
        return focused;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
        if (usable(window) && window->flags().testFlag(Qt::WindowStaysOnTopHint))
            return window;
    return nullptr;
}

// The window manager keeps a dialog above the window it belongs to, and places it there: without
// that, the popover (kept above every other window) would cover part of it. The dialog fits the
// screen it opens on (its own size can be larger than a small or magnified screen).
void standOverAskingWindow(QFileDialog& dialog)
{
    QWindow* asking = askingWindow();
    if (const QScreen* screen = asking ? asking->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        dialog.setMaximumSize(room);
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }
    if (!asking)
        return;
    dialog.winId();
    if (QWindow* window = dialog.windowHandle())
        window->setTransientParent(asking);
}

} // namespace

QString WidgetFileDialogs::chooseFileToSave(const QString& title, const QString& suggested, const QString& nameFilter)
{
    QFileDialog dialog(nullptr, title, suggested, nameFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    standOverAskingWindow(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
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
    standOverAskingWindow(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace larkspan
