#include "platform/linux/WidgetPopupMenus.h"

#include "platform/linux/Logging.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include <memory>

namespace larkspan {

namespace {

// What one shown menu answers: filled by the actions as they are chosen, read once it closed.
struct Answer {
    std::function<void(std::optional<int>)> done;
    std::optional<int> chosen;
    bool finished = false;
};

// Titles are data (collection, application and entry names): an "&" is shown as it is.
QString plain(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void fill(QMenu* menu, const QList<PopupMenuItem>& items, const std::shared_ptr<Answer>& answer)
{
    for (const PopupMenuItem& item : items) {
        switch (item.type) {
        case PopupMenuItem::Type::separator: menu->addSeparator(); break;
        case PopupMenuItem::Type::submenu: {
            QMenu* sub = menu->addMenu(plain(item.title));
            sub->setEnabled(item.enabled && !item.children.isEmpty());
            fill(sub, item.children, answer);
            break;
        }
        case PopupMenuItem::Type::label: {
            QAction* line = menu->addAction(plain(item.title));
            line->setEnabled(false);
            break;
        }
        case PopupMenuItem::Type::action: {
            QAction* action = menu->addAction(plain(item.title));
            action->setEnabled(item.enabled);
            action->setCheckable(item.checkable);
            action->setChecked(item.checked);
            const int id = item.id;
            QObject::connect(action, &QAction::triggered, menu, [answer, id] {
                if (!answer->finished)
                    answer->chosen = id;
            });
            break;
        }
        }
    }
}

// A window as the menus' log names it: the popover and dialogs by their object names, a menu's
// own window by its class.
QString described(const QWindow* window)
{
    if (!window)
        return QStringLiteral("none");
    const QString name = window->objectName();
    return name.isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : name;
}

} // namespace

WidgetPopupMenus::WidgetPopupMenus() : m_focusWatch(std::make_unique<QObject>())
{
    // Each menu takes the keyboard while it shows and gives it back as it closes: the log says
    // which window Qt holds to have the keyboard at each step.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::focusWindowChanged, m_focusWatch.get(),
                         [](QWindow* window) { qCDebug(lcMenus) << "focus window now" << described(window); });
}

WidgetPopupMenus::~WidgetPopupMenus()
{
    delete m_open.data();
}

void WidgetPopupMenus::show(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent,
                            QObject* context, std::function<void(std::optional<int>)> done)
{
    qCDebug(lcMenus).nospace() << "showing a menu of " << items.size() << " items at " << globalPos
                               << (isOpen() ? ", in place of the one open" : "");
    if (m_open) {
        // Closed without a choice: its owner asked for another menu.
        QMenu* old = openMenu();
        m_open = nullptr;
        if (old)
            old->hide();
    }
    if (!context)
        return;
    auto answer = std::make_shared<Answer>();
    answer->done = std::move(done);

    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("popupMenu"));
    fill(menu, items, answer);
    m_open = menu;

    auto shown = std::make_shared<QElapsedTimer>();
    QObject::connect(menu, &QMenu::aboutToShow, menu, [shown] {
        shown->start();
        qCDebug(lcMenus) << "menu shown";
    });
    // A chosen action is triggered after the menu has hidden: the answer is read once that ran.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, answer, shown] {
        qCDebug(lcMenus) << "menu hiding after" << (shown->isValid() ? shown->elapsed() : -1) << "ms";
        QTimer::singleShot(0, menu, [menu, answer] {
            if (answer->finished || menu->isVisible())
                return;
            answer->finished = true;
            menu->deleteLater();
            qCDebug(lcMenus) << "menu closed," << (answer->chosen ? "an item chosen" : "nothing chosen");
            if (std::function<void(std::optional<int>)> done = std::move(answer->done))
                done(answer->chosen);
        });
    });
    // The menu's owner is gone: the menu closes and answers nothing.
    QObject::connect(context, &QObject::destroyed, menu, [menu, answer] {
        answer->finished = true;
        answer->done = nullptr;
        menu->hide();
        menu->deleteLater();
    });

    if (parent) {
        menu->winId();
        if (QWindow* window = menu->windowHandle())
            window->setTransientParent(parent);
    }
    menu->popup(globalPos);
}

bool WidgetPopupMenus::isOpen() const
{
    const QMenu* menu = openMenu();
    return menu && menu->isVisible();
}

QMenu* WidgetPopupMenus::openMenu() const
{
    return qobject_cast<QMenu*>(m_open.data());
}

} // namespace larkspan
