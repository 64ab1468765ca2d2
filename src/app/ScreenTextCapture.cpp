/*
 * Takes text off the screen and puts it to use. captureScreenText starts the reading, and a future
 * watcher waits for its end; the finished handler then copies the text into the store, asks for a
 * sound, offers a second look and ends the reading. setReading and endReading change m_reading,
 * m_readingSlow and the slow timer together and pass the state to the tray. The capture callback
 * and the notice's actions hold a QPointer, as they may be called after this object is gone.
 */
#include "app/ScreenTextCapture.h"

#include "ai/SecondLook.h"
#include "app/TrayController.h"
#include "pasting/PasteHUD.h"
#include "pictures/ScreenText.h"
#include "store/ClipboardStore.h"
#include "support/EventLog.h"
#include "window/PopoverController.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace larkspan {

ScreenTextCapture::ScreenTextCapture(Services services, QObject* parent) : QObject(parent), m_services(services) { }

void ScreenTextCapture::playThemeSound(const QString& id)
{
    const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty())
        return;
    // Detached: nobody waits for the player, and a failed start is ignored.
    QProcess::startDetached(player, {QStringLiteral("-i"), id});
}

void ScreenTextCapture::captureScreenText()
{
    QPointer<ScreenTextCapture> self(this);
    // The tray changes when capture calls back, not when it is started here.
    const QFuture<std::optional<QString>> future = m_services.screenText.capture([self] {
        if (self)
            self->setReading(true);
    });
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        QFuture<std::optional<QString>> done = watcher->future();
        // Deleted later, because the watcher is still emitting the signal that runs this handler.
        watcher->deleteLater();
        try {
            done.waitForFinished(); // finished already; passes the recognition's failure on
            // No result and a nullopt result both end without sound or copy; an empty string still
            // counts as text.
            const std::optional<QString> text = done.resultCount() > 0 ? done.result() : std::nullopt;
            if (text) {
                m_services.store.copyText(*text);
                Q_EMIT soundWanted(QStringLiteral("complete"));
                offerSecondLook(*text);
            }
        } catch (...) {
            m_services.log.record(QStringLiteral("reading text from the screen failed"));
            Q_EMIT soundWanted(QStringLiteral("dialog-error"));
        }
        // Reached after success, nothing read and failure alike, since the catch lets nothing
        // through. The state is off before captureEnded goes out.
        endReading();
        Q_EMIT captureEnded();
    });
    // Set after connecting, so that a future already finished still reaches the handler.
    watcher->setFuture(future);
}

void ScreenTextCapture::captureScreenTextFromWindow()
{
    m_services.popover.close();
    // A fixed wait of 250 ms, not a signal from the popover.
    m_services.clock.singleShot(Clock::Duration(kPopoverGoneMs), this, [this] { captureScreenText(); });
}

void ScreenTextCapture::setReading(bool on)
{
    m_reading = on;
    m_readingSlow = false;
    // Cancelled first, so a repeated call with `on` starts the 3000 ms afresh instead of leaving
    // an older timer to fire early.
    m_slowTimer.cancel();
    m_slowTimer = TimerHandle();
    if (on) {
        m_slowTimer = m_services.clock.singleShot(Clock::Duration(kSlowReadingMs), this, [this] {
            if (!m_reading)
                return;
            m_readingSlow = true;
            m_services.tray.setReading(true, true);
        });
    }
    m_services.tray.setReading(m_reading, m_readingSlow);
}

void ScreenTextCapture::endReading()
{
    m_reading = false;
    m_readingSlow = false;
    m_slowTimer.cancel();
    m_slowTimer = TimerHandle();
    m_services.tray.setReading(false, false);
}

void ScreenTextCapture::offerSecondLook(const QString& text)
{
    if (!m_services.hud)
        return;
    const QList<SecondLook::Kind> offered = SecondLook::offer(m_services.ai, m_services.settings);
    if (offered.isEmpty())
        return;
    QPointer<ScreenTextCapture> self(this);
    const auto action = [self, text](SecondLook::Kind kind) {
        return MaskedPasteInfo::Action{SecondLook::title(kind), [self, text, kind] {
                                           if (self)
                                               self->openSecondLook(kind, text);
                                       }};
    };
    MaskedPasteInfo info = MaskedPasteInfo::plain(SecondLook::headline(text));
    info.action = action(offered[0]);
    // The notice has room for two actions; further kinds are dropped.
    if (offered.size() > 1)
        info.secondAction = action(offered[1]);
    m_services.hud->show(info, kOfferSeconds);
}

void ScreenTextCapture::openSecondLook(SecondLook::Kind kind, const QString& text)
{
    m_services.secondLook.ask(text, kind);
    // A window already on show is left as it is.
    if (!m_services.popover.isShown())
        m_services.popover.toggle(true);
}

} // namespace larkspan
