/*
 * Passes the window's requests on to the application, the desktop helpers and the query parsers,
 * and keeps no state of its own beyond the pointers it was given. A part that is absent is
 * answered with false, an empty optional or no action, so the window needs no checks of its own.
 */
#include "app/WindowBridge.h"

#include "ai/AskClipboard.h"
#include "app/Application.h"
#include "app/ScreenTextCapture.h"
#include "pasting/PastePipeline.h"
#include "platform/FileDialogs.h"
#include "platform/KeySender.h"
#include "window/FileExport.h"
#include "window/ShortcutsHelp.h"
#include "window/WhatsNew.h"

#include <QGuiApplication>

namespace larkspan {

// The answer has three values: true for pasted, false for copied only, and none when the choice
// failed.
std::optional<bool> WindowBridge::select(const ClipItem& item)
{
    // The paste road is made at start(); without one a choice does nothing and confirms nothing.
    PastePipeline* pipeline = m_application.pipeline();
    if (!pipeline)
        return std::nullopt;
    switch (pipeline->select(item)) {
    case SelectOutcome::failed: return std::nullopt;
    case SelectOutcome::copied: return false;
    case SelectOutcome::pasted: return true;
    }
    return std::nullopt;
}

void WindowBridge::typeOut(const ClipItem& item)
{
    // The pipeline is fetched on each call, not stored, because it doesn't exist before start().
    if (PastePipeline* pipeline = m_application.pipeline())
        pipeline->typeOut(item);
}

Qt::KeyboardModifiers WindowBridge::eventModifiers() const
{
    // Qt keeps these as the input events are delivered (those of the press or click in hand), unlike
    // queryKeyboardModifiers(), which asks the X server about the keys held now.
    return QGuiApplication::keyboardModifiers();
}

bool WindowBridge::canSendKeys() const
{
    return m_keys && m_keys->canSendKeys();
}

bool WindowBridge::canCaptureScreenText() const
{
    return m_application.screenTextCapture() != nullptr;
}

void WindowBridge::captureScreenText()
{
    // Looks the capture up again, so calling this without asking canCaptureScreenText() first does
    // no harm.
    if (ScreenTextCapture* capture = m_application.screenTextCapture())
        capture->captureScreenTextFromWindow();
}

std::optional<QString> WindowBridge::chooseSavePath(const QString& proposedName, const QString& nameFilter)
{
    if (!m_dialogs)
        return std::nullopt;
    const QString path =
        m_dialogs->chooseFileToSave(QStringLiteral("Save"), FileExport::suggestedPath(proposedName), nameFilter);
    // An empty path from the dialog means no file was chosen; the caller gets the same answer as
    // when there is no dialog.
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

bool WindowBridge::isAssistantRequest(const QString& query) const
{
    // Only whether the text parses as a request matters here; the parsed request is dropped.
    return AskClipboard::request(query).has_value();
}

bool WindowBridge::hasCommandHint(const QString& query) const
{
    return ShortcutsHelp::hint(query).has_value();
}

std::optional<ReleaseNote> WindowBridge::releaseNote(const std::optional<QString>& seen, const QString& current,
                                                     bool hasSeenWelcome) const
{
    return WhatsNew::note(seen, current, hasSeenWelcome);
}

void WindowBridge::showMenu(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent,
                            QObject* context, std::function<void(std::optional<int>)> done)
{
    // Without menus the callback still gets its answer, none, and gets it before this method
    // returns; a caller must be ready for that. An empty callback is tested for because calling
    // one throws.
    if (!m_menus) {
        if (done)
            done(std::nullopt);
        return;
    }
    m_menus->show(items, globalPos, parent, context, std::move(done));
}

} // namespace larkspan
