#include "pictures/HeifImage.h"

#include "pictures/ImageTools.h"

#ifdef LARKSPAN_HAVE_LIBHEIF
#include <libheif/heif.h>

#include <memory>
#endif

namespace larkspan::HeifImage {

#ifdef LARKSPAN_HAVE_LIBHEIF

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

} // namespace

bool available()
{
    return true;
}

QImage decode(const QByteArray& bytes)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return {};
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    std::unique_ptr<heif_image_handle, HandleRelease> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || qint64(width) * height > ImageTools::kMaxPixels)
        return {};
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return {};
    std::unique_ptr<heif_image, ImageRelease> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int planeWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int planeHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || planeWidth <= 0 || planeHeight <= 0 || stride < planeWidth * 4)
        return {};
    // Copied: the plane belongs to the decoded image, which is released on return.
    return QImage(plane, planeWidth, planeHeight, stride, QImage::Format_RGBA8888).copy();
}

#else

bool available()
{
    return false;
}

QImage decode(const QByteArray&)
{
    return {};
}

#endif

} // namespace larkspan::HeifImage
