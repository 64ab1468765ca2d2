#include "pictures/HeifImage.h"

#include "modules/DocumentModule.h"
#include "pictures/ImageTools.h"
#include "support/OptionalModule.h"

namespace larkspan::HeifImage {

// libheif lives in the documents module, opened on the first HEIF picture.

bool available()
{
    DocumentModule* documents = Modules::documents();
    return documents && documents->heifAvailable();
}

QImage decode(const QByteArray& bytes)
{
    DocumentModule* documents = Modules::documents();
    if (!documents)
        return {};
    return documents->heifDecode(bytes, ImageTools::kMaxPixels);
}

} // namespace larkspan::HeifImage
