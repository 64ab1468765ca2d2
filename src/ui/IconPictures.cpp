#include "ui/IconPictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSvgRenderer>
#include <QThread>

#include <algorithm>
#include <memory>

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

namespace {

// How long a loader thread waits for the main thread to read the theme before it draws without it.
constexpr int kThemeWaitMs = 2000;

QImage drawnFromTheme(const QString& name, int side)
{
    const QIcon icon = QIcon::fromTheme(name);
    return icon.isNull() ? QImage() : icon.pixmap(QSize(side, side)).toImage();
}

} // namespace

QImage fromTheme(const QString& name, int side)
{
    // The icon theme (QIcon, its loader and their caches) belongs to the main thread, and pixmaps
    // cannot be made elsewhere on every platform. Asked on another thread (an image provider asked
    // by an image that loads asynchronously), the main thread draws the icon; the wait is bounded,
    // since the main thread may itself be waiting for the loader thread (the window closing).
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return drawnFromTheme(name, side);
    struct Answer {
        QSemaphore done;
        QImage image;
    };
    const auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, name, side] {
            answer->image = drawnFromTheme(name, side);
            answer->done.release();
        },
        Qt::QueuedConnection);
    if (!answer->done.tryAcquire(1, kThemeWaitMs))
        return {};
    return answer->image;
}

} // namespace larkspan::IconPictures
