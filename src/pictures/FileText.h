#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>

namespace larkspan {

class DocumentReader;

// The readable text of a file a history entry refers to: a PDF's text layer, or the recognised
// text of a scanned PDF's first pages; an RTF document's text; a plain-text file; the recognised
// text of a picture file. Holds no state.
namespace FileText {

// A failure with its sentence for the user.
class Failure : public Error {
public:
    using Error::Error;
};

extern const QStringList imageExtensions;
extern const QStringList plainExtensions;

inline constexpr qint64 kMaxFileBytes = 30'000'000;
inline constexpr qsizetype kMaxCharacters = 500'000;
inline constexpr int kMinTextLayerCharacters = 21; // fewer: the PDF counts as scanned
inline constexpr int kMaxScannedPages = 10;
inline constexpr double kPageLongSide = 2000;
inline constexpr double kMaxPageScale = 2.5;
// Bounds of a PDF's text layer: pages read, and time spent, before the rest is left out.
inline constexpr int kMaxTextLayerPages = 2000;
inline constexpr int kTextLayerMilliseconds = 20'000;
// Time for rendering one scanned page.
inline constexpr int kPageRenderMilliseconds = 10'000;

// Picture bytes to their text; blocks; throws with a sentence for the user.
using Recognize = std::function<QString(const QByteArray&)>;

// True when the file's extension (in lower case) is "pdf", "rtf", a picture or a plain-text one.
bool canRead(const QString& path);

// The trimmed text, at most 500,000 characters, PDF documents read with `documents` (none: a PDF
// fails with "Reading PDF files is not available."). Blocks: call it off the main thread. Fails
// with "That file is too big to read here." (over 30,000,000 bytes), "No text found in that file.",
// the file system's error, or the recognition's or the document reader's own error.
QString extract(const QString& path, const Recognize& ocr, DocumentReader* documents);
// extract() on a background thread (`documents` must outlive the work).
QFuture<QString> extractInBackground(const QString& path, Recognize ocr, DocumentReader* documents);

// The bytes of a regular file, reached without following a symbolic link in its last component,
// at most 30,000,000 of them; fails with the sentences of extract().
QByteArray readFile(const QString& path);

// The PDF's text layer (the empty text when the document does not open or is locked).
QString pdfTextLayer(const QByteArray& pdf, DocumentReader& documents);
// PNG bytes of the first pages (at most 10), each rendered at the scale below; pages that fail
// to render are left out.
QList<QByteArray> pdfPageImages(const QByteArray& pdf, DocumentReader& documents);
// The pixel size of a page of the given size in points: scale 2000 / longer side, at most 2.5.
QSize renderedSize(QSizeF points);

} // namespace FileText

} // namespace larkspan
