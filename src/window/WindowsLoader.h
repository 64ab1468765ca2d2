#pragma once

#include "platform/FieldPrompter.h"
#include "platform/Prompter.h"
#include "platform/ScreenRegionPicker.h"
#include "window/PopoverWindow.h"
#include "window/WindowsModule.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace larkspan {

// The program's side of the windows: loads liblarkspan-windows.so (see WindowsModule.h) the first
// time a window is wanted (a dialog, the popover, the paste notice, the snippet fields, the screen
// selection) and forwards to it. Until then the process holds no Qt Quick, QML or OpenGL library.
// When the library cannot be loaded, the reason is recorded once in the event log (and on standard
// error), no window shows, and every question is answered as if it were closed: the tray and the
// history go on. Main thread only.
class WindowsLoader : public QObject, public ScreenRegionPicker, public FieldPrompter {
    Q_OBJECT

public:
    // `library`: the absolute path of the windows' library (see libraryPath()). `log` (may be
    // null) must outlive the loader.
    WindowsLoader(QString library, EventLog* log, QObject* parent = nullptr);
    ~WindowsLoader() override;

    // The library beside the program (a build folder) unless the program runs from the folder the
    // install step puts it in; then the install step's library folder. Always an absolute path.
    static QString libraryPath(const QString& programDir, const QString& installedBinDir,
                               const QString& installedLibraryDir);
    // libraryPath() for the running program and the folders this build was configured with.
    static QString standardLibraryPath();

    // The parts of the setup that come to exist after the loader (see WindowsSetup); `anchors`
    // must outlive the windows.
    void setStore(ClipboardStore* store);
    void setPasteNotice(PasteHUD& hud);
    void setPopover(PopoverController& controller, LockManager& lock, QVariantMap properties, PopoverAnchors& anchors);

    // Stand-ins: a question, the snippet fields, the screen selection or opening the popover loads
    // the library; asking whether the popover is shown, closing it or announcing does not.
    Prompter& prompter() { return m_prompter; }
    PopoverWindow& popover() { return m_popover; }
    QFuture<QImage> selectScreenRegion() override;
    void askFields(const QStringList& names, std::function<void(std::optional<QHash<QString, QString>>)> done) override;
    // Nothing while no popover was made.
    void announce(const QString& text);

Q_SIGNALS:
    // prepareWhenIdle() ended: the popover's window is built, or could not be.
    void prepared(bool built);

public:
    // Builds the popover's window ahead, hidden, once the program has had `afterMs` to start: the
    // library is mapped and bound on a worker thread, then the window's objects are made in short
    // slices from the event loop, so neither ever holds the main thread for long. Opening the
    // popover before that ended still works (it completes the build at once). Nothing when the
    // windows were closed or the popover is built already.
    void prepareWhenIdle(int afterMs = idleAfterMs);
    static constexpr int idleAfterMs = 1500;
    // Whether prepareWhenIdle() is still under way.
    bool isPreparing() const { return m_preparing; }

    // The windows, loading the library now if needed; null when it cannot be loaded or the
    // windows were closed.
    Windows* windows();
    bool isLoaded() const { return m_windows != nullptr; }
    // Why the library could not be loaded (empty when it was, or was never tried).
    QString failure() const { return m_failure; }

    // Ends every window while what they show still exists (before the application goes); nothing
    // loads after this, and questions are answered as closed.
    void closeWindows();

private:
    class LazyPrompter : public Prompter {
    public:
        explicit LazyPrompter(WindowsLoader& loader) : m_loader(loader) { }
        void ask(const Alert& alert, Answer answer) override;
        void askWithChoice(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;
        Close askClosable(const Alert& alert, Answer answer) override;
        Close askWithChoiceClosable(const Alert& alert, const Choice& choice, ChoiceAnswer answer) override;

    private:
        WindowsLoader& m_loader;
    };
    class LazyPopover : public PopoverWindow {
    public:
        explicit LazyPopover(WindowsLoader& loader) : m_loader(loader) { }
        bool isShown() const override;
        void show(bool nearCursor) override;
        void close() override;

    private:
        WindowsLoader& m_loader;
    };

    void load();
    void preloadLibrary();
    void preparePopover();
    // Runs `call` from the event loop (an answer for a window that cannot show).
    void later(std::function<void()> call);

    QString m_library;
    WindowsSetup m_setup;
    LazyPrompter m_prompter{*this};
    LazyPopover m_popover{*this};
    std::unique_ptr<Windows> m_windows;
    bool m_tried = false;
    bool m_closed = false;
    bool m_preparing = false;
    QTimer m_idle;
    QString m_failure;
};

} // namespace larkspan
