#include "snippets/SnippetExpander.h"

#include "base/TextUnits.h"
#include "privacy/AppIdentity.h"
#include "privacy/TerminalEmulators.h"
#include "settings/AppSettings.h"
#include "snippets/ConcealedClipboard.h"
#include "snippets/Graphemes.h"
#include "snippets/Snippet.h"
#include "snippets/SnippetPlaceholders.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"
#include "support/Logging.h"

#include <QPointer>

namespace larkspan {

namespace {

bool isControlOrFormat(const QString& text)
{
    bool found = false;
    TextUnits::forEachScalar(text, [&](char32_t scalar, qsizetype, qsizetype) {
        const auto category = QChar::category(scalar);
        found = found || category == QChar::Other_Control || category == QChar::Other_Format;
    });
    return found;
}

bool isTypedText(const KeyMonitor::Key& key)
{
    return key.kind == KeyMonitor::Key::Kind::text && !key.text.isEmpty() && !isControlOrFormat(key.text);
}

// `text` with `typed` put in where the caret ends after pasting it.
SnippetCursor::Split withTypedAhead(SnippetCursor::Split split, const QString& typed, bool caretMoves)
{
    if (typed.isEmpty())
        return split;
    qsizetype at = split.text.size();
    if (caretMoves) {
        const std::vector<qsizetype> bounds = Graphemes::boundaries(split.text);
        const qsizetype characters = qsizetype(bounds.size()) - 1;
        at = bounds[size_t(std::clamp<qsizetype>(characters - split.offset, 0, characters))];
    }
    split.text.insert(at, typed);
    return split;
}

std::optional<QString> plainText(const QList<Pasteboard::Item>& items)
{
    for (const QString& type : {PasteboardType::plainText, QStringLiteral("text/plain")}) {
        for (const Pasteboard::Item& item : items) {
            for (const auto& [itemType, data] : item) {
                if (itemType == type)
                    return QString::fromUtf8(data);
            }
        }
    }
    return std::nullopt;
}

} // namespace

SnippetExpander::SnippetExpander(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    rebuildIndex();
    connect(&m_services.snippets, &SnippetStore::itemsChanged, this, [this] { rebuildIndex(); });
}

SnippetExpander::~SnippetExpander()
{
    if (std::exchange(m_holding, false))
        m_services.monitor.releaseKeys();
    if (m_services.monitor.isRunning())
        m_services.monitor.stop();
    m_afterPaste.clear();
    if (m_pendingRestore)
        restore(*m_pendingRestore, false);
}

void SnippetExpander::rebuildIndex()
{
    m_index = SnippetKeywordIndex(m_services.snippets.items());
}

void SnippetExpander::refresh()
{
    KeyMonitor& monitor = m_services.monitor;
    const bool wanted = m_services.settings.expandSnippets() && monitor.isAvailable();
    if (wanted && !monitor.isRunning()) {
        QPointer<SnippetExpander> self(this);
        monitor.whenKeysLost([self](int characters) {
            EventLog* log = self ? self->m_services.snippets.log() : nullptr;
            if (!log)
                return;
            log->record(
                characters == 1
                    ? QStringLiteral("1 character typed during an expansion was not delivered")
                    : QStringLiteral("%1 characters typed during an expansion were not delivered").arg(characters));
        });
        if (!monitor.start([self](const KeyMonitor::Key& key) {
                if (self)
                    self->handle(key);
            }))
            qCWarning(lcSnippets) << "cannot watch the keyboard for snippet keywords";
    } else if (!wanted && monitor.isRunning()) {
        monitor.stop();
        m_matcher.clear();
    }
}

bool SnippetExpander::frontIsIgnored() const
{
    const std::optional<RunningApp> front = m_services.apps.frontmost();
    return front && front->bundleID
           && AppIdentitySet(m_services.settings.ignoredApps().keys()).contains(front->bundleID);
}

void SnippetExpander::handle(const KeyMonitor::Key& key)
{
    switch (m_stage) {
    case Stage::preparing:
        // Typed on after the keyword, into the window after it, before anything was sent: characters
        // go out with the keyword and back in with the text. Anything else (a click, Return, Tab,
        // BackSpace, another window or control in front) may have moved the caret or the focus: the
        // keyword stays as typed.
        if (isTypedText(key))
            m_typedAhead += key.text;
        else
            finish(false);
        return;
    case Stage::typing:
        // Where it landed, after the text; watched once the expansion has ended.
        if (m_afterPaste.size() >= maxKeysAfterPaste)
            m_afterPaste = {KeyMonitor::Key{KeyMonitor::Key::Kind::reset, {}}};
        m_afterPaste.append(key);
        return;
    case Stage::idle: break;
    }
    switch (key.kind) {
    case KeyMonitor::Key::Kind::reset:
        m_matcher.clear();
        m_frontChecked = false;
        return;
    case KeyMonitor::Key::Kind::backspace: m_matcher.removeLast(); return;
    case KeyMonitor::Key::Kind::text: break;
    }
    if (key.text.isEmpty() || isControlOrFormat(key.text))
        return;
    // The front application is looked at once per focus: nothing typed in an ignored one is kept.
    if (!m_frontChecked) {
        m_frontChecked = true;
        m_frontIgnored = frontIsIgnored();
    }
    if (m_frontIgnored) {
        m_matcher.clear();
        return;
    }
    m_matcher.append(key.text);
    const qsizetype found = m_matcher.match(m_index);
    if (found >= 0 && found < m_services.snippets.items().size())
        expand(m_services.snippets.items()[found]);
}

void SnippetExpander::expand(const Snippet& snippet)
{
    m_stage = Stage::preparing;
    m_matcher.clear();
    ++m_generation;
    // A lock screen or a password prompt that holds the keyboard never gets keys from here.
    if (!m_services.monitor.mayType() || frontIsIgnored()) {
        finish(false);
        return;
    }
    // Where the keyword was typed: the only place this expansion types into.
    m_place = m_services.monitor.place();
    m_target = m_services.apps.frontmost();
    if (m_feeding) {
        m_deferred = snippet; // the keys typed after it are taken first
        return;
    }
    readClipboard(snippet);
}

void SnippetExpander::readClipboard(const Snippet& snippet)
{
    QPointer<SnippetExpander> self(this);
    const quint64 generation = m_generation;
    m_services.monitor.readClipboard([self, generation, snippet](std::optional<QList<Pasteboard::Item>> saved) {
        if (!self || generation != self->m_generation)
            return;
        // Without the old clipboard in hand the expansion would lose it: the keyword stays typed.
        if (!saved) {
            qCWarning(lcSnippets) << "the clipboard's owner did not answer; no expansion";
            self->finish(false);
            return;
        }
        self->afterClipboardRead(snippet, *saved);
    });
}

void SnippetExpander::afterClipboardRead(const Snippet& snippet, const QList<Pasteboard::Item>& saved)
{
    const SnippetExpansion filled =
        SnippetText::expand(snippet, plainText(saved), m_services.clock.now(), SnippetClock{});
    // Refused before anything is deleted: the keyword stays as typed.
    if (filled.tooLong) {
        refuseTooLong();
        return;
    }
    const int keywordLength = int(Graphemes::count(snippet.keyword));
    const QStringList fields = filled.fields();
    if (fields.isEmpty() || !m_services.askFields) {
        insert(filled, keywordLength, saved, false);
        return;
    }
    // The keyword (and what was typed on after it) goes before the dialog takes the keyboard.
    const bool deleted = sendAtPlace(
        [&] {
            const int count = keywordLength + int(Graphemes::count(m_typedAhead));
            return QList<KeyMonitor::Press>{{KeySender::Key::Backspace, KeySender::NoModifier, count}};
        },
        false);
    // The dialog takes the keyboard: what was typed meanwhile goes where it was typed, before it.
    m_services.monitor.releaseKeys();
    if (!deleted) {
        finish(false);
        return;
    }
    m_stage = Stage::typing;
    QPointer<SnippetExpander> self(this);
    const quint64 generation = m_generation;
    m_services.clock.singleShot(Clock::Duration(promptDelayMs), this, [=] {
        self->m_services.askFields(fields, [=](std::optional<FieldValues> values) {
            if (!self || generation != self->m_generation)
                return;
            if (!values) {
                self->finish(false);
                return;
            }
            const SnippetExpansion text = filled.filled(*values);
            if (text.tooLong) {
                self->refuseTooLong();
                return;
            }
            if (self->m_target)
                self->m_services.apps.activate(*self->m_target);
            self->m_services.clock.singleShot(Clock::Duration(afterPromptMs), self, [=] {
                if (generation == self->m_generation)
                    self->insert(text, 0, saved, true);
            });
        });
    });
}

void SnippetExpander::refuseTooLong()
{
    if (EventLog* log = m_services.snippets.log())
        log->record(
            QStringLiteral("A snippet was not expanded: filled in, it would be longer than 500,000 characters."));
    qCWarning(lcSnippets) << "a snippet's expansion passed the length bound; nothing inserted";
    finish(false);
}

bool SnippetExpander::sendAtPlace(const std::function<QList<KeyMonitor::Press>()>& presses, bool afterPrompt,
                                  const std::function<void()>& beforeSending)
{
    KeyMonitor& monitor = m_services.monitor;
    const KeyMonitor::Hold hold = monitor.holdKeys(m_place);
    bool disturbed = false;
    for (const KeyMonitor::Key& key : hold.typedAhead) {
        if (afterPrompt)
            m_afterPaste.append(key); // typed into the window after the dialog: before the text
        else if (isTypedText(key))
            m_typedAhead += key.text;
        else
            disturbed = true;
    }
    if (!hold.held || disturbed) {
        if (hold.held)
            monitor.releaseKeys();
        return false;
    }
    if (beforeSending)
        beforeSending();
    // Holding goes on: the caller lets go.
    const bool sent = monitor.pressAhead(presses());
    if (!sent)
        monitor.releaseKeys();
    return sent;
}

void SnippetExpander::insert(const SnippetExpansion& text, int deleteCount, const QList<Pasteboard::Item>& saved,
                             bool afterPrompt)
{
    const SnippetCursor::Split cursor = text.cursorSplit();
    // Past a bound the caret stays at the end: a Left press each is no way to move it far.
    const bool caretMoves = cursor.hadMarker && cursor.offset <= maxCaretMoves;
    const std::optional<QString> destination = m_target ? m_target->bundleID : std::nullopt;
    const quint64 generation = m_generation;
    QPointer<SnippetExpander> self(this);
    // The destination asks for the text only once the paste key has gone out: the keys typed on are
    // let go then, and the old clipboard comes back a moment later (the whole text taken).
    auto asked = [=] {
        if (self && generation == self->m_generation)
            self->letGo();
    };
    auto fetched = [=] {
        if (!self || generation != self->m_generation || !self->m_pendingRestore)
            return;
        self->m_services.clock.singleShot(Clock::Duration(restoreAfterFetchMs), self, [=] {
            if (generation == self->m_generation && self->m_pendingRestore)
                self->restore(*self->m_pendingRestore, true);
        });
    };
    // The keys that paste, while the paste is made ready, go out with the BackSpaces; one sent later
    // (a terminal lent PRIMARY once it holds the text) goes out on its own, still only where the
    // keyword was typed.
    auto pasteKeys = std::make_shared<std::optional<QList<KeyMonitor::Press>>>(QList<KeyMonitor::Press>{});
    const Press press = [self, generation, pasteKeys](KeySender::Key key, int modifiers) {
        if (*pasteKeys) {
            (*pasteKeys)->append({key, modifiers, 1});
            return;
        }
        if (!self || generation != self->m_generation)
            return;
        const QList<KeyMonitor::Press> keys{{key, modifiers, 1}};
        // Still held since the BackSpaces (else held again, the focus still where the keyword was).
        const bool sent = (self->m_holding && self->m_services.monitor.pressAhead(keys))
                          || self->sendAtPlace([=] { return keys; }, true);
        if (sent) {
            self->m_holding = true;
            self->pasteKeySent();
            return;
        }
        // The focus moved since the BackSpaces: nothing pasted anywhere, the clipboard back at once.
        self->letGo();
        if (self->m_pendingRestore)
            self->restore(*self->m_pendingRestore, false);
    };
    SnippetCursor::Split split;
    bool throughClipboard = true;
    // The text is made before the keyboard is held; only the clipboard write, which needs the
    // characters typed on meanwhile, happens while it is.
    const bool sent = sendAtPlace(
        [&] {
            QList<KeyMonitor::Press> presses;
            const int deletes = afterPrompt ? 0 : deleteCount + int(Graphemes::count(m_typedAhead));
            if (deletes > 0)
                presses.append({KeySender::Key::Backspace, KeySender::NoModifier, deletes});
            return presses + **pasteKeys;
        },
        afterPrompt,
        [&] {
            // What was typed on after the keyword goes where the caret ends.
            split = withTypedAhead(cursor, m_typedAhead, caretMoves);
            Pasteboard& board = m_services.store.pasteboard();
            board.clear();
            // A clipboard that kept its content to itself keeps the expansion made from it so too.
            const Pasteboard::Item item = ConcealedClipboard::textItem(split.text, ConcealedClipboard::markers(saved));
            board.writeItems({item});
            m_services.store.setLastChangeCount(board.changeCount());
            m_pendingRestore = saved;
            m_leftPresses = caretMoves ? int(split.offset) : 0;
            throughClipboard = sendPaste(destination, item, press, fetched, asked);
        });
    const bool pasteKeyNow = !(*pasteKeys)->isEmpty();
    pasteKeys->reset();
    if (!sent) {
        // Nothing typed anywhere: the clipboard back if it was written, the keyword as typed.
        if (m_pendingRestore)
            restore(*m_pendingRestore, false);
        else
            finish(false);
        return;
    }
    m_stage = Stage::typing;
    m_holding = true;
    if (throughClipboard)
        m_services.monitor.whenClipboardFetched([=] {
            asked();
            fetched();
        });
    if (pasteKeyNow)
        pasteKeySent();
    m_services.clock.singleShot(Clock::Duration(restoreLimitMs), this, [=] {
        if (generation == self->m_generation && self->m_pendingRestore)
            self->restore(*self->m_pendingRestore, true);
    });
}

void SnippetExpander::pasteKeySent()
{
    const quint64 generation = m_generation;
    QPointer<SnippetExpander> self(this);
    m_services.clock.singleShot(Clock::Duration(holdAfterPasteMs), this, [=] {
        if (generation == self->m_generation)
            self->letGo();
    });
}

void SnippetExpander::letGo()
{
    if (!std::exchange(m_holding, false))
        return;
    KeyMonitor& monitor = m_services.monitor;
    // Where the caret ends, before the keys typed on: they land at the cursor mark. Not when the
    // holding ended on its own meanwhile (a click, another window in front).
    if (const int left = std::exchange(m_leftPresses, 0); left > 0)
        monitor.pressAhead({{KeySender::Key::Left, KeySender::NoModifier, left}});
    monitor.releaseKeys();
}

bool SnippetExpander::sendPaste(const std::optional<QString>& destination, const Pasteboard::Item& item,
                                const Press& press, const std::function<void()>& fetched,
                                const std::function<void()>& asked)
{
    if (m_services.paste)
        return m_services.paste(destination, item, press, fetched, asked);
    if (const std::optional<TerminalEmulators::KeyPress> key = TerminalEmulators::clipboardKey(destination)) {
        press(key->key, key->modifiers);
        return true;
    }
    m_services.keys.beep();
    asked();
    fetched();
    return false;
}

void SnippetExpander::restore(QList<Pasteboard::Item> saved, bool inserted)
{
    m_pendingRestore.reset();
    Pasteboard& board = m_services.store.pasteboard();
    if (saved.isEmpty())
        board.clear();
    else
        board.writeItems(saved);
    m_services.store.setLastChangeCount(board.changeCount());
    finish(inserted);
}

void SnippetExpander::finish(bool inserted)
{
    // Whatever the keys typed on waited for, they go out now, before they are watched.
    m_leftPresses = 0;
    if (std::exchange(m_holding, false))
        m_services.monitor.releaseKeys();
    ++m_generation; // later steps of this expansion do nothing
    m_stage = Stage::idle;
    m_deferred.reset();
    m_matcher.clear();
    QString typedAhead = std::exchange(m_typedAhead, QString());
    // What was typed on before the paste went in with the text: the next keyword may begin in it.
    if (inserted)
        m_matcher.append(typedAhead);
    SnippetMatcher::wipe(typedAhead);
    Q_EMIT expansionFinished(inserted);
    if (m_feeding)
        return;
    // Keys typed after the paste are watched now, in order, as if typed this moment; a keyword among
    // them expands once they all are (those after it were typed after it).
    const QList<KeyMonitor::Key> after = std::exchange(m_afterPaste, {});
    m_feeding = true;
    for (const KeyMonitor::Key& key : after)
        handle(key);
    m_feeding = false;
    if (std::optional<Snippet> snippet = std::exchange(m_deferred, std::nullopt))
        readClipboard(*snippet);
}

} // namespace larkspan
