#include "ui/IconPictures.h"

#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <algorithm>

namespace larkspan::IconPictures {

QString standInPath(const QString& folder, const QString& name)
{
    // Names come from the windows and from desktop entries: only plain file names are looked up.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*$"));
    if (!plain.match(name).hasMatch())
        return {};
    return QStringLiteral(":/Larkspan/") + folder + u'/' + name + QStringLiteral(".svg");
}

QImage renderStandIn(const QString& path, int side, const QColor& colour)
{
    // A missing file is an ordinary answer here (the theme or another name may serve): asked only
    // of files that exist, the renderer has nothing to warn about.
    if (path.isEmpty() || side <= 0 || !QFile::exists(path))
        return {};
    QSvgRenderer svg(path);
    if (!svg.isValid())
        return {};
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, side, side));
    }
    // Drawn black with white cut-outs: a pixel's cover less its white is the ink's cover (with
    // premultiplied colours the white is in every channel), which becomes the colour's opacity.
    const QRgb ink = colour.rgb();
    const int opacity = colour.alpha();
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            const QRgb pixel = line[x];
            const int cover = std::clamp(qAlpha(pixel) - qRed(pixel), 0, 255);
            line[x] = cover == 0 ? 0u : qPremultiply(qRgba(qRed(ink), qGreen(ink), qBlue(ink), cover * opacity / 255));
        }
    }
    return image;
}

QImage recoloured(const QImage& picture, const QColor& colour)
{
    if (picture.isNull())
        return {};
    QImage out = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&out);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(out.rect(), colour);
    return out;
}

QImage fromTheme(const QString& name, int side)
{
    const QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QImage() : icon.pixmap(QSize(side, side)).toImage();
}

} // namespace larkspan::IconPictures
