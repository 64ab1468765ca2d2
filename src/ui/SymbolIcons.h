#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QStringList>

namespace larkspan {

// The symbols the rows, the preview, the compare view and the help draw, under the names their
// descriptions use ("link", "lock.fill", "pin.slash.fill"…), for QML:
// "image://symbol/<symbol>/<colour>" gives the desktop icon theme's icon for the symbol (the
// table below), tinted with `colour` since the theme's symbolic icons are single-colour, and where
// the theme has none the module's stand-in (symbols/<symbol>.svg) in `colour`, so no symbol is
// ever blank.
class SymbolIcons : public QQuickImageProvider {
public:
    SymbolIcons();

    static QString providerId() { return QStringLiteral("symbol"); }

    struct Entry {
        const char* symbol;
        const char* themeName; // freedesktop icon name, "" when the themes have nothing close
    };
    // The one table: every symbol the window's leaves draw.
    static const QList<Entry>& table();
    // The theme name for a symbol ("" when none or unknown).
    static QString themeName(const QString& symbol);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The icon for `symbol`: from the theme unless `standInOnly`, else the stand-in; null for an
    // unknown symbol.
    static QImage image(const QString& symbol, int side, const QColor& colour, bool standInOnly = false);
    // The stand-in (null for an unknown symbol).
    static QImage standIn(const QString& symbol, int side, const QColor& colour);

    // The names asked for so far that neither the theme nor a stand-in could draw (each once, in
    // the order first asked); each is also warned about once. Thread-safe: images are read on the
    // scene graph's loader threads.
    static QStringList unresolved();

    static constexpr int kDefaultSide = 16;
    static constexpr int kLargestSide = 256;
};

} // namespace larkspan
