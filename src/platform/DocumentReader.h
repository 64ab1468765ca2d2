#pragma once

#include <QByteArray>
#include <QString>

namespace larkspan {

// Reads PDF documents: their text layer and their pages as pictures. Safe to call from any thread;
// blocks while it works. Throws larkspan::Error (with a sentence for the user) when documents
// cannot be read at all or the reading failed.
class DocumentReader {
public:
    struct Page {
        int pageCount = 0; // of the document; 0 when it does not open or is locked
        QByteArray png;    // the page asked for; empty when it is missing or failed to render
    };

    virtual ~DocumentReader() = default;

    // The text layer of the first `maxPages` pages, pages joined by a line break; reading stops
    // after `milliseconds` or once the text is longer than `maxCharacters`. Empty when the document
    // does not open or is locked.
    virtual QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters) = 0;
    // Page `index` (from 0) rendered at the scale `longSide` / its longer side in points, at most
    // `maxScale`, given `renderMilliseconds`.
    virtual Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                         int renderMilliseconds) = 0;
};

} // namespace larkspan
