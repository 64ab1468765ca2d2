#include "ui/IconProvider.h"

#include "ui/SymbolIcons.h"
#include "ui/UnresolvedNames.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace larkspan {

namespace {

UnresolvedNames& unresolvedNames()
{
    static UnresolvedNames names;
    return names;
}

void noteUnresolved(const QString& name)
{
    if (unresolvedNames().note(name))
        qWarning("No icon named \"%s\" in the theme and no stand-in: drawn blank", qUtf8Printable(name));
}

// Names whose stand-in is another name's: the same picture under the theme's several names.
QString drawnAs(const QString& name)
{
    static const QHash<QString, QString> same = {
        {QStringLiteral("help-about"), QStringLiteral("help-contents")},
        {QStringLiteral("help-browser"), QStringLiteral("help-contents")},
        {QStringLiteral("help-hint"), QStringLiteral("help-contents")},
        {QStringLiteral("dialog-question"), QStringLiteral("help-contents")},
        {QStringLiteral("emblem-system"), QStringLiteral("preferences-system")},
        {QStringLiteral("user-trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("edit-clear-all"), QStringLiteral("edit-clear")},
        {QStringLiteral("system-search"), QStringLiteral("edit-find")},
    };
    return same.value(name, name);
}

// Names whose stand-in is one of the window's symbols (SymbolIcons), drawn the same way.
QString symbolFor(const QString& name)
{
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("image-x-generic"), QStringLiteral("photo")},
        {QStringLiteral("input-keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("preferences-desktop-keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("preferences-desktop-keyboard-shortcuts"), QStringLiteral("keyboard")},
        {QStringLiteral("insert-link"), QStringLiteral("link")},
        {QStringLiteral("text-x-script"), QStringLiteral("chevron.left.forwardslash.chevron.right")},
        {QStringLiteral("format-justify-left"), QStringLiteral("text.alignleft")},
        {QStringLiteral("text-x-generic"), QStringLiteral("doc.fill")},
        {QStringLiteral("document-properties"), QStringLiteral("doc.fill")},
        {QStringLiteral("document-save"), QStringLiteral("square.and.arrow.down")},
        {QStringLiteral("document-import"), QStringLiteral("arrow.down.doc")},
        {QStringLiteral("edit-select-text"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("edit-select-all"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("changes-prevent"), QStringLiteral("lock.fill")},
        {QStringLiteral("dialog-password"), QStringLiteral("lock.fill")},
        {QStringLiteral("view-hidden"), QStringLiteral("eye.slash")},
        {QStringLiteral("mail-send"), QStringLiteral("envelope.fill")},
    };
    return symbols.value(name);
}

} // namespace

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QStringList IconProvider::unresolved()
{
    return unresolvedNames().names();
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    QColor colour = slash < 0 ? QColor() : QColor(id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::black;
    int side = std::max(requestedSize.width(), requestedSize.height());
    side = side <= 0 ? kDefaultSide : std::min(side, kLargestSide);
    // "first,second": the first name the theme has, else the first with a stand-in.
    const QStringList names = name.split(u',', Qt::SkipEmptyParts);
    QImage image;
    for (const QString& candidate : names) {
        const QIcon themed = QIcon::fromTheme(candidate);
        if (!themed.isNull())
            image = themed.pixmap(QSize(side, side)).toImage();
        if (!image.isNull())
            break;
    }
    for (qsizetype i = 0; image.isNull() && i < names.size(); ++i)
        image = drawn(names[i], side, colour);
    if (image.isNull()) {
        noteUnresolved(name);
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

QImage IconProvider::drawn(const QString& asked, int side, const QColor& colour)
{
    const QString name = drawnAs(asked);
    if (const QString symbol = symbolFor(name); !symbol.isEmpty())
        return SymbolIcons::drawn(symbol, side, colour);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QPen pen(colour, std::max<qreal>(1.0, s / 12.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QFont font;
    font.setPixelSize(int(s * 0.8));
    font.setBold(true);
    painter.setFont(font);
    if (name == QLatin1String("edit-paste")) {
        // A clipboard: the board, its clip, and lines of text.
        painter.drawRoundedRect(QRectF(s * 0.18, s * 0.14, s * 0.64, s * 0.78), s * 0.08, s * 0.08);
        painter.setBrush(colour);
        painter.drawRoundedRect(QRectF(s * 0.34, s * 0.06, s * 0.32, s * 0.16), s * 0.04, s * 0.04);
        painter.setBrush(Qt::NoBrush);
        for (const qreal y : {0.42, 0.58, 0.74})
            painter.drawLine(QPointF(s * 0.32, s * y), QPointF(s * 0.68, s * y));
    } else if (name == QLatin1String("help-contents")) {
        painter.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        font.setPixelSize(int(s * 0.6));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
    } else if (name == QLatin1String("preferences-system")) {
        // A cog: a ring with eight teeth.
        const QPointF centre(s / 2, s / 2);
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 45.0);
            painter.drawLine(QPointF(0, -s * 0.30), QPointF(0, -s * 0.44));
            painter.restore();
        }
        painter.drawEllipse(centre, s * 0.27, s * 0.27);
        painter.drawEllipse(centre, s * 0.09, s * 0.09);
    } else if (name == QLatin1String("edit-find")) {
        painter.drawEllipse(QRectF(s * 0.12, s * 0.12, s * 0.52, s * 0.52));
        pen.setWidthF(std::max<qreal>(1.5, s / 8.0));
        painter.setPen(pen);
        painter.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.88, s * 0.88));
    } else if (name == QLatin1String("edit-clear")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPen cross(Qt::black, std::max<qreal>(1.0, s / 9.0));
        cross.setCapStyle(Qt::RoundCap);
        painter.setPen(cross);
        painter.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
        painter.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
    } else if (name == QLatin1String("view-filter") || name == QLatin1String("view-filter-on")) {
        // A ring (filled while filters are on) around three lines growing shorter downwards.
        const QRectF ring(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
        if (name == QLatin1String("view-filter-on")) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(ring);
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            pen.setColor(Qt::black);
        } else {
            painter.drawEllipse(ring);
        }
        painter.setPen(pen);
        painter.drawLine(QPointF(s * 0.28, s * 0.36), QPointF(s * 0.72, s * 0.36));
        painter.drawLine(QPointF(s * 0.36, s * 0.52), QPointF(s * 0.64, s * 0.52));
        painter.drawLine(QPointF(s * 0.44, s * 0.68), QPointF(s * 0.56, s * 0.68));
    } else if (name == QLatin1String("list-add")) {
        painter.drawEllipse(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84));
        painter.drawLine(QPointF(s * 0.5, s * 0.28), QPointF(s * 0.5, s * 0.72));
        painter.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
    } else if (name == QLatin1String("edit-undo")) {
        // An arrow that turns back to the left.
        QPainterPath turn;
        turn.moveTo(s * 0.24, s * 0.42);
        turn.lineTo(s * 0.62, s * 0.42);
        turn.arcTo(QRectF(s * 0.42, s * 0.42, s * 0.44, s * 0.40), 90, -180);
        turn.lineTo(s * 0.40, s * 0.82);
        painter.drawPath(turn);
        painter.drawLine(QPointF(s * 0.24, s * 0.42), QPointF(s * 0.40, s * 0.26));
        painter.drawLine(QPointF(s * 0.24, s * 0.42), QPointF(s * 0.40, s * 0.58));
    } else if (name == QLatin1String("document-edit")) {
        // A page with lines and a pencil across its corner.
        painter.drawRoundedRect(QRectF(s * 0.14, s * 0.10, s * 0.56, s * 0.78), s * 0.06, s * 0.06);
        for (const qreal y : {0.32, 0.48, 0.64})
            painter.drawLine(QPointF(s * 0.26, s * y), QPointF(s * 0.52, s * y));
        pen.setWidthF(std::max<qreal>(1.5, s / 7.0));
        painter.setPen(pen);
        painter.drawLine(QPointF(s * 0.52, s * 0.86), QPointF(s * 0.88, s * 0.42));
    } else if (name == QLatin1String("folder-new")) {
        QPainterPath folder;
        folder.moveTo(s * 0.08, s * 0.82);
        folder.lineTo(s * 0.08, s * 0.18);
        folder.lineTo(s * 0.38, s * 0.18);
        folder.lineTo(s * 0.46, s * 0.30);
        folder.lineTo(s * 0.92, s * 0.30);
        folder.lineTo(s * 0.92, s * 0.82);
        folder.closeSubpath();
        painter.drawPath(folder);
        painter.drawLine(QPointF(s * 0.5, s * 0.42), QPointF(s * 0.5, s * 0.72));
        painter.drawLine(QPointF(s * 0.35, s * 0.57), QPointF(s * 0.65, s * 0.57));
    } else if (name == QLatin1String("dialog-warning")) {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.08);
        triangle.lineTo(s * 0.94, s * 0.9);
        triangle.lineTo(s * 0.06, s * 0.9);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(triangle);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        font.setPixelSize(int(s * 0.55));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, s * 0.2, s, s * 0.7), Qt::AlignCenter, QStringLiteral("!"));
    } else if (name == QLatin1String("edit-delete")) {
        // A bin: the lid with its handle, the body and two grooves.
        painter.drawLine(QPointF(s * 0.16, s * 0.24), QPointF(s * 0.84, s * 0.24));
        painter.drawLine(QPointF(s * 0.4, s * 0.12), QPointF(s * 0.6, s * 0.12));
        QPainterPath body;
        body.moveTo(s * 0.24, s * 0.24);
        body.lineTo(s * 0.3, s * 0.9);
        body.lineTo(s * 0.7, s * 0.9);
        body.lineTo(s * 0.76, s * 0.24);
        painter.drawPath(body);
        painter.drawLine(QPointF(s * 0.43, s * 0.4), QPointF(s * 0.44, s * 0.76));
        painter.drawLine(QPointF(s * 0.57, s * 0.4), QPointF(s * 0.56, s * 0.76));
    } else if (name == QLatin1String("go-previous")) {
        painter.drawPolyline(
            QPolygonF({QPointF(s * 0.64, s * 0.16), QPointF(s * 0.3, s * 0.5), QPointF(s * 0.64, s * 0.84)}));
    } else if (name == QLatin1String("insert-text")) {
        // A letter beside a text cursor.
        font.setPixelSize(int(s * 0.72));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, s * 0.7, s), Qt::AlignCenter, QStringLiteral("A"));
        painter.drawLine(QPointF(s * 0.8, s * 0.16), QPointF(s * 0.8, s * 0.84));
        painter.drawLine(QPointF(s * 0.7, s * 0.16), QPointF(s * 0.9, s * 0.16));
        painter.drawLine(QPointF(s * 0.7, s * 0.84), QPointF(s * 0.9, s * 0.84));
    } else if (name == QLatin1String("format-text-bold")) {
        font.setPixelSize(int(s * 0.86));
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("B"));
    } else if (name == QLatin1String("camera-photo")) {
        QPainterPath body;
        body.moveTo(s * 0.08, s * 0.3);
        body.lineTo(s * 0.3, s * 0.3);
        body.lineTo(s * 0.38, s * 0.18);
        body.lineTo(s * 0.62, s * 0.18);
        body.lineTo(s * 0.7, s * 0.3);
        body.lineTo(s * 0.92, s * 0.3);
        body.lineTo(s * 0.92, s * 0.84);
        body.lineTo(s * 0.08, s * 0.84);
        body.closeSubpath();
        painter.drawPath(body);
        painter.drawEllipse(QPointF(s * 0.5, s * 0.56), s * 0.17, s * 0.17);
    } else if (name == QLatin1String("find-location")) {
        // A map pin: a drop with a hole, pointing down.
        QPainterPath drop;
        drop.moveTo(s * 0.5, s * 0.92);
        drop.cubicTo(s * 0.3, s * 0.64, s * 0.18, s * 0.52, s * 0.18, s * 0.38);
        drop.arcTo(QRectF(s * 0.18, s * 0.06, s * 0.64, s * 0.64), 180, -180);
        drop.cubicTo(s * 0.82, s * 0.52, s * 0.7, s * 0.64, s * 0.5, s * 0.92);
        painter.drawPath(drop);
        painter.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.1, s * 0.1);
    } else if (name == QLatin1String("application-x-executable")) {
        // A program's window: a frame with its title bar.
        painter.drawRoundedRect(QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.72), s * 0.08, s * 0.08);
        painter.drawLine(QPointF(s * 0.08, s * 0.34), QPointF(s * 0.92, s * 0.34));
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        for (const qreal x : {0.18, 0.28})
            painter.drawEllipse(QPointF(s * x, s * 0.24), s * 0.035, s * 0.035);
    } else if (name == QLatin1String("document-open-recent") || name == QLatin1String("chronometer")) {
        // A clock face; the stopwatch has its crown on top.
        const bool watch = name == QLatin1String("chronometer");
        const QPointF centre(s * 0.5, watch ? s * 0.56 : s * 0.5);
        const qreal r = watch ? s * 0.36 : s * 0.42;
        painter.drawEllipse(centre, r, r);
        painter.drawLine(centre, centre + QPointF(0, -r * 0.62));
        painter.drawLine(centre, centre + QPointF(r * 0.48, r * 0.2));
        if (watch) {
            painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.1));
            painter.drawLine(QPointF(s * 0.4, s * 0.08), QPointF(s * 0.6, s * 0.08));
        }
    } else if (name == QLatin1String("applications-science")) {
        // A flask.
        QPainterPath flask;
        flask.moveTo(s * 0.4, s * 0.1);
        flask.lineTo(s * 0.4, s * 0.38);
        flask.lineTo(s * 0.14, s * 0.84);
        flask.lineTo(s * 0.86, s * 0.84);
        flask.lineTo(s * 0.6, s * 0.38);
        flask.lineTo(s * 0.6, s * 0.1);
        painter.drawPath(flask);
        painter.drawLine(QPointF(s * 0.32, s * 0.1), QPointF(s * 0.68, s * 0.1));
        painter.drawLine(QPointF(s * 0.28, s * 0.6), QPointF(s * 0.72, s * 0.6));
    } else if (name == QLatin1String("edit-cut")) {
        // Scissors: two rings and the crossing blades.
        painter.drawEllipse(QPointF(s * 0.26, s * 0.74), s * 0.13, s * 0.13);
        painter.drawEllipse(QPointF(s * 0.74, s * 0.74), s * 0.13, s * 0.13);
        painter.drawLine(QPointF(s * 0.34, s * 0.64), QPointF(s * 0.72, s * 0.1));
        painter.drawLine(QPointF(s * 0.66, s * 0.64), QPointF(s * 0.28, s * 0.1));
    } else if (name == QLatin1String("input-mouse")) {
        painter.drawRoundedRect(QRectF(s * 0.24, s * 0.08, s * 0.52, s * 0.84), s * 0.26, s * 0.26);
        painter.drawLine(QPointF(s * 0.5, s * 0.08), QPointF(s * 0.5, s * 0.4));
        painter.drawLine(QPointF(s * 0.24, s * 0.4), QPointF(s * 0.76, s * 0.4));
    } else if (name == QLatin1String("preferences-desktop-locale")) {
        // A globe: its outline, the equator and one meridian.
        const QRectF globe(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
        painter.drawEllipse(globe);
        painter.drawEllipse(QRectF(s * 0.3, s * 0.08, s * 0.4, s * 0.84));
        painter.drawLine(QPointF(s * 0.08, s * 0.5), QPointF(s * 0.92, s * 0.5));
    } else if (name == QLatin1String("security-high") || name == QLatin1String("security-medium")) {
        // A shield; the high one carries a tick.
        QPainterPath shield;
        shield.moveTo(s * 0.5, s * 0.06);
        shield.lineTo(s * 0.86, s * 0.2);
        shield.cubicTo(s * 0.86, s * 0.6, s * 0.72, s * 0.8, s * 0.5, s * 0.94);
        shield.cubicTo(s * 0.28, s * 0.8, s * 0.14, s * 0.6, s * 0.14, s * 0.2);
        shield.closeSubpath();
        painter.drawPath(shield);
        if (name == QLatin1String("security-high"))
            painter.drawPolyline(
                QPolygonF({QPointF(s * 0.34, s * 0.48), QPointF(s * 0.46, s * 0.62), QPointF(s * 0.68, s * 0.36)}));
    } else if (name == QLatin1String("starred")) {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const qreal r = s * (i % 2 == 0 ? 0.44 : 0.19);
            const qreal angle = (-90.0 + i * 36.0) * M_PI / 180.0;
            star << QPointF(s * 0.5 + r * std::cos(angle), s * 0.54 + r * std::sin(angle));
        }
        painter.drawPolygon(star);
    } else if (name == QLatin1String("system-shutdown")) {
        // The power sign: a ring open at the top and a stroke through the gap.
        painter.drawArc(QRectF(s * 0.14, s * 0.16, s * 0.72, s * 0.72), 120 * 16, 300 * 16);
        painter.drawLine(QPointF(s * 0.5, s * 0.08), QPointF(s * 0.5, s * 0.48));
    } else if (name == QLatin1String("system-software-update")) {
        // Two arrows chasing each other round a circle.
        const QRectF ring(s * 0.14, s * 0.14, s * 0.72, s * 0.72);
        painter.drawArc(ring, 20 * 16, 140 * 16);
        painter.drawArc(ring, 200 * 16, 140 * 16);
        painter.drawPolyline(
            QPolygonF({QPointF(s * 0.06, s * 0.32), QPointF(s * 0.17, s * 0.38), QPointF(s * 0.26, s * 0.28)}));
        painter.drawPolyline(
            QPolygonF({QPointF(s * 0.94, s * 0.68), QPointF(s * 0.83, s * 0.62), QPointF(s * 0.74, s * 0.72)}));
    } else if (name == QLatin1String("user-identity")) {
        painter.drawEllipse(QPointF(s * 0.5, s * 0.32), s * 0.18, s * 0.18);
        painter.drawArc(QRectF(s * 0.16, s * 0.58, s * 0.68, s * 0.64), 0, 180 * 16);
    } else if (name == QLatin1String("utilities-terminal")) {
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.14, s * 0.88, s * 0.72), s * 0.08, s * 0.08);
        painter.drawPolyline(
            QPolygonF({QPointF(s * 0.22, s * 0.36), QPointF(s * 0.36, s * 0.5), QPointF(s * 0.22, s * 0.64)}));
        painter.drawLine(QPointF(s * 0.46, s * 0.66), QPointF(s * 0.7, s * 0.66));
    } else if (name == QLatin1String("video-display")) {
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.12, s * 0.88, s * 0.58), s * 0.06, s * 0.06);
        painter.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.86));
        painter.drawLine(QPointF(s * 0.3, s * 0.88), QPointF(s * 0.7, s * 0.88));
    } else if (name == QLatin1String("view-app-grid")) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                painter.drawRoundedRect(QRectF(s * (0.1 + column * 0.3), s * (0.1 + row * 0.3), s * 0.2, s * 0.2),
                                        s * 0.04, s * 0.04);
        }
    } else if (name == QLatin1String("view-list-details") || name == QLatin1String("view-list-text")) {
        // Lines of a list, each after a bullet.
        for (const qreal y : {0.24, 0.5, 0.76}) {
            painter.drawLine(QPointF(s * 0.36, s * y), QPointF(s * 0.9, s * y));
            painter.drawPoint(QPointF(s * 0.14, s * y));
        }
    } else if (name == QLatin1String("x-office-calendar")) {
        painter.drawRoundedRect(QRectF(s * 0.1, s * 0.16, s * 0.8, s * 0.74), s * 0.08, s * 0.08);
        painter.drawLine(QPointF(s * 0.1, s * 0.38), QPointF(s * 0.9, s * 0.38));
        painter.drawLine(QPointF(s * 0.32, s * 0.06), QPointF(s * 0.32, s * 0.22));
        painter.drawLine(QPointF(s * 0.68, s * 0.06), QPointF(s * 0.68, s * 0.22));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const qreal x : {0.3, 0.5, 0.7})
            painter.drawEllipse(QPointF(s * x, s * 0.62), s * 0.05, s * 0.05);
    } else {
        return {};
    }
    return image;
}

} // namespace larkspan
