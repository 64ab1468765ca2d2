/*
 * Holds the state of the self-check section and runs its two separate parts. identify() starts a
 * chain of timed looks at the application in front, each scheduled by the one before through
 * attempt(), until one brings a report, the tries run out or stopListening() ends it. The trial
 * runs at once instead: a new sample or destination leads to refresh(), whose result
 * resultHeadline() and warningLines() put into words. Destinations are positions among the
 * installed applications, with one more at the end for "Another app".
 */
#include "window/SelfCheckView.h"

#include "pasting/PasteRules.h"
#include "privacy/KnownAIApp.h"
#include "platform/Workspace.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "window/SettingsServices.h"

#include <QVariantMap>

namespace larkspan {

SelfCheckView::SelfCheckView(const AppSettings& settings, Services services, QObject* parent)
    : QObject(parent), m_settings(settings), m_services(std::move(services))
{
    // attempt() uses the clock without a null check. The settings are kept by reference and must
    // outlive this object.
    if (!m_services.clock)
        m_services.clock = &Clock::system();
}

QString SelfCheckView::identifySubtitle() const
{
    // The 30 seconds are kAttempts × kAttemptMs, 75 × 400 ms. The text is fixed, so it has to
    // change with those constants.
    return m_listening ? QStringLiteral("Switch to the app now. Waiting up to 30 seconds.")
                       : QStringLiteral("Click, then switch to the app to see how Larkspan sees it.");
}

QString SelfCheckView::identifyButton() const
{
    return m_listening ? QStringLiteral("Waiting") : QStringLiteral("Identify");
}

void SelfCheckView::identify()
{
    // One chain at a time, as m_wait holds a single timer.
    if (m_listening)
        return;
    m_listening = true;
    m_report.reset();
    Q_EMIT listeningChanged();
    Q_EMIT reportChanged();
    attempt(1);
}

void SelfCheckView::attempt(int number)
{
    // The first look comes 400 ms after the click, not at once. Each try puts its own timer in
    // m_wait, so stopListening() reaches the pending one.
    m_wait = m_services.clock->singleShot(std::chrono::milliseconds(kAttemptMs), this, [this, number] {
        const std::optional<RunningApp> front =
            m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
        // Only an application with an identity counts. A matching process or a matching identity
        // alone marks it as this program; an ownPid of 0 or an empty ownIdentity switches that
        // comparison off.
        const bool other = front && front->bundleID && !front->bundleID->isEmpty()
                           && (m_services.ownPid == 0 || front->pid != m_services.ownPid)
                           && (m_services.ownIdentity.isEmpty() || *front->bundleID != m_services.ownIdentity);
        if (other) {
            const QString& id = *front->bundleID;
            m_report = SelfCheck::describe(front->name, id, PasteRules::usesSafePaste(m_settings, id),
                                           m_settings.appRules().contains(id));
            m_listening = false;
            Q_EMIT reportChanged();
            Q_EMIT listeningChanged();
            // Comes last, so the window returns with the report in place and the wait over.
            Q_EMIT activateWanted();
            return;
        }
        // Giving up after try 75 leaves the report empty, as identify() cleared it, and does not
        // ask for the window.
        if (number >= kAttempts) {
            m_listening = false;
            Q_EMIT listeningChanged();
            return;
        }
        attempt(number + 1);
    });
}

void SelfCheckView::copyID()
{
    // Through the store's own-write path: the history's next poll takes it as already seen.
    if (m_report && m_services.store)
        m_services.store->putText(m_report->bundleID);
}

// Keeps the order of m_apps. destinationNames(), destinationIndex() and chooseDestination() all
// count along this list, so they have to share it.
QList<SelfCheck::Known> SelfCheckView::installedApps() const
{
    QList<SelfCheck::Known> out;
    for (const SelfCheck::Known& app : m_apps) {
        if (app.installed)
            out.append(app);
    }
    return out;
}

QStringList SelfCheckView::destinationNames() const
{
    QStringList names;
    for (const SelfCheck::Known& app : installedApps())
        names.append(app.name);
    names.append(QStringLiteral("Another app"));
    return names;
}

int SelfCheckView::destinationIndex() const
{
    const QList<SelfCheck::Known> installed = installedApps();
    for (qsizetype i = 0; i < installed.size(); ++i) {
        if (installed[i].bundleID == m_destination)
            return int(i);
    }
    // Reached for "other" and for an identity not in the list. With three installed applications
    // it gives 3, the row of "Another app".
    return int(installed.size());
}

void SelfCheckView::chooseDestination(int index)
{
    const QList<SelfCheck::Known> installed = installedApps();
    // An index equal to the size is valid: with three applications, 3 is "Another app" and 4 is
    // ignored.
    if (index < 0 || index > installed.size())
        return;
    const QString chosen =
        index < installed.size() ? installed[index].bundleID : QString::fromLatin1(kOtherDestination);
    if (chosen == m_destination)
        return;
    m_destination = chosen;
    Q_EMIT destinationChanged();
    refresh();
}

QVariantList SelfCheckView::appsForView() const
{
    QVariantList out;
    for (const SelfCheck::Known& app : m_apps)
        out.append(QVariantMap{{QStringLiteral("name"), app.name},
                               {QStringLiteral("bundleID"), app.bundleID},
                               {QStringLiteral("kind"), app.kind},
                               {QStringLiteral("installed"), app.installed}});
    return out;
}

void SelfCheckView::loadApps()
{
    m_apps = m_services.apps ? m_services.apps->knownApps() : QList<SelfCheck::Known>();
    Q_EMIT appsChanged();
    // A destination no longer installed reads as "Another app".
    if (m_destination != QLatin1String(kOtherDestination) && destinationIndex() == installedApps().size()) {
        m_destination = QString::fromLatin1(kOtherDestination);
        refresh();
    }
    // Emitted even when the destination stayed the same, since the new list can have moved it to
    // another row.
    Q_EMIT destinationChanged();
}

void SelfCheckView::setSample(const QString& sample)
{
    if (sample == m_sample)
        return;
    m_sample = sample;
    Q_EMIT sampleChanged();
    refresh();
}

void SelfCheckView::refresh()
{
    if (m_sample.isEmpty()) {
        // No sample means no result at all, rather than one saying that nothing was found.
        m_result.reset();
        Q_EMIT resultChanged();
        return;
    }
    // "other" is a marker, not an identity: dryRun gets no destination for it, and it is not
    // looked up among the AI applications.
    const bool other = m_destination == QLatin1String(kOtherDestination);
    const std::optional<QString> destination = other ? std::nullopt : std::optional<QString>(m_destination);
    // dryRun cuts the sample to its first SelfCheck::sampleLimit characters itself.
    const NameTagger* names = m_settings.maskNames() ? m_services.names.get() : nullptr;
    m_result = SelfCheck::dryRun(m_sample, destination, !other && KnownAIApp::isKnown(m_destination), names);
    Q_EMIT resultChanged();
}

QString SelfCheckView::resultHeadline() const
{
    if (!m_result)
        return {};
    return m_result->found.isEmpty() ? QStringLiteral("Safe Paste would not mask anything in this text.")
                                     : QStringLiteral("Safe Paste would mask: ") + m_result->found + u'.';
}

QStringList SelfCheckView::warningLines() const
{
    if (!m_result)
        return {};
    // One line in words tells a text checked without warnings from no trial at all, which gives no
    // lines.
    if (m_result->warnings.isEmpty())
        return {QStringLiteral("Paste Guard would not warn about this text here.")};
    QStringList lines;
    for (const QString& warning : m_result->warnings)
        lines.append(QStringLiteral("Paste Guard: ") + warning);
    return lines;
}

void SelfCheckView::stopListening()
{
    // The timer's callback does not test m_listening, so without this a pending try would carry on
    // and could still call the window forward.
    m_wait.cancel();
    if (!m_listening)
        return;
    m_listening = false;
    Q_EMIT listeningChanged();
}

void SelfCheckView::reset()
{
    // Every field is cleared before the first signal, so no listener reads leftovers of another.
    // The application list stays, and a wait still running can bring a new report afterwards.
    m_report.reset();
    m_sample.clear();
    m_result.reset();
    m_destination = QString::fromLatin1(kOtherDestination);
    Q_EMIT reportChanged();
    Q_EMIT sampleChanged();
    Q_EMIT resultChanged();
    Q_EMIT destinationChanged();
}

} // namespace larkspan
