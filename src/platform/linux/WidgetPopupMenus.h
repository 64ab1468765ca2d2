#pragma once

#include "platform/PopupMenus.h"

#include <QPointer>

#include <memory>

class QMenu;

namespace larkspan {

// Popup menus of Qt Widgets (QMenu): the desktop's style through the platform theme, their own
// windows, keyboard navigation. Needs a QApplication. Main thread only.
class WidgetPopupMenus : public PopupMenus {
public:
    WidgetPopupMenus();
    ~WidgetPopupMenus() override;
    WidgetPopupMenus(const WidgetPopupMenus&) = delete;
    WidgetPopupMenus& operator=(const WidgetPopupMenus&) = delete;

    void show(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent, QObject* context,
              std::function<void(std::optional<int>)> done) override;
    bool isOpen() const override;

    // The menu open now (null when none), for tests that look at it.
    QMenu* openMenu() const;

private:
    QPointer<QObject> m_open;              // a QMenu
    std::unique_ptr<QObject> m_focusWatch; // the log's watch of the window with the keyboard
};

} // namespace larkspan
