#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace larkspan::IconPictures {

// The window's symbols are drawn in one colour, the one their address asks for: a theme's
// symbolic icon recoloured, or a stand-in shipped in the QML module. A stand-in is a monochrome
// SVG file whose ink is drawn in `currentColor` and whose cut-out parts (the cross in a filled
// circle) are painted white over it.

// The resource path of a stand-in ("icons/edit-paste.svg" under the module's folder); empty for a
// name that cannot be a file of the module's.
QString standInPath(const QString& folder, const QString& name);

// The stand-in at `path` as a `side`-pixel square: its ink in `colour` (alpha included), the white
// cut out, everything else clear. Null when there is no such file or it does not parse.
QImage renderStandIn(const QString& path, int side, const QColor& colour);

// A single-coloured picture (a theme's symbolic icon) in `colour`, its shape kept; null for null.
QImage recoloured(const QImage& picture, const QColor& colour);

// The theme's icon `name` as a picture `side` pixels square at most; null when the theme has none.
// Any thread: the theme is read on the main thread (a call from another thread waits for it, a
// bounded time, and gets null when the main thread does not answer in time).
QImage fromTheme(const QString& name, int side);

} // namespace larkspan::IconPictures
