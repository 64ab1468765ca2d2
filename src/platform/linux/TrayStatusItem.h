#pragma once

#include "platform/StatusItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace larkspan {

// The tray icon (StatusNotifierItem where the desktop hosts one, XEmbed otherwise) with a menu
// built from the rows. Trays show no title text: the title goes into the tooltip.
class TrayStatusItem : public StatusItem {
    Q_OBJECT

public:
    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void setVisible(bool visible) override;
    bool isVisible() const override { return m_visible; }
    bool isMenuOpen() const override { return m_menu && m_menu->isVisible(); }
    void setSymbol(const QString& symbol) override;
    void setTitle(const QString& title) override;
    QString title() const override { return m_title; }
    void setCountKind(CountKind kind) override;
    void setMenu(const QList<Row>& rows) override;
    void popUpMenu() override;
    void showMessage(const QString& title, const QString& message, int milliseconds) override;
    QRect geometry() const override { return m_tray.geometry(); }

    // Made on first use.
    QMenu& menu();
    QSystemTrayIcon& tray() { return m_tray; }
    // The desktop icon name for a symbol name, and the icon itself (a drawn one when the theme
    // has none).
    static QString themeIconName(const QString& symbol);
    static QIcon icon(const QString& symbol);
    // The drawn icon at one size in device pixels, laid out on that size's pixel grid so that
    // small marks (the pause bars) stay apart at tray sizes.
    static QPixmap drawnSymbol(const QString& symbol, int size);
    // The icon with the title's number drawn on it: the history's count on a grey pill, the paste
    // stack's on a blue card with a second card behind it, so the two read apart at 22 px.
    static QIcon iconWithCount(const QIcon& icon, const QString& count, CountKind kind);
    // The sizes the icon is drawn at; trays pick the nearest.
    static constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64};

private:
    void fill(QMenu& menu, const QList<Row>& rows);

    QSystemTrayIcon m_tray;
    std::unique_ptr<QMenu> m_menu;
    QList<Row> m_rows;
    QIcon m_icon;
    QString m_title;
    CountKind m_countKind = CountKind::none;
    bool m_visible = false;
};

} // namespace larkspan
