#include "platform/linux/WidgetFileDialogs.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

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
// screen), and is placed inside it, centred over the opener as far as the screen allows: left to
// the window manager, a dialog of nearly the screen's height could be placed partly below its edge.
int runOverOpener(QFileDialog& dialog)
{
    const QPointer<QWindow> owner = opener();
    if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize room = area.size() * 9 / 10;
        dialog.setMaximumSize(room);
        dialog.resize(dialog.sizeHint().boundedTo(room));
        QRect placed(QPoint(), dialog.size());
        placed.moveCenter(owner && area.contains(owner->geometry().center()) ? owner->geometry().center()
                                                                             : area.center());
        // Kept inside the room centred on the screen: what is left around it holds the window
        // manager's frame. A dialog whose least size exceeds the room keeps the room's top left.
        QRect inside(QPoint(), room);
        inside.moveCenter(area.center());
        placed.moveLeft(
            std::clamp(placed.left(), inside.left(), std::max(inside.left(), inside.right() - placed.width() + 1)));
        placed.moveTop(
            std::clamp(placed.top(), inside.top(), std::max(inside.top(), inside.bottom() - placed.height() + 1)));
        dialog.move(placed.topLeft());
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
