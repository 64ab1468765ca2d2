#pragma once

#include "snippets/Snippet.h"
#include "store/ClipItem.h"
#include "window/OffScreenHold.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class Clock;
class PasteContext;
class PasteStats;
class SnippetStore;
class WindowList;
class WindowPreview;
class WindowQuery;
class WindowRoute;

// What the window suggests from the paste statistics: the entries the application in front
// usually gets (the card over the list, Alt+1…3), the offer to keep a text pasted again and
// again as a snippet, and the undo bar that takes the offer's place after a deletion. Derived
// anew from the window's state on every read. Main thread only.
class PasteSuggestions : public QObject {
    Q_OBJECT
    // The suggestion card.
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // {title, accessibleName, accessibleHint, keyHint} per suggestion, best first.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The snippet offer ("" lines: no offer).
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY changed)
    Q_PROPERTY(QString offerLine READ offerLine NOTIFY changed)
    // The undo bar.
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY changed)
    Q_PROPERTY(QString undoLostLine READ undoLostLine NOTIFY changed)

public:
    static constexpr int suggestionLimit = 3;
    // Characters of the text a suggestion row's spoken label reads (whole characters, never half of one).
    static constexpr int accessibleTextCharacters = 80;
    static constexpr int offerDays = 30;

    // What the suggestions read and act on. The references must outlive them; without paste
    // statistics nothing is suggested or offered.
    struct Parts {
        ClipboardStore& store;
        const AppSettings& settings;
        Clock& clock;
        WindowRoute& route;
        const WindowQuery& query;
        WindowList& list;
        const WindowPreview& preview;
        PasteStats* stats = nullptr;
        PasteContext* context = nullptr;
        SnippetStore* snippets = nullptr;
    };
    explicit PasteSuggestions(Parts parts, QObject* parent = nullptr);

    // The entries for the application in front, at most 3, while the History tab shows its whole,
    // unfiltered list: empty with the setting off, another tab, any query (a space too), a chip or
    // a filter chosen, the preview, the comparison or a similar listing open.
    QList<ClipItem> suggestions() const;
    // The entry to offer as a snippet, while the History tab shows with an empty query, no similar
    // listing, no undo notice, preview or comparison (chips and filters do not matter).
    std::optional<ClipItem> snippetOffer() const;

    QString heading() const;
    QVariantList rows() const;
    Q_INVOKABLE void chooseSuggestion(int index);

    bool hasOffer() const { return snippetOffer().has_value(); }
    QString offerLine() const;
    // "Save…": a draft snippet under a free keyword in the editor of the Snippets tab; the offer
    // is answered whether or not the draft is saved.
    Q_INVOKABLE void saveOffer();
    // "Not now": answered, and the next candidate (if any) takes its place.
    Q_INVOKABLE void notNow();

    QString undoTitle() const;
    // "3 large pictures can't be brought back." ("" when none were lost).
    QString undoLostLine() const;
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismissUndo();

    // The first free keyword for a snippet of `text`: the candidate, else the candidate numbered
    // 2 to 99, else followed by four characters of a new UUID. `excluding` is the id of the snippet
    // the keyword is for (one no stored snippet has counts every snippet).
    static QString freeKeyword(const SnippetStore& snippets, const QString& text, const QUuid& excluding = QUuid());

    // Changes of the history, the statistics, the snippets and the window are told while the
    // popover is on screen, else once it comes back.
    void holdWhileOffScreen(OffScreenHold& hold) { m_changed.attach(hold); }

Q_SIGNALS:
    void changed();
    // "Save…" of the snippet offer: the Snippets tab opens this draft in its editor.
    void snippetDraftWanted(const larkspan::Snippet& draft);

private:
    // The paste statistics' history lookup over the store.
    std::optional<ClipItem> lookup(const QUuid& id) const;

    Parts m_parts;
    PasteStats* m_stats;
    HeldNotice m_changed{this, [this] { Q_EMIT changed(); }};
};

} // namespace larkspan
