#pragma once

#include "tools/QuickAction.h"
#include "window/ClipRow.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace larkspan {

// What a row asks of the window. Empty functions are left out of the menus where the menus say
// so (onIgnoreApp) and do nothing otherwise.
struct RowActions {
    std::function<void(TextTransform)> onTransform;
    std::function<void(const std::optional<QString>&)> onAssign;
    std::function<void()> onNewCollection;
    std::function<QList<QuickAction>()> quickActions; // called when the context menu opens
    std::function<void()> onToggleBasket;
    std::function<void()> onPreview;
    std::function<void()> onChoose;
    std::function<void()> onPin;
    std::function<void()> onDelete;
    std::function<void()> onIgnoreApp;
    std::function<void(const AIActionItem&)> onAction;
    std::function<void()> onNote;
    std::function<void(std::optional<double>)> onDeleteTimer;
    // The full picture of a picture entry; called when the context menu of a picture row opens.
    std::function<std::optional<QImage>()> shareImage;
    // This desktop has no share sheet: "Share…" offers what it has. A link or a file opens with
    // the desktop's default application; a text or a picture is saved to a file the user picks.
    std::function<void(const QUrl&)> openWithDesktop;
    std::function<void()> saveText;
    std::function<void(const QImage&)> savePicture;
};

// One item of a menu: an action, a separator, a submenu, or a line of plain text.
struct MenuEntry {
    enum class Type { action, separator, submenu, label };
    Type type = Type::action;
    QString title;
    QString symbol;
    bool checked = false;
    bool destructive = false;
    QList<MenuEntry> children;
    std::function<void()> run;

    static MenuEntry action(QString title, std::function<void()> run, QString symbol = {});
    static MenuEntry separator();
    static MenuEntry submenu(QString title, QList<MenuEntry> children, QString symbol = {});
    static MenuEntry label(QString title);
};

namespace RowMenu {
// The context menu of a row, built when it opens: quickActions() is called once, and shareImage()
// once for a picture entry.
QList<MenuEntry> contextMenu(const RowInputs& inputs, const RowActions& actions);
// The AI menu behind the row's "AI" control (empty when there are no actions).
QList<MenuEntry> aiMenu(const RowInputs& inputs, const RowActions& actions);
} // namespace RowMenu

// A menu for QML: entries() gives nested maps (type, title, symbol, checked, destructive, id,
// children) and trigger(id) runs the action with that id. Built anew each time a menu opens.
class MenuModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)

public:
    explicit MenuModel(QObject* parent = nullptr);

    void setEntries(const QList<MenuEntry>& entries);
    QVariantList entries() const { return m_entries; }
    Q_INVOKABLE void trigger(int id);
    Q_INVOKABLE void clear() { setEntries({}); }

Q_SIGNALS:
    void entriesChanged();

private:
    QVariantList convert(const QList<MenuEntry>& entries);

    QVariantList m_entries;
    std::vector<std::function<void()>> m_actions;
};

} // namespace larkspan
