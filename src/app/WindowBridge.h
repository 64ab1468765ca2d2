#pragma once

#include "window/WindowServices.h"

namespace larkspan {

class Application;
class FileDialogs;
class KeySender;
class PopupMenus;

// What the window asks of the program, answered by the application and the desktop: the paste
// road, the keyboard, the screen-text capture, the save dialog, and the tests that read typed
// queries (a question for the assistant, a command hint) and the release notes. Main thread only.
class WindowBridge : public PasteRoad, public WindowHost {
public:
    // `application` must outlive the bridge; `keys`, `dialogs` and `menus` may be null (no synthetic
    // keys, no save dialog, no menus).
    WindowBridge(Application& application, const KeySender* keys, FileDialogs* dialogs, PopupMenus* menus = nullptr)
        : m_application(application), m_keys(keys), m_dialogs(dialogs), m_menus(menus)
    { }

    // PasteRoad
    std::optional<bool> select(const ClipItem& item) override;
    void typeOut(const ClipItem& item) override;

    // WindowHost
    Qt::KeyboardModifiers eventModifiers() const override;
    bool canSendKeys() const override;
    bool canCaptureScreenText() const override;
    void captureScreenText() override;
    std::optional<QString> chooseSavePath(const QString& proposedName, const QString& nameFilter) override;
    bool isAssistantRequest(const QString& query) const override;
    bool hasCommandHint(const QString& query) const override;
    std::optional<ReleaseNote> releaseNote(const std::optional<QString>& seen, const QString& current,
                                           bool hasSeenWelcome) const override;
    void showMenu(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent, QObject* context,
                  std::function<void(std::optional<int>)> done) override;

private:
    Application& m_application;
    const KeySender* m_keys;
    FileDialogs* m_dialogs;
    PopupMenus* m_menus;
};

} // namespace larkspan
