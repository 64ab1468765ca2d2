// PDF documents with Poppler and HEIF pictures with libheif, in liblarkspan-documents.so.
#include "modules/DocumentModule.h"
#include "modules/ModuleEntry.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <poppler-qt6.h>

#ifdef LARKSPAN_HAVE_LIBHEIF
#include <libheif/heif.h>
#endif

#include <cmath>
#include <memory>
#include <mutex>

namespace larkspan {

namespace {

// Poppler's own complaints about damaged documents are not ours to print.
void quietPoppler()
{
    // The error function is one for the whole process while documents may be opened on several
    // threads, so it is set exactly once.
    static std::once_flag once;
    std::call_once(once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

std::unique_ptr<Poppler::Document> openPdf(const QByteArray& pdf)
{
    // Comes before loading, since parsing damaged bytes is what brings the complaints.
    quietPoppler();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked())
        return nullptr;
    return document;
}

// The abort callback of a rendering: true tells Poppler to stop. `deadline` holds milliseconds
// since the epoch, as pdfPage computes it.
bool pastDeadline(const QVariant& deadline)
{
    return QDateTime::currentMSecsSinceEpoch() > deadline.toLongLong();
}

#ifdef LARKSPAN_HAVE_LIBHEIF
// These deleters let heifDecode return at any step without a leak. Its owners are destroyed in
// reverse order: image, then handle, then context.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
#endif

class Documents final : public DocumentModule {
public:
    QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters) override
    {
        const std::unique_ptr<Poppler::Document> document = openPdf(pdf);
        if (!document)
            return {};
        QElapsedTimer clock;
        clock.start();
        QString text;
        // A `maxPages` of zero or less gives no pages, so the answer is empty.
        const int pages = std::min(document->numPages(), maxPages);
        for (int i = 0; i < pages; ++i) {
            // Both limits are checked between pages only, so the last page is taken whole. With a
            // limit of 1000 characters, 990 read so far and 500 on the next page, the text ends at
            // about 1490.
            if (clock.elapsed() > milliseconds || text.size() > maxCharacters)
                break;
            const std::unique_ptr<Poppler::Page> page = document->page(i);
            if (!page)
                continue;
            if (i > 0)
                text += QLatin1Char('\n');
            // The null rectangle stands for the whole page.
            text += page->text(QRectF());
        }
        return text;
    }

    // Once the document is open, each way out answers the page count, so an `index` out of range
    // is a way to ask for the count alone. `image` is written only by the rendering at the end.
    int pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale, int renderMilliseconds,
                QImage* image) override
    {
        const std::unique_ptr<Poppler::Document> document = openPdf(pdf);
        if (!document)
            return 0;
        const int pages = document->numPages();
        if (index < 0 || index >= pages)
            return pages;
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        const std::unique_ptr<Poppler::Page> page = document->page(index);
        if (!page)
            return pages;
        const QSizeF points = page->pageSizeF();
        const double longer = std::max(points.width(), points.height());
        // Put as a negation so that NaN is refused too; `longer <= 0` would let it through.
        if (!(longer > 0))
            return pages;
        // A page of 595 by 842 points with `longSide` 1684 and `maxScale` 3 gets scale 2, 1190 by
        // 1684 pixels and 144 dpi. With `maxScale` 1.5 it gets 893 by 1263 pixels and 108 dpi.
        const double scale = std::min(longSide / longer, maxScale);
        if (!(scale > 0))
            return pages;
        const QSize pixels(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale)));
        // A very thin page can round to nothing: 0.4 points at scale 1 become 0 pixels.
        if (pixels.isEmpty())
            return pages;
        // A point is 1/72 inch, so scale 1 is 72 dpi. The resolution must follow the same scale as
        // `pixels`, or the page would be cropped or leave a border.
        const double dpi = 72.0 * scale;
        // Counted from here, so the time spent opening the document is not part of it.
        const QVariant deadline = QDateTime::currentMSecsSinceEpoch() + renderMilliseconds;
        *image = page->renderToImage(
            dpi, dpi, 0, 0, pixels.width(), pixels.height(), Poppler::Page::Rotate0, nullptr, nullptr,
            [](const QVariant& closure) { return pastDeadline(closure); }, deadline);
        return pages;
    }

#ifdef LARKSPAN_HAVE_LIBHEIF
    bool heifAvailable() override
    {
        return true;
    }

    QImage heifDecode(const QByteArray& bytes, qint64 maxPixels) override
    {
        std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
        if (!context)
            return {};
        // The context reads straight from `bytes`, which must stay unchanged while it lives; it is
        // gone before this method returns.
        if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
                .code
            != heif_error_Ok)
            return {};
        heif_image_handle* rawHandle = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
            return {};
        std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
        const int width = heif_image_handle_get_width(handle.get());
        const int height = heif_image_handle_get_height(handle.get());
        // Checked on the handle, before any pixels are decoded. The product is taken in 64 bits
        // because 50000 by 50000 is already more than an int holds.
        if (width <= 0 || height <= 0 || qint64(width) * height > maxPixels)
            return {};
        heif_image* rawImage = nullptr;
        // Interleaved RGBA has four bytes a pixel in the order Format_RGBA8888 expects, so the
        // plane can be wrapped without converting.
        if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
                != heif_error_Ok
            || !rawImage)
            return {};
        std::unique_ptr<heif_image, ImageRelease> image(rawImage);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
        // QImage will read `stride` bytes per row as given, so a row must hold all its pixels: a
        // width of 100 needs at least 400.
        if (!plane || planeWidth <= 0 || planeHeight <= 0 || stride < planeWidth * 4)
            return {};
        // Copied: the plane belongs to the decoded image, which is released on return.
        return QImage(plane, planeWidth, planeHeight, stride, QImage::Format_RGBA8888).copy();
    }
#else
    bool heifAvailable() override
    {
        return false;
    }
    QImage heifDecode(const QByteArray&, qint64) override
    {
        return {};
    }
#endif
};

} // namespace

} // namespace larkspan

LARKSPAN_MODULE_EXPORT void* larkspan_documents_module(int version)
{
    static larkspan::Documents module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::DocumentModule*>(&module) : nullptr;
}
