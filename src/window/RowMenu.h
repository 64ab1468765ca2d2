#pragma once

#include "platform/PopupMenus.h"
#include "tools/QuickAction.h"
#include "window/ClipRow.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace larkspan {

class WindowHost;

// What a row's menus ask of the window. Every call names the entry by its id: the window finds it
// again when the item is chosen (the menu may stay open while the history changes under it) and
// does nothing when it is gone. The window must outlive the menus it builds.
class RowActions {
public:
    virtual ~RowActions() = default;
    virtual void transformEntry(const QUuid& id, TextTransform transform) = 0;
    virtual void assignEntry(const QUuid& id, const std::optional<QString>& collection) = 0;
    virtual void newCollectionFor(const QUuid& id) = 0;
    // The entry's quick actions, asked once when the context menu opens.
    virtual QList<QuickAction> quickActionsFor(const QUuid& id) = 0;
    virtual void toggleBasketFor(const QUuid& id) = 0;
    virtual void previewEntry(const QUuid& id) = 0;
    virtual void chooseEntry(const QUuid& id) = 0;
    virtual void togglePinFor(const QUuid& id) = 0;
    virtual void deleteEntry(const QUuid& id) = 0;
    // Stops recording the entry's application (offered only when the row says it can).
    virtual void ignoreAppOf(const QUuid& id) = 0;
    virtual void runAIAction(const QUuid& id, const AIActionItem& action) = 0;
    virtual void noteFor(const QUuid& id) = 0;
    virtual void setDeleteTimerFor(const QUuid& id, std::optional<double> seconds) = 0;
    // The full picture of a picture entry; asked when the context menu of a picture row opens.
    virtual std::optional<QImage> pictureOf(const QUuid& id) = 0;
    // This desktop has no share sheet: "Share…" offers what it has. A link or a file opens with
    // the desktop's default application; a text or a picture is saved to a file the user picks.
    virtual void openWithDesktop(const QUrl& url) = 0;
    virtual void saveTextOf(const QUuid& id) = 0;
    virtual void savePicture(const QImage& image) = 0;
};

// One item of a menu: an action, a separator, a submenu, or a line of plain text.
struct MenuEntry {
    enum class Type { action, separator, submenu, label };
    Type type = Type::action;
    QString title;
    QString symbol;
    bool checkable = false; // one of several choices: shown with a check mark when checked
    bool checked = false;
    bool destructive = false;
    bool enabled = true;
    QList<MenuEntry> children;
    std::function<void()> run;

    static MenuEntry action(QString title, std::function<void()> run, QString symbol = {});
    static MenuEntry separator();
    static MenuEntry submenu(QString title, QList<MenuEntry> children, QString symbol = {});
    static MenuEntry label(QString title);
};

namespace RowMenu {
// The context menu of a row, built when it opens: quickActionsFor() is asked once, and pictureOf()
// once for a picture entry.
QList<MenuEntry> contextMenu(const RowInputs& inputs, RowActions& actions);
// The AI menu behind the row's "AI" control (empty when there are no actions).
QList<MenuEntry> aiMenu(const RowInputs& inputs, RowActions& actions);
} // namespace RowMenu

// A menu of the window, built by its C++ side each time it opens. popup() shows it as the
// desktop's popup menu (WindowHost::showMenu) and runs the chosen action once it closed; QML only
// says where. entries() gives the same menu as nested maps (type, title, symbol, checked,
// destructive, enabled, id, children) for the views that draw actions themselves (the quick action
// buttons), and trigger(id) runs the action with that id.
class MenuModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)

public:
    // `host` shows the menus (null: popup() shows nothing); it must outlive the model.
    explicit MenuModel(WindowHost* host = nullptr, QObject* parent = nullptr);

    void setEntries(const QList<MenuEntry>& entries);
    QVariantList entries() const { return m_entries; }
    // The menu as the desktop shows it, the actions numbered as trigger() takes them.
    QList<PopupMenuItem> items() const { return m_items; }
    Q_INVOKABLE void trigger(int id);
    Q_INVOKABLE void clear()
    {
        if (!m_entries.isEmpty())
            setEntries({});
    }

    // Shows the menu at a point of the screen (device-independent pixels) over `parent`; false when
    // it has no entries or nothing can show it. The chosen action runs after the menu closed (its
    // entries as they were when it opened, whatever was built since), then closed() is emitted.
    Q_INVOKABLE bool popup(const QPointF& globalPos, QWindow* parent);
    bool isOpen() const { return m_open > 0; }

Q_SIGNALS:
    void entriesChanged();
    void openChanged();
    // A menu shown by popup() closed, after its chosen action (if any) ran.
    void closed();

private:
    using Actions = std::vector<std::function<void()>>;
    QVariantList convert(const QList<MenuEntry>& entries, Actions& actions, QList<PopupMenuItem>& items);

    WindowHost* m_host;
    QVariantList m_entries;
    QList<PopupMenuItem> m_items;
    std::shared_ptr<const Actions> m_actions;
    int m_open = 0;
};

} // namespace larkspan
