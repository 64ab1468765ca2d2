#pragma once

#include "platform/PrimarySelection.h"

#include <QList>

#include <optional>
#include <utility>

namespace larkspan::test {

// PRIMARY as a test drives it: what another program holds (`held`, answered by read() at once or
// when the test says), the offers made, and another program that asks for the content (fetch())
// or takes the selection (takenByOther()).
class FakePrimarySelection : public PrimarySelection {
public:
    void read(std::function<void(Held)> done) override
    {
        ++reads;
        if (answerLater)
            pendingRead = std::move(done);
        else
            done(ours ? Held{Held::Kind::text, text()} : held);
    }
    bool offer(const Pasteboard::Item& item) override
    {
        if (refuseOffers)
            return false;
        offers << item;
        ours = item;
        return true;
    }
    bool holdsOffer() const override { return ours.has_value(); }
    void whenFetched(std::function<void()> fetched) override { m_fetched = std::move(fetched); }
    void withdraw() override
    {
        if (ours) {
            ours.reset();
            held = Held{};
            ++withdrawals;
        }
    }

    // Another program asks for the content while an offer holds it.
    void fetch()
    {
        if (ours && m_fetched)
            std::exchange(m_fetched, nullptr)();
    }
    // Another program selects something.
    void takenByOther(const QString& selected)
    {
        ours.reset();
        held = Held{Held::Kind::text, selected};
    }
    // Answers the read the test held back.
    void answerRead()
    {
        if (pendingRead)
            std::exchange(pendingRead, nullptr)(held);
    }
    // The plain text the selection holds as this program's offer (empty when none).
    QString text() const
    {
        if (ours) {
            for (const auto& [type, data] : *ours)
                if (type == PasteboardType::plainText)
                    return QString::fromUtf8(data);
        }
        return {};
    }

    Held held; // what another program holds when no offer does
    bool answerLater = false;
    bool refuseOffers = false;
    std::function<void(Held)> pendingRead;
    std::optional<Pasteboard::Item> ours; // the offer that holds the selection
    QList<Pasteboard::Item> offers;
    int reads = 0;
    int withdrawals = 0;

private:
    std::function<void()> m_fetched;
};

} // namespace larkspan::test
