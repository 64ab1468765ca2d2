#include "platform/linux/TrayStatusItem.h"

#include <QFont>
#include <QHash>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace larkspan {

namespace {
// Menu texts are shown as they are: "&" is not a mnemonic marker (entry texts hold it often).
QString menuText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

TrayStatusItem::TrayStatusItem(QObject* parent) : StatusItem(parent), m_menu(std::make_unique<QMenu>())
{
    m_tray.setToolTip(QStringLiteral("Larkspan"));
    m_tray.setIcon(icon(QStringLiteral("doc.on.clipboard")));
    m_tray.setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
}

TrayStatusItem::~TrayStatusItem()
{
    m_tray.setContextMenu(nullptr);
}

QString TrayStatusItem::themeIconName(const QString& symbol)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("pause.circle"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("play.circle"), QStringLiteral("media-playback-start")},
        {QStringLiteral("text.viewfinder"), QStringLiteral("edit-find")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-list-details")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("eraser"), QStringLiteral("edit-clear")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("power"), QStringLiteral("system-run")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("system-software-update")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-contents")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("xmark.circle"), QStringLiteral("application-exit")},
    };
    return names.value(symbol, QStringLiteral("edit-paste"));
}

QIcon TrayStatusItem::icon(const QString& symbol)
{
    const QIcon themed = QIcon::fromTheme(themeIconName(symbol));
    if (!themed.isNull())
        return themed;
    // Drawn fallback: a clipboard, with a bar for pause and a lens for reading.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x3b, 0x5b, 0xdb), 2.5));
    painter.setBrush(QColor(0xf2, 0xf4, 0xff));
    painter.drawRoundedRect(QRectF(6, 5, 20, 24), 3, 3);
    painter.setBrush(QColor(0x3b, 0x5b, 0xdb));
    painter.drawRoundedRect(QRectF(11, 2, 10, 6), 2, 2);
    if (symbol == QLatin1String("pause.circle")) {
        painter.drawRect(QRectF(12, 13, 3, 10));
        painter.drawRect(QRectF(17, 13, 3, 10));
    } else if (symbol == QLatin1String("text.viewfinder")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(10, 12, 9, 9));
        painter.drawLine(QPointF(18, 20), QPointF(22, 24));
    } else {
        painter.drawLine(QPointF(10, 15), QPointF(22, 15));
        painter.drawLine(QPointF(10, 20), QPointF(22, 20));
    }
    painter.end();
    return QIcon(pixmap);
}

void TrayStatusItem::setVisible(bool visible)
{
    m_visible = visible;
    m_tray.setVisible(visible);
}

void TrayStatusItem::setSymbol(const QString& symbol)
{
    m_icon = icon(symbol);
    m_tray.setIcon(iconWithCount(m_icon, m_title.trimmed()));
}

void TrayStatusItem::setTitle(const QString& title)
{
    m_title = title;
    const QString trimmed = title.trimmed();
    m_tray.setToolTip(trimmed.isEmpty() ? QStringLiteral("Larkspan") : QStringLiteral("Larkspan — ") + trimmed);
    if (!m_icon.isNull())
        m_tray.setIcon(iconWithCount(m_icon, trimmed));
}

QIcon TrayStatusItem::iconWithCount(const QIcon& base, const QString& count)
{
    bool number = false;
    const int value = count.toInt(&number);
    if (!number)
        return base; // no count ("Reading…" shows in the tooltip and the symbol)
    QPixmap pixmap = base.pixmap(QSize(32, 32));
    if (pixmap.isNull()) {
        pixmap = QPixmap(32, 32);
        pixmap.fill(Qt::transparent);
    }
    const QString text = value > 99 ? QStringLiteral("99+") : QString::number(value);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(text.size() > 2 ? 10 : 13);
    font.setBold(true);
    painter.setFont(font);
    const QRectF badge(32 - (text.size() > 1 ? 24 : 16), 16, text.size() > 1 ? 24 : 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd9, 0x30, 0x25));
    painter.drawRoundedRect(badge, 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    painter.end();
    return QIcon(pixmap);
}

void TrayStatusItem::setMenu(const QList<Row>& rows)
{
    if (rows.size() == m_rows.size() && std::equal(rows.begin(), rows.end(), m_rows.begin()))
        return;
    m_rows = rows;
    m_menu->clear();
    fill(*m_menu, rows);
}

void TrayStatusItem::fill(QMenu& menu, const QList<Row>& rows)
{
    for (const Row& row : rows) {
        switch (row.kind) {
        case Row::Kind::separator: menu.addSeparator(); break;
        case Row::Kind::submenu: {
            QMenu* sub = menu.addMenu(menuText(row.title));
            if (!row.symbol.isEmpty())
                sub->setIcon(QIcon::fromTheme(themeIconName(row.symbol)));
            sub->setEnabled(row.enabled);
            fill(*sub, row.children);
            break;
        }
        case Row::Kind::item: {
            QAction* action = menu.addAction(menuText(row.title));
            if (!row.symbol.isEmpty())
                action->setIcon(QIcon::fromTheme(themeIconName(row.symbol)));
            action->setEnabled(row.enabled);
            action->setCheckable(row.checkable);
            action->setChecked(row.checked);
            if (!row.keyHint.isEmpty())
                action->setShortcut(QKeySequence(row.keyHint, QKeySequence::PortableText));
            action->setShortcutContext(Qt::WidgetShortcut); // a hint only: the hot key is global
            // A click flips a check mark by itself; the mark shows the rows' state, which the
            // chosen row may or may not change (launching at login can fail).
            connect(action, &QAction::triggered, this, [this, action, row] {
                action->setChecked(row.checked);
                Q_EMIT rowChosen(row);
            });
            break;
        }
        }
    }
}

void TrayStatusItem::popUpMenu()
{
    Q_EMIT menuAboutToShow();
    const QRect geometry = m_tray.geometry();
    m_menu->popup(geometry.isValid() ? geometry.bottomLeft() : QCursor::pos());
}

void TrayStatusItem::showMessage(const QString& title, const QString& message, int milliseconds)
{
    if (m_tray.supportsMessages())
        m_tray.showMessage(title, message, QSystemTrayIcon::Information, milliseconds);
}

} // namespace larkspan
