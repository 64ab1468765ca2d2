#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

namespace larkspan {

// The application's icon in the desktop's tray with its menu. The menu is described as rows (a
// model the application builds and tests read); the platform turns them into a real menu.
class StatusItem : public QObject {
    Q_OBJECT

public:
    struct Row {
        enum class Kind { item, separator, submenu };
        Kind kind = Kind::item;
        QString id; // what the row does ("open", "copyRecent", …); empty for separators
        QString title;
        QString symbol; // the symbol name shown beside the title; may be empty
        bool enabled = true;
        bool checkable = false;
        bool checked = false;
        QString keyHint;     // portable key sequence text such as "Ctrl+Alt+T"; empty for none
        QVariant value;      // the row's payload (an entry id, a number of seconds); may be null
        QList<Row> children; // submenu rows
        bool operator==(const Row& other) const
        {
            if (kind != other.kind || id != other.id || title != other.title || symbol != other.symbol
                || enabled != other.enabled || checkable != other.checkable || checked != other.checked
                || keyHint != other.keyHint || value != other.value || children.size() != other.children.size())
                return false;
            for (qsizetype i = 0; i < children.size(); ++i)
                if (!(children.at(i) == other.children.at(i)))
                    return false;
            return true;
        }
    };

    // What the number in the title counts: the history's entries or the paste stack's. Trays that
    // draw the number on the icon draw the two differently.
    enum class CountKind { none, history, stack };

    using QObject::QObject;
    ~StatusItem() override = default;

    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // The symbol name (e.g. "doc.on.clipboard", "pause.circle") shown as the icon.
    virtual void setSymbol(const QString& symbol) = 0;
    // Short text beside the icon (a count or " Reading…"); trays without titles show it otherwise.
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    // Set before the title it describes.
    virtual void setCountKind(CountKind kind) = 0;
    // The rows of the menu shown when the user opens it.
    virtual void setMenu(const QList<Row>& rows) = 0;
    // Whether the menu is open on screen now (as far as this side knows: a tray that draws the menu
    // itself from an exported copy may show it without saying so).
    virtual bool isMenuOpen() const { return false; }
    // Opens the menu under the icon now.
    virtual void popUpMenu() = 0;
    // A short notice next to the icon.
    virtual void showMessage(const QString& title, const QString& message, int milliseconds) = 0;
    // The icon's rectangle on screen; an empty one when the tray does not tell.
    virtual QRect geometry() const { return {}; }

Q_SIGNALS:
    // An ordinary (primary) click on the icon.
    void clicked();
    // The menu is about to open: the owner brings its rows up to date now.
    void menuAboutToShow();
    // The user chose a row of the menu.
    void rowChosen(const larkspan::StatusItem::Row& row);
};

} // namespace larkspan
