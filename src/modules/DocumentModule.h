#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace larkspan {

// PDF documents (Poppler) and HEIF pictures (libheif, where the build has it), in
// liblarkspan-documents.so. See modules/ModuleEntry.h. Any thread.
class DocumentModule {
public:
    // The text layer of the first `maxPages` pages, pages joined by a line break; reading stops
    // after `milliseconds` or once the text is longer than `maxCharacters`. Empty when the document
    // does not open or is locked.
    virtual QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters) = 0;
    // The number of pages of the document (0 when it does not open or is locked), and page `index`
    // (from 0) as a picture into `image`, rendered at the scale `longSide` / its longer side in
    // points, at most `maxScale`, given `renderMilliseconds`; `image` stays null when the page is
    // missing or fails.
    virtual int pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale, int renderMilliseconds,
                        QImage* image) = 0;

    // True when the module reads HEIF pictures.
    virtual bool heifAvailable() = 0;
    // The primary picture of a HEIF file; null when the bytes are none or it has more than
    // `maxPixels` pixels.
    virtual QImage heifDecode(const QByteArray& bytes, qint64 maxPixels) = 0;

protected:
    ~DocumentModule() = default;
};

} // namespace larkspan

// Answers a larkspan::DocumentModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_documents_module(int version);
