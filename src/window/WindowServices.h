#pragma once

#include "platform/PopupMenus.h"
#include "store/ClipItem.h"
#include "window/WindowTypes.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace larkspan {

class AIService;
class AppSettings;
class ClipboardMonitor;
class ClipboardStore;
class Clock;
class KeyboardLanguages;
class LockManager;
class NameTagger;
class MeaningIndex;
class PasteContext;
class PasteStack;
class PasteStats;
class PictureSimilarity;
class PlaceholderMap;
class ProposalQueue;
class Retriever;
class RowClock;
class SafePasteEvents;
class SecondLook;
class SnippetStore;
class WordEmbedding;

// The paste road the window hands chosen entries to (the program's paste pipeline).
class PasteRoad {
public:
    virtual ~PasteRoad() = default;
    // True when the road took the paste over (the window closes to paste, or the user is being
    // asked); false when it only copied or queued the entry; none when nothing was done (nothing
    // is confirmed then).
    virtual std::optional<bool> select(const ClipItem& item) = 0;
    // Types the entry out into the application that was in front.
    virtual void typeOut(const ClipItem& item) = 0;
};

// What the window asks of the desktop and the program around it. The program implements it over
// its platform layers; tests fake it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // The keyboard modifiers of the input event being handled (the key press or click that led to
    // the call), for choices whose event did not bring them along. Never the keyboard's state
    // queried now: keys pressed and released quickly are up by the time their event is handled.
    virtual Qt::KeyboardModifiers eventModifiers() const = 0;
    // Synthetic keys reach other applications (pasting for the user, typing out).
    virtual bool canSendKeys() const = 0;
    // Text can be captured from the screen (the header offers it), and capturing it.
    virtual bool canCaptureScreenText() const = 0;
    virtual void captureScreenText() = 0;
    // Asks the user where to save a file: takes the proposed name and a name filter ("Text files
    // (*.txt)"); none when the user cancels.
    virtual std::optional<QString> chooseSavePath(const QString& proposedName, const QString& nameFilter) = 0;
    // Whether a query is a question or an instruction for the clipboard assistant (it is then never
    // read as filters).
    virtual bool isAssistantRequest(const QString& query) const = 0;
    // Whether the command hints have something to say for a query.
    virtual bool hasCommandHint(const QString& query) const = 0;
    // The release note for the current version, when one is due.
    virtual std::optional<ReleaseNote> releaseNote(const std::optional<QString>& seen, const QString& current,
                                                   bool hasSeenWelcome) const = 0;
    // Shows a menu as a popup window of the desktop at a point of the screen, over the window's own
    // window `parent` (may be null), and returns at once; `done` gets the chosen action's id once the
    // menu closed (none: closed without a choice). Destroying `context` closes the menu unanswered.
    // As PopupMenus::show.
    virtual void showMenu(const QList<PopupMenuItem>& items, const QPoint& globalPos, QWindow* parent, QObject* context,
                          std::function<void(std::optional<int>)> done) = 0;
};

// The long-lived services the window works on. The references must outlive the window; the
// pointers may be null where a service is not built (what needs it then stays empty).
struct WindowServices {
    WindowServices(ClipboardStore& s, AppSettings& a, PasteStack& p, LockManager& l, WindowHost& h, PasteRoad& r)
        : store(s), settings(a), pasteStack(p), lock(l), host(h), pasteRoad(r)
    { }
    ClipboardStore& store;
    AppSettings& settings;
    PasteStack& pasteStack;
    LockManager& lock;
    WindowHost& host;
    PasteRoad& pasteRoad;
    SnippetStore* snippets = nullptr;
    MeaningIndex* meaning = nullptr;
    PasteContext* context = nullptr;
    ProposalQueue* proposals = nullptr;
    PasteStats* pasteStats = nullptr;      // none: nothing suggested, no snippet offer
    PictureSimilarity* pictures = nullptr; // none: pictures are not searched for similar ones
    SafePasteEvents* safePasteEvents = nullptr;
    PlaceholderMap* placeholders = nullptr; // none: private details are not restored
    // The enabled keyboard layouts (none: no keyboard-language fix is offered).
    std::shared_ptr<const KeyboardLanguages> keyboards;
    // Related words for searches and questions (none: no related words).
    WordEmbedding* words = nullptr;
    // Recognises person names, masked while the user's "maskNames" choice is on (none: never).
    std::shared_ptr<const NameTagger> names;
    ClipboardMonitor* monitor = nullptr;  // whether the desktop keeps the clipboard from the program
    std::shared_ptr<Retriever> retriever; // none: related rows never appear
    AIService* ai = nullptr;              // the on-device model service, when there is one
    SecondLook* secondLook = nullptr;     // the explain-or-translate offer, when there is one
    Clock* clock = nullptr;               // none: the system clock
    RowClock* rowClock = nullptr;         // none: a clock of the window's own
    bool demoMode = false;                // the demonstration's commands are heard
    // The application's short version, for the release notes, and their web page.
    QString appVersion;
    QUrl whatsNewURL;
};

} // namespace larkspan
