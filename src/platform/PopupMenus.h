#pragma once

#include <QList>
#include <QPoint>
#include <QString>

#include <functional>
#include <optional>

class QObject;
class QWindow;

namespace larkspan {

// One item of a popup menu: an action (with the id the menu answers), a separator, a submenu, or a
// line of plain text that cannot be chosen.
struct PopupMenuItem {
    enum class Type { action, separator, submenu, label };
    Type type = Type::action;
    QString title; // plain text: an "&" is shown, never read as a mnemonic
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    int id = -1; // an action's id, answered when it is chosen
    QList<PopupMenuItem> children;
};

// The desktop's popup menus: real windows of their own, drawn in the desktop's style, which may
// extend past the window they belong to and are worked with the keyboard as well as the pointer.
class PopupMenus {
public:
    virtual ~PopupMenus() = default;
    // Shows a menu of `items` at `globalPos` (the screen's device-independent pixels; the menu moves
    // to stay on the screen), over `parent` (may be null), and returns at once. `done` is called
    // once the menu closed, with the id of the chosen action, or none when it closed without a
    // choice. While `context` lives the menu may stay open; destroying it closes the menu and
    // `done` is never called. A menu still open when another is shown closes first (answering none).
    virtual void show(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent, QObject* context,
                      std::function<void(std::optional<int>)> done) = 0;
    // Whether one of these menus is open now.
    virtual bool isOpen() const = 0;
};

} // namespace larkspan
