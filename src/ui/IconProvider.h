#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QStringList>

namespace larkspan {

// The window's symbols for QML: "image://icon/<freedesktop icon name>/<colour>" gives the icon of
// that name in `colour` (the palette's colour the window passes): the desktop icon theme's
// symbolic icon ("<name>-symbolic"), and where the theme has none (a bare X session, a theme
// without that name) the module's stand-in (icons/<name>.svg, or one of the symbols), so no button
// is ever blank. A name that is none of the window's symbols (a program's icon) comes from the
// theme in its own colours. Several names separated by commas
// ("org.gnome.Nautilus,application-x-executable") give the first that can be drawn.
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();

    static QString providerId() { return QStringLiteral("icon"); }

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The stand-in for `name` (null when there is none) at `side` pixels square.
    static QImage standIn(const QString& name, int side, const QColor& colour);

    // The names asked for so far that neither the theme nor a stand-in could draw (each once, in
    // the order first asked); each is also warned about once. Thread-safe: images are read on the
    // scene graph's loader threads.
    static QStringList unresolved();

    static constexpr int kDefaultSide = 16;
    static constexpr int kLargestSide = 512;
};

} // namespace larkspan
