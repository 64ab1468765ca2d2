#include "snippets/SnippetExpander.h"

#include "base/TextUnits.h"
#include "platform/KeySender.h"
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
    if (m_services.monitor.isRunning())
        m_services.monitor.stop();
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
    if (m_expanding)
        return;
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
    m_expanding = true;
    m_matcher.clear();
    const quint64 generation = ++m_generation;
    // A lock screen or a password prompt that holds the keyboard never gets keys from here.
    if (!m_services.monitor.mayType() || frontIsIgnored()) {
        finish(false);
        return;
    }
    // Keys typed on while the keyword goes and the text comes are held back and typed after it. A
    // snippet that asks for fields holds nothing: its dialog needs the keyboard.
    if (SnippetFields::fields(snippet.text).isEmpty()) {
        KeyMonitor::Hold hold = m_services.monitor.holdKeys();
        m_holding = hold.held;
        for (const KeyMonitor::Key& key : std::as_const(hold.typedAhead)) {
            // Typed on before the keys were held: they went in after the keyword and go out with it.
            // A key that moved the caret or deleted leaves the keyword where it cannot be found.
            if (!m_holding || key.kind != KeyMonitor::Key::Kind::text || isControlOrFormat(key.text)) {
                finish(false);
                return;
            }
            m_typedAhead += key.text;
        }
    }
    QPointer<SnippetExpander> self(this);
    const std::optional<RunningApp> target = m_services.apps.frontmost();
    m_services.monitor.readClipboard([self, generation, snippet, target](std::optional<QList<Pasteboard::Item>> saved) {
        if (!self || generation != self->m_generation)
            return;
        // Without the old clipboard in hand the expansion would lose it: the keyword stays typed.
        if (!saved) {
            qCWarning(lcSnippets) << "the clipboard's owner did not answer; no expansion";
            self->finish(false);
            return;
        }
        self->afterClipboardRead(snippet, target, *saved);
    });
}

void SnippetExpander::afterClipboardRead(const Snippet& snippet, const std::optional<RunningApp>& target,
                                         const QList<Pasteboard::Item>& saved)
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
        insert(filled, keywordLength + int(Graphemes::count(m_typedAhead)), saved, target);
        return;
    }
    press(KeySender::Key::Backspace, KeySender::NoModifier, keywordLength);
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
            if (target)
                self->m_services.apps.activate(*target);
            self->m_services.clock.singleShot(Clock::Duration(afterPromptMs), self, [=] {
                if (generation == self->m_generation)
                    self->insert(text, 0, saved, target);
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

void SnippetExpander::insert(const SnippetExpansion& text, int deleteCount, const QList<Pasteboard::Item>& saved,
                             const std::optional<RunningApp>& target)
{
    if (!m_services.monitor.mayType()) {
        finish(false);
        return;
    }
    const SnippetCursor::Split cursor = text.cursorSplit();
    // Past a bound the caret stays at the end: a Left press each is no way to move it far.
    const bool caretMoves = cursor.hadMarker && cursor.offset <= maxCaretMoves;
    // What was typed on after the keyword before the keys were held goes where the caret ends.
    const SnippetCursor::Split split = withTypedAhead(cursor, m_typedAhead, caretMoves);
    Pasteboard& board = m_services.store.pasteboard();
    board.clear();
    // A clipboard that kept its content to itself keeps the expansion made from it so too.
    const Pasteboard::Item item = ConcealedClipboard::textItem(split.text, ConcealedClipboard::markers(saved));
    board.writeItems({item});
    m_services.store.setLastChangeCount(board.changeCount());
    m_pendingRestore = saved;
    press(KeySender::Key::Backspace, KeySender::NoModifier, deleteCount);

    const quint64 generation = m_generation;
    QPointer<SnippetExpander> self(this);
    Clock& clock = m_services.clock;
    const std::optional<QString> destination = target ? target->bundleID : std::nullopt;
    const int leftPresses = caretMoves ? int(split.offset) : 0;
    m_keysDoneAt = clock.now().addMSecs((leftPresses > 0 ? caretDelayMs : pasteDelayMs) + 50);
    clock.singleShot(Clock::Duration(pasteDelayMs), this, [=] {
        if (generation != self->m_generation)
            return;
        // The target fetches the text only now; the old clipboard must not be back before that.
        auto fetched = [=] {
            if (!self || generation != self->m_generation || !self->m_pendingRestore)
                return;
            // Give the target time to take the whole text, and never restore before the caret moved.
            const qint64 untilKeysDone = self->m_services.clock.now().msecsTo(self->m_keysDoneAt);
            const qint64 wait = std::max<qint64>(restoreAfterFetchMs, untilKeysDone);
            self->m_services.clock.singleShot(Clock::Duration(wait), self, [=] {
                if (generation == self->m_generation && self->m_pendingRestore)
                    self->restore(*self->m_pendingRestore, true);
            });
        };
        // A terminal that pastes only PRIMARY may get the text there and never read the clipboard.
        const Press press = [self](KeySender::Key key, int modifiers) {
            if (self)
                self->press(key, modifiers, 1);
        };
        bool throughClipboard = true;
        if (self->m_services.paste) {
            throughClipboard = self->m_services.paste(destination, item, press, fetched);
        } else if (const auto key = TerminalEmulators::clipboardKey(destination)) {
            press(key->key, key->modifiers);
        } else {
            self->m_services.keys.beep();
            throughClipboard = false;
            fetched();
        }
        if (throughClipboard)
            self->m_services.monitor.whenClipboardFetched(fetched);
    });
    if (leftPresses > 0) {
        clock.singleShot(Clock::Duration(caretDelayMs), this, [=] {
            if (generation != self->m_generation)
                return;
            self->press(KeySender::Key::Left, KeySender::NoModifier, leftPresses);
        });
    }
    clock.singleShot(Clock::Duration(restoreLimitMs), this, [=] {
        if (generation == self->m_generation && self->m_pendingRestore)
            self->restore(*self->m_pendingRestore, true);
    });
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

void SnippetExpander::press(KeySender::Key key, int modifiers, int count)
{
    if (count <= 0)
        return;
    // Ahead of the keys held back; once holding ended (by its time limit, a click) as usual.
    if (m_holding && m_services.monitor.pressAhead(key, modifiers, count))
        return;
    for (int i = 0; i < count; ++i)
        m_services.keys.press(key, modifiers);
}

void SnippetExpander::finish(bool inserted)
{
    ++m_generation; // later steps of this expansion do nothing
    m_expanding = false;
    m_matcher.clear();
    const QString typedAhead = std::exchange(m_typedAhead, QString());
    // The keys held back are typed now, and come back to handle() as they arrive, after these.
    if (std::exchange(m_holding, false))
        m_services.monitor.releaseKeys();
    // What was typed on before holding went in with the text: the next keyword may begin in it.
    if (inserted)
        m_matcher.append(typedAhead);
    Q_EMIT expansionFinished(inserted);
}

} // namespace larkspan
