/*
 * Works out what the header shows, from the saved count and the notices to the release note and
 * the undo title, and carries out its buttons. The texts are computed afresh on each call from the
 * store, the settings and the services. The buttons write back to those same places or switch the
 * screen, so the next read gives the new state.
 */
#include "window/ContentView.h"

#include "search/MeaningIndex.h"
#include "settings/AppSettings.h"

namespace larkspan {

QString ContentView::savedCountText() const
{
    return QString::number(store().count()) + QStringLiteral(" saved");
}

bool ContentView::showsAccessNotice() const
{
    return m_services.clipboardAccessDenied && m_services.clipboardAccessDenied();
}

QString ContentView::accessNoticeTitle()
{
    return QStringLiteral("Larkspan can't see your copies");
}

QString ContentView::accessNoticeText()
{
    return QStringLiteral("In your desktop's settings > Privacy & Security, allow Larkspan to access the clipboard, "
                          "then press Check again.");
}

std::optional<QString> ContentView::storageProblem() const
{
    // A failed save comes first and ignores the dismissal, so having dismissed a load problem
    // earlier can't hide a save that fails later.
    if (store().saveFailed())
        return QStringLiteral("Larkspan couldn't save your history. Check that your disk has free space and that "
                              "Larkspan may use your keyring.");
    if (m_loadProblemDismissed)
        return std::nullopt;
    return store().loadProblem();
}

bool ContentView::storageDismissable() const
{
    // True just when storageProblem() is returning the load problem; a failed save can't be
    // dismissed.
    return !store().saveFailed() && !m_loadProblemDismissed && store().loadProblem().has_value();
}

void ContentView::dismissLoadProblem()
{
    // While a save is failing this leaves the flag alone, so a load problem hidden behind it still
    // shows once saving works again.
    if (!storageDismissable())
        return;
    m_loadProblemDismissed = true;
    Q_EMIT headerChanged();
    Q_EMIT layoutChanged();
}

bool ContentView::showsMeaningNotice() const
{
    const MeaningIndex* index = meaning();
    return index && meaningNoticeDue(index->isWorking(), index->eligible(), index->indexed());
}

QString ContentView::meaningNoticeText() const
{
    const MeaningIndex* index = meaning();
    if (!index)
        return {};
    return QStringLiteral("Reading %1 of %2 entries on this computer. Nothing leaves it. Search works meanwhile.")
        .arg(index->indexed())
        .arg(index->eligible());
}

void ContentView::turnOffMeaningSearch()
{
    settings().setMeaningSearch(false);
}

std::optional<ReleaseNote> ContentView::whatsNewNote() const
{
    const std::optional<QString> seen = settings().whatsNewSeen();
    const bool welcomed = settings().hasSeenWelcome();
    // With neither the welcome nor an earlier note seen there is nothing to compare with, so no
    // note is offered.
    if (!welcomed && !seen)
        return std::nullopt;
    if (!m_services.releaseNote)
        return std::nullopt;
    return m_services.releaseNote(seen, m_services.appVersion, welcomed);
}

QString ContentView::whatsNewTitle() const
{
    const auto note = whatsNewNote();
    return note ? note->title : QString();
}

QStringList ContentView::whatsNewPoints() const
{
    QStringList points;
    if (const auto note = whatsNewNote()) {
        for (const QString& point : note->points)
            points.append(QStringLiteral("•  ") + point);
    }
    return points;
}

void ContentView::whatsNewGotIt()
{
    settings().setWhatsNewSeen(m_services.appVersion);
}

void ContentView::whatsNewSeeAll()
{
    // The note counts as seen even when there is no valid address to open.
    if (m_services.whatsNewURL.isValid())
        Q_EMIT openUrlRequested(m_services.whatsNewURL);
    settings().setWhatsNewSeen(m_services.appVersion);
}

QString ContentView::undoTitle() const
{
    const auto notice = store().undoNotice();
    return notice ? notice->title : QString();
}

void ContentView::undo()
{
    store().undo();
}

void ContentView::dismissUndo()
{
    store().wipeUndo();
}

void ContentView::openHelp()
{
    setShowHelp(true);
}

void ContentView::openSettings()
{
    // The page is set first, so the settings don't appear on the page last used.
    setSettingsPage(SettingsPage::general);
    setShowSettings(true);
}

void ContentView::closeSettings()
{
    setShowSettings(false);
}

void ContentView::closeHelp()
{
    setShowHelp(false);
}

void ContentView::dismissCommandHints()
{
    settings().setShowCommandHints(false);
}

} // namespace larkspan
