/*
 * Loads the store and the window with random work and measures how well the main thread keeps up.
 * Two timer chains run side by side: step does one random operation and arms its next call after a
 * random pause, while tick re-arms itself at a fixed interval and measures how late it came. Both
 * fill the one report. step alone checks the time limit, and finish stops both chains, writes the
 * report and hands it to the caller.
 */
#include "demo/DemoStress.h"

#include "demo/DemoData.h"
#include "demo/DemoEvents.h"
#include "privacy/SensitiveDetector.h"
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "support/SecureFile.h"

#include <QRandomGenerator>

#include <algorithm>

namespace larkspan {

QByteArray DemoStress::Report::line() const
{
    return QString::asprintf("stress run: %.0f s, %lld actions, %lld ticks, worst main-thread delay %.0f ms, ticks "
                             "later than 100 ms: %lld, entries now %lld\n",
                             seconds, static_cast<long long>(actions), static_cast<long long>(ticks),
                             worstDelay * 1000.0, static_cast<long long>(lateTicks), static_cast<long long>(entries))
        .toUtf8();
}

QStringList DemoStress::words()
{
    return {
        QStringLiteral("invoice"),
        QStringLiteral("flight"),
        QStringLiteral("recipe"),
        DemoData::firstName(),
        QStringLiteral("Seattle"),
        QStringLiteral("meeting notes"),
        QStringLiteral("stuff to take on the trip"),
        QStringLiteral("who fixes taps"),
        QStringLiteral("pri"),
        QStringLiteral("x"),
        QStringLiteral("日本"),
        QStringLiteral("😀"),
        QString(),
        QStringLiteral("   "),
        QStringLiteral("#12"),
        QStringLiteral("friday before"),
    };
}

DemoStress::DemoStress(Services services, std::optional<quint64> seed, QObject* parent)
    : QObject(parent), m_services(std::move(services)),
      m_random(seed ? *seed : QRandomGenerator::global()->generate64())
{ }

// Both ends are included and lowest must not exceed highest, so an empty store has to be ruled out
// before an index is drawn. A fixed seed repeats the numbers only with the same standard library,
// since the distribution's method is left to it.
qint64 DemoStress::draw(qint64 lowest, qint64 highest)
{
    return std::uniform_int_distribution<qint64>(lowest, highest)(m_random);
}

double DemoStress::elapsed(const QDateTime& now) const
{
    return double(m_start.msecsTo(now)) / 1000.0;
}

bool DemoStress::run(double seconds, std::function<void(const Report&)> done)
{
    if (m_running)
        return false;
    m_running = true;
    m_seconds = seconds;
    m_done = std::move(done);
    m_report = Report{};
    m_start = m_services.clock.now();
    m_lastTick = m_start;
    // Armed before the first step: with 0 seconds or less that step calls finish at once, which
    // has to find this timer in order to cancel it. The callback has then run before run returns
    // true.
    m_tickTimer = m_services.clock.singleShot(Clock::Duration(tickMs), this, [this] { tick(); });
    step();
    return true;
}

void DemoStress::step()
{
    // Written as a negated less-than so that a NaN limit ends the run too. The limit is checked
    // only here, so a run can outlast it by a pause: with 1 second, a step at 0.99 may be followed
    // by the end at 1.05.
    if (!(elapsed(m_services.clock.now()) < m_seconds)) {
        finish();
        return;
    }
    ++m_report.actions;
    operate(int(draw(0, 13)));
    m_stepTimer =
        m_services.clock.singleShot(Clock::Duration(draw(shortestWaitMs, longestWaitMs)), this, [this] { step(); });
}

// The cases match the draw of 0 to 13, and four of the fourteen are searches. A choice that finds
// no entry or no index does nothing yet still counts as an action.
void DemoStress::operate(int choice)
{
    ClipboardStore& store = m_services.store;
    DemoEvents& events = m_services.events;
    // The operations on one entry act on a copy: the list changes under them.
    const auto randomEntry = [&]() -> std::optional<ClipItem> {
        if (store.count() == 0)
            return std::nullopt;
        return store.at(int(draw(0, store.count() - 1)));
    };
    static const QStringList wordList = words();
    switch (choice) {
    case 0:
    case 1:
    case 2:
    case 3: Q_EMIT events.drive(wordList.at(draw(0, wordList.size() - 1))); break;
    case 4:
        Q_EMIT events.drive(draw(0, 1) == 0 ? QStringLiteral("tab:history") : QStringLiteral("tab:snippets"));
        break;
    case 5:
        if (const auto entry = randomEntry())
            store.deleteItem(*entry);
        break;
    case 6: store.undo(); break;
    case 7:
        if (const auto entry = randomEntry())
            store.togglePin(*entry);
        break;
    case 8: Q_EMIT events.openSettings(); break;
    case 9: Q_EMIT events.drive(QStringLiteral("back")); break;
    case 10:
        if (const auto entry = randomEntry())
            Q_EMIT events.findSimilar(entry->id);
        break;
    case 11: addEntry(); break;
    case 12:
        if (const auto entry = randomEntry()) {
            const qint64 which = draw(0, 2);
            store.assign(*entry, which == 0   ? std::optional<QString>(QStringLiteral("Work"))
                                 : which == 1 ? std::optional<QString>(QStringLiteral("Replies"))
                                              : std::nullopt);
        }
        break;
    case 13:
        if (m_services.meaningIndex)
            m_services.meaningIndex->refresh(store.items());
        break;
    default: break;
    }
}

void DemoStress::addEntry()
{
    static const QStringList wordList = words();
    const QString text = QStringLiteral("stress entry ") + QString::number(draw(0, 99'999)) + QLatin1Char(' ')
                         + wordList.at(draw(0, wordList.size() - 1));
    ClipItem item = ClipItem::create(text, m_services.clock.now());
    // A text judged sensitive is inserted only if keepSecret agrees, so an add may leave the store
    // as it was.
    if (const auto reason = SensitiveDetector::detectInPrefix(text))
        if (!DemoData::keepSecret(item, *reason, m_services.settings.sensitiveMode()))
            return;
    m_services.store.insert(std::move(item));
}

void DemoStress::tick()
{
    const QDateTime now = m_services.clock.now();
    const double lateness = double(m_lastTick.msecsTo(now)) / 1000.0 - tickMs / 1000.0;
    m_report.worstDelay = std::max(m_report.worstDelay, lateness);
    if (lateness > lateSeconds)
        ++m_report.lateTicks;
    ++m_report.ticks;
    m_lastTick = now;
    m_tickTimer = m_services.clock.singleShot(Clock::Duration(tickMs), this, [this] { tick(); });
}

void DemoStress::finish()
{
    m_tickTimer.cancel();
    m_stepTimer.cancel();
    m_report.seconds = elapsed(m_services.clock.now());
    m_report.entries = m_services.store.count();
    // A report that cannot be written is left out; the run itself is over either way.
    if (!m_services.reportPath.isEmpty())
        SecureFile::write(m_report.line(), m_services.reportPath, nullptr);
    m_running = false;
    // The callback is moved out and the flag cleared before the call, so the callback may start
    // another run, whose own m_done then survives. It receives m_report by reference, which such a
    // run resets.
    const auto done = std::move(m_done);
    m_done = {};
    if (done)
        done(m_report);
}

} // namespace larkspan
