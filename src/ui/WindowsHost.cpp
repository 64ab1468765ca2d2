// The entry point of liblarkspan-windows.so: every window of the application over one
// WindowsSetup (see window/WindowsModule.h), made as the program asks for them.
#include "ui/LockViewController.h"
#include "ui/PasteHUDWindow.h"
#include "ui/PopoverHost.h"
#include "ui/QmlPrompter.h"
#include "ui/ScreenSelection.h"
#include "ui/SnippetFieldPrompt.h"
#include "ui/WindowManager.h"
#include "window/WindowsModule.h"

#include <QTimer>

#include <memory>

namespace larkspan {
namespace {

// The window manager and the dialogs' helpers are made with the host, while the popover and the
// paste notice are made on first demand and then kept.
class WindowsHost final : public Windows {
public:
    // `setup` is kept by reference and read again in later calls, so it must outlive the host.
    explicit WindowsHost(const WindowsSetup& setup)
        : m_setup(setup), m_windows(setup.log), m_prompter(m_windows), m_screenSelection(m_windows),
          m_snippetFields(m_windows)
    {
        m_windows.setStore(setup.store);
    }

    // The windows that show the program's objects go first, then the dialogs with the engine.
    ~WindowsHost() override
    {
        // The popover was given a raw pointer to the lock view controller in its properties, so it
        // has to go before the controller.
        m_popover.reset();
        m_lockView.reset();
        m_pasteNotice.reset();
    }

    Prompter& prompter() override { return m_prompter; }

    PopoverWindow* popover() override
    {
        if (m_popover || !m_setup.popover)
            return m_popover.get();
        // Set again because the setup is read by reference: its store may have been filled in
        // since the constructor ran.
        m_windows.setStore(m_setup.store);
        QVariantMap properties = m_setup.popoverProperties;
        if (m_setup.lock) {
            m_lockView = std::make_unique<LockViewController>(*m_setup.lock);
            properties.insert(QStringLiteral("lockController"), QVariant::fromValue(m_lockView.get()));
        }
        m_popover = std::make_unique<PopoverHost>(m_windows, *m_setup.popover, properties, m_setup.anchors);
        return m_popover.get();
    }

    // `done` is called from the event loop with false when the setup has no popover, with true
    // when the window already stands, and otherwise with what `prepared` reports.
    void preparePopover(std::function<void(bool built)> done) override
    {
        // popover() makes the host, which builds its window only when asked.
        popover();
        if (!m_popover) {
            if (done)
                QTimer::singleShot(0, &m_windows, [done] { done(false); });
            return;
        }
        if (m_popover->window() && !m_popover->isPreparing()) {
            if (done)
                QTimer::singleShot(0, m_popover.get(), [done] { done(true); });
            return;
        }
        if (done) {
            // The connection lives as long as this object. Deleting it before `done` runs makes
            // the call happen once, even if `prepared` is emitted again, and as a child of the
            // popover it goes with it.
            auto* once = new QObject(m_popover.get());
            QObject::connect(m_popover.get(), &PopoverHost::prepared, once, [once, done](bool built) {
                delete once;
                done(built);
            });
        }
        m_popover->prepareSoon();
    }

    void announce(const QString& text) override
    {
        if (m_popover)
            m_popover->announce(text);
    }

    QFuture<QImage> selectScreenRegion() override { return m_screenSelection.select(); }

    void askSnippetFields(const QStringList& names,
                          std::function<void(std::optional<QHash<QString, QString>>)> done) override
    {
        m_snippetFields.ask(names, std::move(done));
    }

    void followPasteNotice() override
    {
        if (m_pasteNotice || !m_setup.pasteHUD)
            return;
        m_windows.setStore(m_setup.store);
        m_pasteNotice = std::make_unique<PasteHUDWindow>(*m_setup.pasteHUD, m_windows);
        // The anchors are asked each time the geometry is wanted, so a tray icon that moved is
        // followed. Without anchors the rectangle is empty.
        m_pasteNotice->setTrayGeometry([this] { return m_setup.anchors ? m_setup.anchors->trayIcon() : QRect(); });
        m_pasteNotice->showIfVisible();
    }

private:
    const WindowsSetup& m_setup;
    // Declared before the members that take a reference to it, so it is built before them and
    // destroyed after them.
    WindowManager m_windows;
    QmlPrompter m_prompter;
    ScreenSelection m_screenSelection;
    SnippetFieldPrompt m_snippetFields;
    std::unique_ptr<PasteHUDWindow> m_pasteNotice;
    std::unique_ptr<LockViewController> m_lockView;
    std::unique_ptr<PopoverHost> m_popover;
};

} // namespace
} // namespace larkspan

extern "C" Q_DECL_EXPORT larkspan::Windows* larkspan_make_windows(int revision, const larkspan::WindowsSetup* setup)
{
    // A caller built against another revision gets null instead of an object whose interface it
    // would misread. Otherwise the caller owns what is returned.
    if (revision != larkspan::kWindowsInterfaceRevision || !setup)
        return nullptr;
    return new larkspan::WindowsHost(*setup);
}
