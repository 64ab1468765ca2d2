#pragma once

#include <QStringList>

namespace larkspan::WindowWarmUp {

// The fonts the windows draw with, as descriptions (QFont::toString()): gathered on the main
// thread, where the application's and the platform's fonts are read, for run() on a worker (a
// QFont is not shared between threads).
QStringList windowFonts();

// Loads, on the calling thread (meant for a worker, before the first window is built), what the
// first window would otherwise load on the main thread in one go: the font database and the
// fallback fonts of `fonts` (windowFonts()), the image-format plugins, and the script engine's
// code and shared tables. All of it is shared by every thread and kept for the process's life; none
// of it changes what is drawn. Needs the QGuiApplication; touches no QML engine, window or icon
// theme (those are main thread only).
void run(const QStringList& fonts);
// Draws the sample text in the font `description` on the calling thread: each thread keeps its own
// font engines and glyphs, so the main thread's are made here, one font at a time, rather than
// all in the window's first draw.
void draw(const QString& description);

} // namespace larkspan::WindowWarmUp
