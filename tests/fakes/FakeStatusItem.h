#pragma once

#include "platform/LockTriggers.h"
#include "platform/StatusItem.h"

namespace larkspan::test {

// Keeps what the application shows in the tray, for tests to read.
class FakeStatusItem : public StatusItem {
    Q_OBJECT
public:
    void setVisible(bool visible) override
    {
        m_visible = visible;
        ++iconUpdates;
    }
    bool isVisible() const override { return m_visible; }
    void setSymbol(const QString& symbol) override
    {
        this->symbol = symbol;
        ++symbolSets;
    }
    void setTitle(const QString& title) override { m_title = title; }
    QString title() const override { return m_title; }
    void setCountKind(CountKind kind) override { countKind = kind; }
    void setMenu(const QList<Row>& rows) override
    {
        this->rows = rows;
        ++menuSets;
    }
    bool isMenuOpen() const override { return menuOpen; }
    // Opens the menu as the tray does: it asks for its rows first.
    void openMenu()
    {
        Q_EMIT menuAboutToShow();
        menuOpen = true;
    }
    void popUpMenu() override { ++popUps; }
    void showMessage(const QString&, const QString& message, int) override { messages << message; }

    QString symbol;
    CountKind countKind = CountKind::none;
    int symbolSets = 0;
    int iconUpdates = 0; // every redraw of the icon sets its visibility
    QList<Row> rows;
    int menuSets = 0;
    bool menuOpen = false;
    int popUps = 0;
    QStringList messages;

private:
    bool m_visible = false;
    QString m_title;
};

// Lock triggers the test fires by hand.
class FakeLockTriggers : public LockTriggers {
    Q_OBJECT
public:
    void fire(Reason reason = Reason::screenSaver) { Q_EMIT triggered(reason); }
};

} // namespace larkspan::test
