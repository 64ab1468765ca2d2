#pragma once

#include <QObject>
#include <QString>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class LockManager;
class Pasteboard;
class PastePipeline;
class PopoverController;
class SnippetStore;

// Opens a result the desktop's search chose ("pin:UUID" or "snippet:UUID"): a pinned entry's
// text, or a snippet's text with its placeholders filled, goes on the clipboard with a short
// notice; with desktop search off or the history locked the window opens instead. Main thread only.
class SearchResultOpener : public QObject {
    Q_OBJECT

public:
    // `pipeline` (may be null) writes the clipboard and shows the notice; without one the clipboard
    // is written directly and the notice goes out through notice().
    SearchResultOpener(ClipboardStore& store, AppSettings& settings, LockManager& lock, PopoverController& popover,
                       Pasteboard& pasteboard, PastePipeline* pipeline, QObject* parent = nullptr);

    // The snippets "snippet:" results name (none: they are not handled). Must outlive the opener.
    void setSnippets(const SnippetStore* snippets) { m_snippets = snippets; }

    // Answers whether the result was handled.
    bool open(const QString& identifier);

Q_SIGNALS:
    void notice(const QString& text);

private:
    void putText(const QString& text);
    void notify(const QString& headline, double seconds);

    ClipboardStore& m_store;
    AppSettings& m_settings;
    LockManager& m_lock;
    PopoverController& m_popover;
    Pasteboard& m_pasteboard;
    PastePipeline* m_pipeline;
    const SnippetStore* m_snippets = nullptr;
};

} // namespace larkspan
