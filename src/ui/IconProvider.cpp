#include "ui/IconProvider.h"

#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace larkspan {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(u'/');
    const QString name = slash < 0 ? id : id.left(slash);
    QColor colour = slash < 0 ? QColor() : QColor(id.mid(slash + 1));
    if (!colour.isValid())
        colour = Qt::black;
    int side = std::max(requestedSize.width(), requestedSize.height());
    side = side <= 0 ? kDefaultSide : std::min(side, kLargestSide);
    QImage image;
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        image = themed.pixmap(QSize(side, side)).toImage();
    if (image.isNull())
        image = drawn(name, side, colour);
    if (image.isNull()) {
        image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size)
        *size = image.size();
    return image;
}

QImage IconProvider::drawn(const QString& name, int side, const QColor& colour)
{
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
    } else if (name == QLatin1String("document-edit")) {
        // A pencil, point down to the left.
        QPainterPath pencil;
        pencil.moveTo(s * 0.14, s * 0.86);
        pencil.lineTo(s * 0.2, s * 0.64);
        pencil.lineTo(s * 0.66, s * 0.18);
        pencil.lineTo(s * 0.82, s * 0.34);
        pencil.lineTo(s * 0.36, s * 0.8);
        pencil.closeSubpath();
        painter.drawPath(pencil);
        painter.drawLine(QPointF(s * 0.56, s * 0.28), QPointF(s * 0.72, s * 0.44));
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
    } else {
        return {};
    }
    return image;
}

} // namespace larkspan
