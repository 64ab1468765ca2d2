#include "pasting/PasteDelivery.h"

#include "privacy/TerminalEmulators.h"
#include "snippets/ConcealedClipboard.h"
#include "support/Logging.h"

#include <QPointer>

namespace larkspan {

PasteDelivery::PasteDelivery(KeySender& keys, PrimarySelection* primary, Clock& clock, QObject* parent)
    : QObject(parent), m_keys(keys), m_primary(primary), m_clock(clock)
{ }

PasteDelivery::~PasteDelivery()
{
    // Leaving while a text is lent: PRIMARY gets back what it held now, not never.
    m_waiting.clear();
    if (m_phase == Phase::lent)
        giveBack();
}

bool PasteDelivery::throughPrimary(const std::optional<QString>& destination)
{
    return TerminalEmulators::pasteKeyOf(destination) == TerminalEmulators::PasteKey::shiftInsertPrimary;
}

std::optional<Pasteboard::Item> PasteDelivery::offerFrom(const Pasteboard& board)
{
    const std::optional<QString> text = board.string();
    if (!text)
        return std::nullopt;
    return ConcealedClipboard::textItem(*text, ConcealedClipboard::markers(board));
}

bool PasteDelivery::paste(const std::optional<QString>& destination, const std::optional<Pasteboard::Item>& offer,
                          Press press, std::function<void()> fetched, std::function<void()> asked)
{
    if (!press)
        press = [&keys = m_keys](KeySender::Key key, int modifiers) { keys.press(key, modifiers); };
    if (const std::optional<TerminalEmulators::KeyPress> key = TerminalEmulators::clipboardKey(destination)) {
        press(key->key, key->modifiers);
        return true;
    }
    // A terminal that pastes only PRIMARY with a key. Ctrl+Shift+V would reach its program as a
    // control character (in a shell: the next key taken literally), so nothing is sent without
    // a text to lend.
    if (!m_primary || !offer || m_waiting.size() >= maxWaiting) {
        qCWarning(lcPasting)
            << "a paste into a terminal without a key for the clipboard could not be offered on PRIMARY";
        m_keys.beep();
        if (asked)
            asked();
        if (fetched)
            fetched();
        return false;
    }
    m_waiting.append(Lend{*offer, std::move(press), std::move(fetched), std::move(asked)});
    if (m_phase != Phase::idle)
        return false;
    // What PRIMARY holds is read once, before the first of the pastes that follow one another.
    m_phase = Phase::reading;
    const quint64 turn = ++m_turn;
    QPointer<PasteDelivery> self(this);
    m_primary->read([self, turn](PrimarySelection::Held held) {
        if (!self || turn != self->m_turn)
            return;
        self->m_saved = std::move(held);
        self->lendNext();
    });
    return false;
}

PasteDelivery::PasteFunction PasteDelivery::asFunction()
{
    QPointer<PasteDelivery> self(this);
    return [self](const std::optional<QString>& destination, const Pasteboard::Item& text, Press press,
                  std::function<void()> fetched, std::function<void()> asked) {
        return !self || self->paste(destination, text, std::move(press), std::move(fetched), std::move(asked));
    };
}

void PasteDelivery::lendNext()
{
    while (!m_waiting.isEmpty()) {
        Lend lend = m_waiting.takeFirst();
        if (!m_primary->offer(lend.offer)) {
            m_keys.beep();
            if (lend.asked)
                lend.asked();
            if (lend.fetched)
                lend.fetched();
            continue;
        }
        m_phase = Phase::lent;
        const quint64 turn = ++m_turn;
        QPointer<PasteDelivery> self(this);
        auto asked = std::make_shared<std::function<void()>>(std::move(lend.asked));
        auto done = [self, turn, asked, fetched = std::move(lend.fetched)] {
            if (!self || turn != self->m_turn)
                return;
            ++self->m_turn; // the other way of ending this turn does nothing
            if (*asked)
                std::exchange(*asked, nullptr)();
            if (fetched)
                fetched();
            self->lendNext();
        };
        // Only the window the key goes to (the terminal) ends the lend by asking for the text.
        m_primary->whenFetched([self, turn, asked, done] {
            if (!self || turn != self->m_turn)
                return;
            if (*asked)
                std::exchange(*asked, nullptr)();
            self->m_clock.singleShot(Clock::Duration(afterFetchMs), self, done);
        });
        lend.press(KeySender::Key::Insert, KeySender::Shift);
        m_clock.singleShot(Clock::Duration(fetchLimitMs), this, done);
        return;
    }
    giveBack();
}

void PasteDelivery::giveBack()
{
    m_phase = Phase::idle;
    const std::optional<PrimarySelection::Held> saved = std::exchange(m_saved, std::nullopt);
    // Someone selected something since: that stays.
    if (!m_primary || !m_primary->holdsOffer())
        return;
    if (saved && saved->kind == PrimarySelection::Held::Kind::text
        && m_primary->offer({{PasteboardType::plainText, saved->text.toUtf8()}}))
        return;
    m_primary->withdraw();
}

} // namespace larkspan
