/*
 * Works out, on each read, what the header and its notices show from the store, the settings, the
 * monitor, the index and the host, keeping only one fact of its own: whether the load problem was
 * dismissed. The constructor gathers the signals of those parts into one held notice, which
 * becomes changed() and has the properties read again. The button actions write to the store, the
 * settings or the host and do not touch the shown texts themselves.
 */
#include "window/WindowHeader.h"

#include "capture/ClipboardMonitor.h"
#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "store/ClipboardStore.h"
#include "window/WindowServices.h"

namespace larkspan {

WindowHeader::WindowHeader(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{
    // Calls the held notice and not the signal, so that changes made while the popover is off
    // screen wait for its return.
    const auto changes = [this] { m_changed(); };
    ClipboardStore& store = m_services.store;
    // The braced list needs all its signals to have one type; a signal with other parameters needs
    // a connect of its own.
    for (auto signal : {&ClipboardStore::itemsChanged, &ClipboardStore::saveFailedChanged,
                        &ClipboardStore::undoNoticeChanged, &ClipboardStore::wasReset})
        connect(&store, signal, this, changes);
    AppSettings& settings = m_services.settings;
    connect(&settings, &AppSettings::hasSeenWelcomeChanged, this, changes);
    connect(&settings, &AppSettings::whatsNewSeenChanged, this, changes);
    connect(&settings, &AppSettings::shortcutsChanged, this, changes);
    connect(&settings, &AppSettings::hotKeyChanged, this, changes);
    // The index and the monitor may be null, here and in the getters that read them.
    if (MeaningIndex* index = m_services.meaning) {
        for (auto signal :
             {&MeaningIndex::isWorkingChanged, &MeaningIndex::indexedChanged, &MeaningIndex::eligibleChanged})
            connect(index, signal, this, changes);
    }
    if (ClipboardMonitor* monitor = m_services.monitor)
        connect(monitor, &ClipboardMonitor::clipboardAccessChanged, this, changes);
}

QString WindowHeader::savedCountText() const
{
    return QString::number(m_services.store.count()) + QStringLiteral(" saved");
}

bool WindowHeader::canCaptureScreenText() const
{
    return m_services.host.canCaptureScreenText();
}

QString WindowHeader::screenTextToolTip() const
{
    // The key is read from the settings each time, so the tooltip follows shortcutsChanged.
    return QStringLiteral("Screenshot to text: drag over anything on screen (also ")
           + m_services.settings.shortcut(ShortcutAction::screenshot).displayText() + QLatin1Char(')');
}

QString WindowHeader::screenTextName()
{
    return QStringLiteral("Screenshot to text");
}

void WindowHeader::captureScreenText()
{
    m_services.host.captureScreenText();
}

bool WindowHeader::showsAccessNotice() const
{
    return m_services.monitor && m_services.monitor->clipboardAccess() == ClipboardAccess::denied;
}

QString WindowHeader::accessNoticeTitle()
{
    return QStringLiteral("Larkspan can't see your copies");
}

QString WindowHeader::accessNoticeText()
{
    return QStringLiteral("In your desktop's settings > Privacy & Security, allow Larkspan to access the clipboard, "
                          "then press Check again.");
}

std::optional<QString> WindowHeader::storageProblem() const
{
    // A failed save comes first and ignores the dismissal, so a load problem put away earlier
    // cannot hide it.
    if (m_services.store.saveFailed())
        return QStringLiteral("Larkspan couldn't save your history. Check that your disk has free space and that "
                              "Larkspan may use your keyring.");
    if (m_loadProblemDismissed)
        return std::nullopt;
    return m_services.store.loadProblem();
}

bool WindowHeader::storageDismissable() const
{
    return !m_services.store.saveFailed() && !m_loadProblemDismissed && m_services.store.loadProblem().has_value();
}

void WindowHeader::dismissLoadProblem()
{
    // While a save failure covers the load problem this does nothing, so the load problem still
    // shows once saving works again.
    if (!storageDismissable())
        return;
    // Nothing sets this back, so the load problem stays hidden for as long as this object lives.
    m_loadProblemDismissed = true;
    Q_EMIT changed();
}

bool WindowHeader::showsMeaningNotice() const
{
    const MeaningIndex* index = m_services.meaning;
    // With 100 eligible entries the notice shows at 69 indexed (31 left) and is gone at 70 (30
    // left).
    return index && meaningNoticeDue(index->isWorking(), index->eligible(), index->indexed());
}

QString WindowHeader::meaningNoticeText() const
{
    const MeaningIndex* index = m_services.meaning;
    if (!index)
        return {};
    // Each arg() fills the lowest marker left, so the order counts: 40 indexed of 100 eligible
    // reads "Reading 40 of 100 entries".
    return QStringLiteral("Reading %1 of %2 entries on this computer. Nothing leaves it. Search works meanwhile.")
        .arg(index->indexed())
        .arg(index->eligible());
}

void WindowHeader::turnOffMeaningSearch()
{
    m_services.settings.setMeaningSearch(false);
}

std::optional<ReleaseNote> WindowHeader::whatsNewNote() const
{
    const std::optional<QString> seen = m_services.settings.whatsNewSeen();
    const bool welcomed = m_services.settings.hasSeenWelcome();
    // With neither a finished welcome nor a version seen there is no card. Where just one of them
    // is there, the host decides from both.
    if (!welcomed && !seen)
        return std::nullopt;
    return m_services.host.releaseNote(seen, m_services.appVersion, welcomed);
}

QString WindowHeader::whatsNewTitle() const
{
    const std::optional<ReleaseNote> note = whatsNewNote();
    return note ? note->title : QString();
}

QStringList WindowHeader::whatsNewPoints() const
{
    QStringList points;
    // The note is a named local, so it outlives the loop over its points.
    if (const std::optional<ReleaseNote> note = whatsNewNote()) {
        for (const QString& point : note->points)
            points.append(QStringLiteral("•  ") + point);
    }
    return points;
}

void WindowHeader::whatsNewGotIt()
{
    m_services.settings.setWhatsNewSeen(m_services.appVersion);
}

void WindowHeader::whatsNewSeeAll()
{
    // Without a valid address nothing is opened, but the version is recorded as seen all the same.
    if (m_services.whatsNewURL.isValid())
        Q_EMIT openUrlRequested(m_services.whatsNewURL);
    m_services.settings.setWhatsNewSeen(m_services.appVersion);
}

QString WindowHeader::undoTitle() const
{
    const auto notice = m_services.store.undoNotice();
    return notice ? notice->title : QString();
}

void WindowHeader::undo()
{
    m_services.store.undo();
}

void WindowHeader::dismissUndo()
{
    m_services.store.wipeUndo();
}

void WindowHeader::dismissCommandHints()
{
    // The header does not listen for this setting; WindowLayout follows showCommandHintsChanged
    // and drops the hint.
    m_services.settings.setShowCommandHints(false);
}

} // namespace larkspan
