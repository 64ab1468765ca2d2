#pragma once

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace larkspan {

class ClipboardStore;
class EventLog;
class LockManager;
class PasteHUD;
class PopoverController;
class PopoverWindow;
class Prompter;

// The windows (Qt Quick, the "Larkspan" QML module) live in a library of their own,
// liblarkspan-windows.so, that the program loads when the first window is wanted: Qt Quick, QML
// and OpenGL stay out of a process that only runs in the tray. This header is all the program and
// that library share: what the windows need from the program, and what the program asks of them.
// The library is built from the same sources as the program and resolves everything else (the
// logic, the window layer's models) against the program, which exports its symbols for it; there is
// one copy of each, so the two share C++ classes and their virtual tables. Only the entry point is a
// plain C function (dlsym finds it by an unmangled name), with a revision number that refuses a
// library built against another layout of this header.

// Where the popover and the paste notice may open; the program answers.
class PopoverAnchors {
public:
    virtual ~PopoverAnchors() = default;
    // The tray icon's rectangle on screen; an empty one when the tray does not tell.
    virtual QRect trayIcon() const = 0;
    // Asks for the text caret of the program in front; the answer (nothing when it cannot be
    // found) comes once, soon, possibly at once.
    virtual void caret(std::function<void(std::optional<QRect>)> answer) = 0;
    // The mouse pointer (nothing: the pointer as Qt sees it).
    virtual std::optional<QPoint> pointer() const { return std::nullopt; }
};

// What the windows are made over. The program fills it in as its parts come to exist; the library
// reads a part when it first makes the window that needs it. Everything pointed to must outlive
// the windows (WindowsLoader::closeWindows() ends them).
struct WindowsSetup {
    EventLog* log = nullptr;
    // The history whose pictures the thumbnails show (none: no thumbnails).
    ClipboardStore* store = nullptr;

    // The floating notice of the paste road (none: no notice window).
    PasteHUD* pasteHUD = nullptr;

    // The popover (none: no popover): its controller (which hears what the window's header and
    // help ask of the program), the lock its lock screen opens, its initial properties (the lock
    // screen's controller is added by the library).
    PopoverController* popover = nullptr;
    LockManager* lock = nullptr;
    QVariantMap popoverProperties;
    // Where the popover and the paste notice open (none: at the pointer).
    PopoverAnchors* anchors = nullptr;
};

// The windows as the library makes them, over one WindowsSetup. Main thread only.
class Windows {
public:
    virtual ~Windows() = default;

    // The dialogs.
    virtual Prompter& prompter() = 0;
    // The popover's window (null when the setup has no popover yet).
    virtual PopoverWindow* popover() = 0;
    // Builds the popover's window hidden, in slices from the event loop that never hold the main
    // thread for long; `done` is called once when it is built (or cannot be), never after the
    // windows are gone. Opening it meanwhile completes the build at once.
    virtual void preparePopover(std::function<void(bool built)> done) = 0;
    // Tells a running screen reader `text` through the popover's window (nothing before it exists).
    virtual void announce(const QString& text) = 0;
    // Freezes the screens and lets the user pick a rectangle; a null picture when cancelled.
    virtual QFuture<QImage> selectScreenRegion() = 0;
    // Asks for the values of a snippet's fields; nullopt when cancelled.
    virtual void askSnippetFields(const QStringList& names,
                                  std::function<void(std::optional<QHash<QString, QString>>)> done) = 0;
    // The setup's paste notice was set (or is there at the start): follow it from now on.
    virtual void followPasteNotice() = 0;
};

// Bumped whenever WindowsSetup or Windows change: a library built against another revision is
// refused rather than called.
inline constexpr int kWindowsInterfaceRevision = 2;

// The library's entry point: the windows over `setup` (which must outlive them), or null when
// `revision` is not the library's.
using MakeWindowsFunction = Windows* (*)(int revision, const WindowsSetup* setup);
inline constexpr char kMakeWindowsSymbol[] = "larkspan_make_windows";
inline constexpr char kWindowsLibraryName[] = "liblarkspan-windows.so";

} // namespace larkspan
