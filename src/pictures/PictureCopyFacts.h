#pragma once

#include <QList>
#include <QSize>

namespace larkspan {

// What was known for certain about a copied picture at the moment it was copied, which its
// pixels alone cannot tell: the program that copied it and the sizes shown on the screens then.
// Held in memory from the copy until the picture is labelled (a picture labelled after a restart
// is labelled from its pixels alone).
struct PictureCopyFacts {
    // The program that copied it takes screenshots (its desktop entry says so).
    bool fromScreenshotTool = false;
    // Its size was a screen's at the time, or twice it (a screen scaled by two).
    bool screenSized = false;
    // Its size was that of a window shown at the time, with or without the window's frame, or twice
    // it.
    bool windowSized = false;
    bool operator==(const PictureCopyFacts&) const = default;

    // The facts of a picture of `size` copied by a program that is (or is not) a screenshot tool,
    // while screens of `screens` and windows of `windows` were shown (sizes in device pixels). Empty
    // sizes match nothing.
    static PictureCopyFacts of(QSize size, bool fromScreenshotTool, const QList<QSize>& screens,
                               const QList<QSize>& windows);
};

} // namespace larkspan
