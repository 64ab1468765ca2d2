/*
 * Turns a file into trimmed, length-limited text, choosing the reader by the file's extension.
 * extract() loads all bytes through readFile(), then hands them to recognition, the PDF path, the
 * RTF reader or the plain decoder. A PDF is tried by its text layer first and by recognising page
 * pictures second. Failures travel as exceptions, which extractInBackground() carries over to the
 * future.
 */
#include "pictures/FileText.h"

#include "base/TextUnits.h"
#include "pictures/RtfText.h"
#include "platform/DocumentReader.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QPromise>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace larkspan::FileText {

// Lower case and without a dot, to match what extensionOf() returns.
const QStringList imageExtensions = {u"png"_s,  u"jpg"_s, u"jpeg"_s, u"heic"_s, u"tif"_s,
                                     u"tiff"_s, u"gif"_s, u"bmp"_s,  u"webp"_s};
const QStringList plainExtensions = {u"txt"_s, u"md"_s,   u"markdown"_s, u"csv"_s,  u"tsv"_s, u"json"_s,  u"log"_s,
                                     u"xml"_s, u"yaml"_s, u"yml"_s,      u"html"_s, u"htm"_s, u"swift"_s, u"py"_s,
                                     u"js"_s,  u"ts"_s,   u"css"_s,      u"sh"_s,   u"ics"_s, u"vcf"_s};

namespace {

QString tooBig()
{
    return QStringLiteral("That file is too big to read here.");
}

QString noText()
{
    return QStringLiteral("No text found in that file.");
}

QString extensionOf(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

[[noreturn]] void failWithErrno(int error)
{
    // O_NOFOLLOW in readFile() makes open() report ELOOP when the last component is a link.
    if (error == ELOOP)
        throw Failure(QStringLiteral("That file is a symbolic link; choose the file it points to."));
    throw Failure(QString::fromLocal8Bit(std::strerror(error)));
}

// Closes the file on every way out of readFile(), including its throws.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The scale a page of the given size in points is rendered at: 2000 / longer side, at most 2.5;
// 0 for a page of no size.
double pageScale(QSizeF points)
{
    const double longer = std::max(points.width(), points.height());
    // The negated test also catches a longer side that is NaN.
    if (!(longer > 0))
        return 0;
    return std::min(kPageLongSide / longer, kMaxPageScale);
}

QString decodePlain(const QByteArray& bytes)
{
    // One invalid sequence switches the whole file to Latin-1, not just the bad bytes.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes); // every byte is a Latin-1 character
}

QString readPdf(const QByteArray& bytes, const Recognize& ocr, DocumentReader& documents)
{
    const QString layer = pdfTextLayer(bytes, documents);
    if (TextUnits::graphemeCount(layer) >= kMinTextLayerCharacters)
        return layer;
    QStringList pages;
    for (const QByteArray& page : pdfPageImages(bytes, documents)) {
        // Only recognition errors are swallowed, page by page; an error thrown by pdfPageImages()
        // itself passes through.
        try {
            pages << ocr(page);
        } catch (const std::exception&) {
            // a page that cannot be read is left out; the others still count
        }
    }
    const QString recognised = pages.join(u"\n\n"_s);
    // A short text layer is all there is when recognition finds nothing.
    if (recognised.trimmed().isEmpty())
        return layer;
    return recognised;
}

} // namespace

// Judges by name alone, without touching the disk. extract() decodes unknown extensions as plain
// text, so this is where they are told apart.
bool canRead(const QString& path)
{
    const QString extension = extensionOf(path);
    if (extension.isEmpty())
        return false;
    return extension == u"pdf" || extension == u"rtf" || imageExtensions.contains(extension)
           || plainExtensions.contains(extension);
}

QByteArray readFile(const QString& path)
{
    Descriptor file;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0)
        failWithErrno(errno);
    struct stat info = {};
    // Asks the open descriptor, not the path, so the checks and the reads concern the same file
    // even if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0)
        failWithErrno(errno);
    if (!S_ISREG(info.st_mode))
        throw Failure(QStringLiteral("That isn't a file that can be read."));
    if (info.st_size > kMaxFileBytes)
        throw Failure(tooBig());
    // The file may grow after the check: read one byte more than the limit to notice it.
    QByteArray bytes(qsizetype(std::min<qint64>(info.st_size, kMaxFileBytes) + 1), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled <= kMaxFileBytes) {
        // A file of 100 bytes gets a buffer of 101, so its end is noticed without growing. One
        // that reports size 0 yet has content starts with 1 byte and doubles. Growing before the
        // read matters: a request for 0 bytes would return 0 and look like the end.
        if (filled == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxFileBytes + 1));
        const ssize_t got = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithErrno(errno);
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > kMaxFileBytes)
        throw Failure(tooBig());
    // Cuts off the tail that was never filled.
    bytes.truncate(filled);
    return bytes;
}

QString pdfTextLayer(const QByteArray& pdf, DocumentReader& documents)
{
    return documents.pdfText(pdf, kMaxTextLayerPages, kTextLayerMilliseconds, 4 * kMaxCharacters);
}

QSize renderedSize(QSizeF points)
{
    // A page of 595 x 842 points is scaled by about 2.375 to 1413 x 2000 pixels; one of 400 x 300
    // would need 5, is held to 2.5 and becomes 1000 x 750.
    const double scale = pageScale(points);
    if (!(scale > 0))
        return {};
    return QSize(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale)));
}

QList<QByteArray> pdfPageImages(const QByteArray& pdf, DocumentReader& documents)
{
    // A page at a time: each has its own time limit, and each answer holds one picture.
    QList<QByteArray> images;
    // Starts at the maximum because the real count is known only from the first answer. A document
    // of 3 pages sets it to 3 and the loop ends after index 2.
    int pages = kMaxScannedPages;
    for (int i = 0; i < std::min(pages, kMaxScannedPages); ++i) {
        const DocumentReader::Page page =
            documents.pdfPage(pdf, i, kPageLongSide, kMaxPageScale, kPageRenderMilliseconds);
        pages = page.pageCount;
        if (!page.png.isEmpty())
            images << page.png;
    }
    return images;
}

QString extract(const QString& path, const Recognize& ocr, DocumentReader* documents)
{
    const QString extension = extensionOf(path);
    // Read before the kind is decided, so a missing or oversized PDF reports that error even
    // without a document reader.
    const QByteArray bytes = readFile(path);
    QString text;
    // Pictures of every kind (HEIC too) are decoded where they are recognised.
    if (imageExtensions.contains(extension))
        text = ocr(bytes);
    else if (extension == u"pdf" && !documents)
        throw Failure(QStringLiteral("Reading PDF files is not available."));
    else if (extension == u"pdf")
        text = readPdf(bytes, ocr, *documents);
    else if (extension == u"rtf")
        text = RtfText::plainText(bytes, 4 * kMaxCharacters);
    else
        text = decodePlain(bytes);
    // Trimmed before the cut, so leading blanks do not use up the limit, and a text of blanks
    // alone counts as none.
    text = text.trimmed();
    if (text.isEmpty())
        throw Failure(noText());
    return TextUnits::graphemePrefix(text, kMaxCharacters);
}

QFuture<QString> extractInBackground(const QString& path, Recognize ocr, DocumentReader* documents)
{
    // A QPromise cannot be copied, so the task shares it through a pointer that keeps it alive
    // until the work is done.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, ocr = std::move(ocr), documents] {
        try {
            promise->addResult(extract(path, ocr, documents));
        } catch (...) {
            // An exception must not escape into the pool's thread; stored here, it is thrown again
            // when the caller asks the future for its result.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace larkspan::FileText
