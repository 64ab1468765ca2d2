/*
 * Shows the program in the system tray: an icon that can carry a number, a tooltip and a menu
 * built from rows. Symbol, title and count kind are kept as members, because the icon is composed
 * from all three and a change to one redraws it with the other two. The plain icon stays in m_icon
 * and the badge is drawn on copies, so an old number never remains beneath a new one. Menu and
 * first icon are made by menu(), which the setters that need them call. Clicks and chosen rows
 * leave as signals.
 */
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
    // Qt draws a doubled ampersand as a single one, so "R&D" is passed as "R&&D" and reads "R&D"
    // in the menu.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

TrayStatusItem::TrayStatusItem(QObject* parent) : StatusItem(parent)
{
    m_tray.setToolTip(QStringLiteral("Larkspan"));
    connect(&m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT clicked();
    });
}

TrayStatusItem::~TrayStatusItem()
{
    // Members are destroyed in reverse order of declaration, so m_menu goes before m_tray. The
    // tray lets go of the menu here, while both still exist.
    m_tray.setContextMenu(nullptr);
}

// The menu (the program's first widget, which sets up the style) and the icon (a look-up in the
// icon theme) cost tens of milliseconds: they are made when first needed, once the program is
// answering, not while it starts.
QMenu& TrayStatusItem::menu()
{
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItem::menuAboutToShow);
        m_tray.setContextMenu(m_menu.get());
        // Without a symbol so far, the tray gets the clipboard as a stand-by. m_icon stays null,
        // which tells setTitle that there is no chosen icon to put a number on.
        if (m_icon.isNull())
            m_tray.setIcon(icon(QStringLiteral("doc.on.clipboard")));
    }
    return *m_menu;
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
    // A symbol missing from the table gets the clipboard's name, so the result is never empty.
    return names.value(symbol, QStringLiteral("edit-paste"));
}

QIcon TrayStatusItem::icon(const QString& symbol)
{
    const QIcon themed = QIcon::fromTheme(themeIconName(symbol));
    if (!themed.isNull())
        return themed;
    QIcon drawn;
    // One pixmap for each size, drawn separately instead of scaled from one, since the shapes are
    // rounded to each size's own pixels.
    for (const int size : iconSizes)
        drawn.addPixmap(drawnSymbol(symbol, size));
    return drawn;
}

QPixmap TrayStatusItem::drawnSymbol(const QString& symbol, int size)
{
    // A clipboard, with two bars for pause and a lens for reading, designed on 32 px and scaled.
    const qreal s = size / 32.0;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x3b, 0x5b, 0xdb);
    painter.setPen(QPen(ink, std::max(1.0, 2.5 * s)));
    painter.setBrush(QColor(0xf2, 0xf4, 0xff));
    painter.drawRoundedRect(QRectF(6 * s, 5 * s, 20 * s, 24 * s), 3 * s, 3 * s);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(11 * s, 2 * s, 10 * s, 6 * s), 2 * s, 2 * s);
    if (symbol == QLatin1String("pause.circle")) {
        // Whole pixels without smoothing: scaled and smoothed, the gap fills in below 32 px.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        // Worked at 22 px, where s is 0.6875: bar 2, gap 2, height 7, and left is 11 - 3 = 8. The
        // bars cover columns 8-9 and 12-13, with two clear columns between them. The lower limits
        // keep both bars and gap visible at the smallest sizes.
        const int bar = std::max(2, qRound(3.5 * s));
        const int gap = std::max(2, qRound(3 * s));
        const int height = std::max(5, qRound(10 * s));
        const int left = qRound(16 * s) - (2 * bar + gap) / 2;
        const int top = qRound(13 * s);
        painter.drawRect(QRect(left, top, bar, height));
        painter.drawRect(QRect(left + bar + gap, top, bar, height));
    } else if (symbol == QLatin1String("text.viewfinder")) {
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(10 * s, 12 * s, 9 * s, 9 * s));
        painter.drawLine(QPointF(18 * s, 20 * s), QPointF(22 * s, 24 * s));
    } else {
        painter.drawLine(QPointF(10 * s, 15 * s), QPointF(22 * s, 15 * s));
        painter.drawLine(QPointF(10 * s, 20 * s), QPointF(22 * s, 20 * s));
    }
    painter.end();
    return pixmap;
}

void TrayStatusItem::setVisible(bool visible)
{
    m_visible = visible;
    // Called for its side effect: the tray has its menu and an icon before it is shown.
    menu();
    m_tray.setVisible(visible);
}

void TrayStatusItem::setSymbol(const QString& symbol)
{
    // Set before menu() runs, so that a first call finds m_icon filled and skips the stand-by
    // icon.
    m_icon = icon(symbol);
    menu();
    m_tray.setIcon(iconWithCount(m_icon, m_title.trimmed(), m_countKind));
}

void TrayStatusItem::setTitle(const QString& title)
{
    // Kept untrimmed, as title() returns it; tooltip and badge use the trimmed text.
    m_title = title;
    const QString trimmed = title.trimmed();
    m_tray.setToolTip(trimmed.isEmpty() ? QStringLiteral("Larkspan") : QStringLiteral("Larkspan — ") + trimmed);
    // Before the first setSymbol there is nothing to draw on. The title is stored all the same,
    // and setSymbol adds the number later.
    if (!m_icon.isNull())
        m_tray.setIcon(iconWithCount(m_icon, trimmed, m_countKind));
}

void TrayStatusItem::setCountKind(CountKind kind)
{
    if (kind == m_countKind)
        return;
    m_countKind = kind;
    // Setting the same title again redraws the badge in the new style.
    setTitle(m_title);
}

QIcon TrayStatusItem::iconWithCount(const QIcon& base, const QString& count, CountKind kind)
{
    bool number = false;
    const int value = count.toInt(&number);
    if (!number || kind == CountKind::none)
        return base; // no count ("Reading…" shows in the tooltip and the symbol)
    // Three characters at most, which is what the badge is sized for: 99 stays "99", 100 becomes
    // "99+".
    const QString text = value > 99 ? QStringLiteral("99+") : QString::number(value);
    QIcon result;
    for (const int size : iconSizes) {
        QPixmap pixmap = base.pixmap(QSize(size, size));
        // An icon may return a pixmap smaller than asked for. It is then stretched over a canvas
        // of the full size, because the badge below is placed by `size`, not by the pixmap's own
        // measure. A null pixmap leaves the canvas transparent, with the badge alone.
        if (pixmap.isNull() || pixmap.size() != QSize(size, size)) {
            QPixmap canvas(size, size);
            canvas.fill(Qt::transparent);
            if (!pixmap.isNull()) {
                QPainter copy(&canvas);
                copy.drawPixmap(canvas.rect(), pixmap);
            }
            pixmap = canvas;
        }
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The badge covers the lower right: about half the height, wider for more digits.
        const int height = std::max(8, qRound(size * 0.5));
        // At 22 px the height is 11, and the width 11 for one digit, 17 for two and 22 for "99+".
        // The upper limit keeps the badge within the icon.
        const int width = std::min(size, text.size() == 1 ? height : qRound(height * (text.size() == 2 ? 1.5 : 2.0)));
        QFont font = painter.font();
        // "99+" gets a smaller font than one or two digits: at 22 px, 7 pixels against 9.
        font.setPixelSize(std::max(6, height - (text.size() > 2 ? 4 : 2)));
        font.setBold(true);
        painter.setFont(font);
        const QRectF badge(size - width, size - height, width, height);
        const QColor outline(255, 255, 255, 230); // reads on dark and light panels alike
        if (kind == CountKind::stack) {
            // A card with another one behind it, up and to the left: a stack.
            const qreal step = std::max(2.0, size / 11.0);
            painter.setPen(QPen(outline, 1));
            painter.setBrush(QColor(0x1e, 0x3a, 0x8a));
            // The rear card is painted first, so that the front one covers all but its upper left
            // rim. The half-pixel inset puts the one-pixel outline on whole pixels inside the
            // badge.
            painter.drawRoundedRect(badge.translated(-step, -step).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter.setBrush(QColor(0x25, 0x63, 0xeb));
            painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        } else {
            painter.setPen(QPen(outline, 1));
            painter.setBrush(QColor(0x4a, 0x4a, 0x4a));
            painter.drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), height / 2.0, height / 2.0);
        }
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

void TrayStatusItem::setMenu(const QList<Row>& rows)
{
    // Equal rows leave the built menu alone, so callers may pass the same list repeatedly without
    // its actions being destroyed and made anew. As m_rows starts empty, an empty first list
    // doesn't even create the menu.
    if (rows.size() == m_rows.size() && std::equal(rows.begin(), rows.end(), m_rows.begin()))
        return;
    m_rows = rows;
    // menu() creates the menu if need be, which is what makes the use of *m_menu on the next line
    // valid.
    menu().clear();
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
            // Submenus are filled by the same function, so rows can nest to any depth.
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
                // The row is captured by value, since m_rows may be replaced while the action
                // lives. The mark is put back before the signal goes out: a receiver may call
                // setMenu, which clears the menu, so nothing here touches the action afterwards.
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
    // Announced before the menu is fetched and placed, so that a receiver can bring the rows up to
    // date first. Showing the menu announces it again through aboutToShow, so receivers must cope
    // with two signals for one opening.
    Q_EMIT menuAboutToShow();
    const QRect geometry = m_tray.geometry();
    // Trays that don't report where the icon is give an invalid rectangle; the menu then opens at
    // the pointer.
    menu().popup(geometry.isValid() ? geometry.bottomLeft() : QCursor::pos());
}

void TrayStatusItem::showMessage(const QString& title, const QString& message, int milliseconds)
{
    // Where the desktop can't show tray messages, the message is dropped silently and the caller
    // isn't told.
    if (m_tray.supportsMessages())
        m_tray.showMessage(title, message, QSystemTrayIcon::Information, milliseconds);
}

} // namespace larkspan
