#pragma once

#include "base/Clock.h"
#include "platform/AppActivation.h"
#include "platform/KeyMonitor.h"
#include "platform/KeySender.h"
#include "snippets/SnippetMatcher.h"
#include "snippets/SnippetPlaceholders.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class SnippetStore;
struct Snippet;

// Replaces a snippet's keyword, typed in another application, by the snippet's text: deletes the
// keyword with BackSpaces, pastes the filled-in text through the clipboard without recording it
// (with the markers of the clipboard it was made from), moves the caret back to the cursor mark
// (at most maxCaretMoves characters), and puts the user's clipboard back once the target has
// fetched the text (or after restoreLimitMs). Keys typed on meanwhile are held back by the monitor
// and typed after the text, where they are watched for the next keyword like any others; those
// that reached the window before holding began go out with the keyword and in with the text.
// Fields and the cursor mark count only in the snippet's own text, never in what the clipboard
// put in; an expansion past SnippetExpansion::maxCharacters is not inserted (the event log says
// so). The typed characters live only in the matcher's memory (and, for the moment an expansion
// lasts, the keys held back in the monitor's). Main thread only.
class SnippetExpander : public QObject {
    Q_OBJECT

public:
    using FieldValues = QHash<QString, QString>;
    // Asks the user for the fields' values; `done` gets nullopt when the user cancels.
    using FieldPrompt =
        std::function<void(const QStringList& names, std::function<void(std::optional<FieldValues>)> done)>;
    // Pastes `text`, which is on the clipboard, into the window in front, whose program is
    // `destination`, sending keys with `press`: true when the program reads the clipboard (it is
    // put back once fetched); false when the text reaches it another way, and `fetched` is called
    // once it has it.
    using Press = std::function<void(KeySender::Key key, int modifiers)>;
    using Paste = std::function<bool(const std::optional<QString>& destination, const Pasteboard::Item& text,
                                     Press press, std::function<void()> fetched)>;

    struct Services {
        SnippetStore& snippets;
        ClipboardStore& store;
        AppSettings& settings;
        KeyMonitor& monitor;
        KeySender& keys;
        AppActivation& apps;
        FieldPrompt askFields;
        Clock& clock = Clock::system();
        // Sends the paste (the application's PasteDelivery; none: the key that pastes the
        // clipboard is pressed, and a terminal without one only hears the bell).
        Paste paste = {};
    };

    static constexpr int promptDelayMs = 100;   // the field dialog after the keyword is deleted
    static constexpr int afterPromptMs = 300;   // the paste after the earlier window is back
    static constexpr int pasteDelayMs = 50;     // Ctrl+V after the clipboard write
    static constexpr int caretDelayMs = 250;    // the Left presses
    static constexpr int restoreLimitMs = 2000; // the old clipboard back at the latest
    static constexpr int restoreAfterFetchMs = 150;
    // The most Left presses that move the caret back to the cursor mark; past it the caret stays
    // at the end of the inserted text.
    static constexpr int maxCaretMoves = 1000;

    explicit SnippetExpander(Services services, QObject* parent = nullptr);
    ~SnippetExpander() override;

    // Starts or stops watching keys to follow the expandSnippets setting and whether the platform
    // can watch and send keys. The buffer is emptied whenever watching stops.
    void refresh();
    bool isWatching() const { return m_services.monitor.isRunning(); }
    bool isExpanding() const { return m_expanding; }
    const SnippetMatcher& matcher() const { return m_matcher; }

    // One key from the monitor.
    void handle(const KeyMonitor::Key& key);

Q_SIGNALS:
    // An expansion ended (inserted or not).
    void expansionFinished(bool inserted);

private:
    void rebuildIndex();
    void expand(const Snippet& snippet);
    void afterClipboardRead(const Snippet& snippet, const std::optional<RunningApp>& target,
                            const QList<Pasteboard::Item>& saved);
    void insert(const SnippetExpansion& text, int deleteCount, const QList<Pasteboard::Item>& saved,
                const std::optional<RunningApp>& target);
    // An expansion past its bound: recorded in the event log, nothing inserted.
    void refuseTooLong();
    void restore(QList<Pasteboard::Item> saved, bool inserted); // by value: it may come from m_pendingRestore
    void finish(bool inserted);
    bool frontIsIgnored() const;
    // `count` presses of `key` into the window in front: ahead of the keys held back while the
    // monitor holds them.
    void press(KeySender::Key key, int modifiers, int count);

    Services m_services;
    SnippetMatcher m_matcher;
    SnippetKeywordIndex m_index;
    bool m_expanding = false;
    bool m_holding = false;                                  // the monitor holds keys back for this expansion
    QString m_typedAhead;                                    // typed after the keyword before holding began
    quint64 m_generation = 0;                                // the expansion the delayed steps belong to
    std::optional<QList<Pasteboard::Item>> m_pendingRestore; // the clipboard to put back
    QDateTime m_keysDoneAt;                                  // the last synthetic key of the expansion
    bool m_frontChecked = false;                             // since the last reset
    bool m_frontIgnored = false;
};

} // namespace larkspan
