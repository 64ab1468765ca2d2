/*
 * Compares a copied picture's size with the sizes of the screens and windows shown at the time,
 * exactly or with both sides doubled.
 */
#include "pictures/PictureCopyFacts.h"

namespace larkspan {

namespace {

bool matches(QSize size, const QList<QSize>& shown)
{
    // With 1920x1080 shown, 1920x1080 and 3840x2160 match, but 1920x2160 does not.
    for (const QSize& one : shown)
        if (!one.isEmpty() && (size == one || size == one * 2))
            return true;
    return false;
}

} // namespace

PictureCopyFacts PictureCopyFacts::of(QSize size, bool fromScreenshotTool, const QList<QSize>& screens,
                                      const QList<QSize>& windows)
{
    PictureCopyFacts facts;
    facts.fromScreenshotTool = fromScreenshotTool;
    if (size.isEmpty())
        return facts;
    facts.screenSized = matches(size, screens);
    facts.windowSized = matches(size, windows);
    return facts;
}

} // namespace larkspan
