#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

namespace larkspan {

// Turns copied picture data of any type a reader is installed for into what the history keeps of
// a picture: PNG bytes and a thumbnail. Safe to call from any thread; blocks while it works.
class PictureDecoder {
public:
    struct Prepared {
        QByteArray png;       // empty: no picture (or refused, with `problem`)
        QSize size;           // in pixels
        QByteArray thumbnail; // PNG, longest side as asked, never enlarged
        QString problem;      // why a picture was refused, for the event log
    };

    virtual ~PictureDecoder() = default;

    // The picture refused with a problem when it declares or has more than `maxPixels`, or its PNG
    // is larger than `maxPngBytes`. Throws larkspan::Error when the reading itself failed.
    virtual Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide) = 0;
};

} // namespace larkspan
