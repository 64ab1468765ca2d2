#pragma once

#include "base/Clock.h"
#include "platform/AppActivation.h"
#include "platform/KeyMonitor.h"
#include "snippets/SnippetMatcher.h"
#include "snippets/Snippet.h"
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

// Replaces a snippet's keyword, typed in another application, by the snippet's text: deletes the
// keyword with BackSpaces and pastes the filled-in text through the clipboard without recording it
// (with the markers of the clipboard it was made from), moves the caret back to the cursor mark (at
// most maxCaretMoves characters), and puts the user's clipboard back once the target has fetched
// the text (or after restoreLimitMs).
//
// It acts only where the keyword was typed: the window with the focus (and, where the accessibility
// bus tells, the control in it) is noted when the keyword is complete and looked at again just
// before the BackSpaces and the paste go out; if the focus moved, or a click, Return, Tab or
// BackSpace came meanwhile, nothing is deleted or pasted and the keyword stays as typed. The old
// clipboard is read and the text made ready first; the monitor holds the keyboard from the
// expansion's first key until the destination has fetched the paste (terminals and GTK programs
// fetch it after the key, and would take keys typed meanwhile first), holdAfterPasteMs at most,
// the caret moved back to the cursor mark last. Characters typed on after the keyword before the
// keys went out are deleted with it and pasted with the text, where the caret ends; keys typed
// while the keyboard was held come after them, in order; all are watched for the next keyword once
// the expansion ends.
//
// Fields and the cursor mark count only in the snippet's own text, never in what the clipboard put
// in; an expansion past SnippetExpansion::maxCharacters is not inserted (the event log says so).
// The typed characters live only in the matcher's memory, and for the moment an expansion lasts in
// the expander's. Main thread only.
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
    // once it has it, `asked` the moment it asks for it.
    using Press = std::function<void(KeySender::Key key, int modifiers)>;
    using Paste = std::function<bool(const std::optional<QString>& destination, const Pasteboard::Item& text,
                                     Press press, std::function<void()> fetched, std::function<void()> asked)>;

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

    static constexpr int promptDelayMs = 100; // the field dialog after the keyword is deleted
    static constexpr int afterPromptMs = 300; // the paste after the earlier window is back
    // Keys typed on wait at most this long after the paste key for the destination to fetch it.
    static constexpr int holdAfterPasteMs = 300;
    static constexpr int restoreLimitMs = 2000; // the old clipboard back at the latest
    static constexpr int restoreAfterFetchMs = 150;
    // Keys typed on after the paste, watched for the next keyword once the expansion ends: past it
    // the oldest are forgotten.
    static constexpr int maxKeysAfterPaste = 256;
    // The most Left presses that move the caret back to the cursor mark; past it the caret stays
    // at the end of the inserted text.
    static constexpr int maxCaretMoves = 1000;

    explicit SnippetExpander(Services services, QObject* parent = nullptr);
    ~SnippetExpander() override;

    // Starts or stops watching keys to follow the expandSnippets setting and whether the platform
    // can watch and send keys. The buffer is emptied whenever watching stops.
    void refresh();
    bool isWatching() const { return m_services.monitor.isRunning(); }
    bool isExpanding() const { return m_stage != Stage::idle; }
    const SnippetMatcher& matcher() const { return m_matcher; }

    // One key from the monitor.
    void handle(const KeyMonitor::Key& key);

Q_SIGNALS:
    // An expansion ended (inserted or not).
    void expansionFinished(bool inserted);

private:
    enum class Stage {
        idle,
        preparing, // from the keyword to its deletion: the clipboard read, the text made
        typing,    // the expansion's keys sent: until the clipboard is back
    };

    void rebuildIndex();
    void expand(const Snippet& snippet);
    void readClipboard(const Snippet& snippet);
    void afterClipboardRead(const Snippet& snippet, const QList<Pasteboard::Item>& saved);
    // Pastes `text`, first deleting `deleteCount` characters and those typed on after them.
    // `afterPrompt`: the field dialog was in between (the keyword is deleted already).
    void insert(const SnippetExpansion& text, int deleteCount, const QList<Pasteboard::Item>& saved, bool afterPrompt);
    // Holds the keyboard at the keyword's place and sends `presses` there; the characters typed on
    // meanwhile are taken into m_typedAhead first, and `beforeSending` runs with the keyboard held,
    // once they are known. False (nothing sent) when the place changed or anything else came.
    bool sendAtPlace(const std::function<QList<KeyMonitor::Press>()>& presses, bool afterPrompt,
                     const std::function<void()>& beforeSending = {});
    // The one place the paste goes out: `item`, on the clipboard, pasted into `destination` with
    // `press` (the application's paste road, else the key that pastes the clipboard there, else the
    // bell). True when the destination reads the clipboard.
    bool sendPaste(const std::optional<QString>& destination, const Pasteboard::Item& item, const Press& press,
                   const std::function<void()>& fetched, const std::function<void()>& asked);
    // The paste key went out: the keys typed on are held until the destination fetches the text, at
    // most holdAfterPasteMs.
    void pasteKeySent();
    // The destination has the text (or was waited for long enough): the caret moves back to the
    // cursor mark and the keys held are let go.
    void letGo();
    // An expansion past its bound: recorded in the event log, nothing inserted.
    void refuseTooLong();
    void restore(QList<Pasteboard::Item> saved, bool inserted); // by value: it may come from m_pendingRestore
    void finish(bool inserted);
    bool frontIsIgnored() const;

    Services m_services;
    SnippetMatcher m_matcher;
    SnippetKeywordIndex m_index;
    Stage m_stage = Stage::idle;
    KeyMonitor::Place m_place;           // where the keyword was typed
    std::optional<RunningApp> m_target;  // the application in front then
    QString m_typedAhead;                // typed after the keyword before the expansion's keys went out
    QList<KeyMonitor::Key> m_afterPaste; // reported after the expansion's keys went out
    bool m_feeding = false;              // the keys typed after a paste are being watched
    std::optional<Snippet> m_deferred;   // a keyword among them, expanded once they all are
    quint64 m_generation = 0;            // the expansion the delayed steps belong to
    std::optional<QList<Pasteboard::Item>> m_pendingRestore; // the clipboard to put back
    bool m_holding = false;                                  // the monitor holds the keyboard for us
    int m_leftPresses = 0;                                   // to the cursor mark, once fetched
    bool m_frontChecked = false;                             // since the last reset
    bool m_frontIgnored = false;
};

} // namespace larkspan
