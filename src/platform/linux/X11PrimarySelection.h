#pragma once

#include "platform/PrimarySelection.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

namespace larkspan {

// X11's PRIMARY selection, owned over a display connection of our own, with a window of its own,
// served on the main thread: an offer takes the selection at a fresh server time (so that it is
// never refused as older than the last owner's) and answers TARGETS, TIMESTAMP, UTF8_STRING,
// TEXT (as UTF-8), STRING (Latin-1) and the item's other types, a large text in pieces (INCR,
// incrementBytes at a time, at most maxTransfers at once, each dropped when its requestor stops
// taking pieces for transferLimitMs). What another program holds is read over a connection of its
// own on a worker thread, within readLimitMs and maxTextBytes: its text (UTF8_STRING, else
// STRING), unless it offers one of the types it was told to keep out (a password manager's
// marker). Only a request of the program in front when the fetch is waited for (the requestor
// window's client, told by its resource base) counts as the fetch. Main thread only.
class X11PrimarySelection : public QObject, public PrimarySelection {
    Q_OBJECT

public:
    // `keepOut`: types whose offer makes the content count as `other`, never read.
    explicit X11PrimarySelection(QSet<QString> keepOut = {}, const QByteArray& displayName = {},
                                 QObject* parent = nullptr);
    ~X11PrimarySelection() override;

    // A display to own the selection on was found.
    bool isConnected() const { return m_connection != nullptr; }

    void read(std::function<void(Held)> done) override;
    bool offer(const Pasteboard::Item& item) override;
    bool holdsOffer() const override;
    void whenFetched(std::function<void()> fetched) override;
    void withdraw() override;

    static constexpr int readLimitMs = 1000;
    static constexpr qsizetype maxTextBytes = 16 * 1024 * 1024;
    static constexpr int maxTargets = 1024; // names in the owner's list of formats
    static constexpr qsizetype incrementBytes = 256 * 1024;
    static constexpr int maxTransfers = 8;
    static constexpr int transferLimitMs = 5000;

    // Reads what PRIMARY holds on `displayName` now, on the calling thread: within `limitMs`, a text
    // of at most `maxBytes`. Any thread.
    static Held readNow(const QByteArray& displayName, const QSet<QString>& keepOut, int limitMs,
                        qsizetype maxBytes = maxTextBytes);

    // What the owner's answers mean, apart from the display, for the reader and its fuzz target.
    // The target to ask for, from the owner's list of targets (32-bit atoms as the property
    // holds them): UTF8_STRING when listed, else STRING, else none; none when any of `keepOut` is
    // listed.
    enum class Target { none, utf8, latin1 };
    static Target chooseTarget(const QByteArray& targets, quint32 utf8, quint32 latin1, const QList<quint32>& keepOut);
    // The text from the data of that target; nullopt when it is no text that can be offered again
    // exactly (bytes that are no UTF-8).
    static std::optional<QString> decodeText(Target target, const QByteArray& data);

private:
    struct Offer;
    struct Transfer;
    struct Atoms;

    void readEvents();
    // Events the connection has already taken in while it waited for a reply are read on the next
    // pass of the event loop (its descriptor does not tell of them).
    void readEventsSoon() const;
    void handle(const void* event);
    void serve(const void* request);
    // Writes `data` of `type` into the requestor's property, in pieces when large; false when it
    // cannot be sent.
    bool write(quint32 requestor, quint32 property, quint32 type, const QByteArray& data);
    void dropStaleTransfers();
    qsizetype pieceBytes() const;
    quint32 freshTime();
    quint32 ownerNow() const;

    QSet<QString> m_keepOut;
    QByteArray m_displayName;
    xcb_connection_t* m_connection = nullptr;
    quint32 m_window = 0;
    std::unique_ptr<Atoms> m_atoms;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<Offer> m_offer; // the offer that holds the selection, as far as we know
    std::vector<Transfer> m_transfers;
    std::function<void()> m_fetched;
    // The clients whose request is the fetch (X resource bases of the windows in front when it was
    // asked for).
    QList<quint32> m_destinations;
};

} // namespace larkspan
