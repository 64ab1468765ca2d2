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
    QProcess::startDetached(player, {QStringLiteral("-i"), id});
}

void ScreenTextCapture::captureScreenText()
{
    QPointer<ScreenTextCapture> self(this);
    const QFuture<std::optional<QString>> future = m_services.screenText.capture([self] {
        if (self)
            self->setReading(true);
    });
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        QFuture<std::optional<QString>> done = watcher->future();
        watcher->deleteLater();
        try {
            done.waitForFinished(); // finished already; passes the recognition's failure on
            const std::optional<QString> text = done.resultCount() > 0 ? done.result() : std::nullopt;
            if (text) {
                m_services.store.copyText(*text);
                if (playSound)
                    playSound(QStringLiteral("complete"));
                offerSecondLook(*text);
            }
        } catch (...) {
            m_services.log.record(QStringLiteral("reading text from the screen failed"));
            if (playSound)
                playSound(QStringLiteral("dialog-error"));
        }
        endReading();
        Q_EMIT captureEnded();
    });
    watcher->setFuture(future);
}

void ScreenTextCapture::captureScreenTextFromWindow()
{
    m_services.popover.close();
    m_services.clock.singleShot(Clock::Duration(kPopoverGoneMs), this, [this] { captureScreenText(); });
}

void ScreenTextCapture::setReading(bool on)
{
    m_reading = on;
    m_readingSlow = false;
    m_slowTimer.cancel();
    m_slowTimer = TimerHandle();
    if (on) {
        m_slowTimer = m_services.clock.singleShot(Clock::Duration(kSlowReadingMs), this, [this] {
            if (!m_reading)
                return;
            m_readingSlow = true;
            m_services.tray.isReadingSlow = true;
            m_services.tray.refreshIcon();
        });
    }
    m_services.tray.isReading = m_reading;
    m_services.tray.isReadingSlow = m_readingSlow;
    m_services.tray.refreshIcon();
}

void ScreenTextCapture::endReading()
{
    m_reading = false;
    m_readingSlow = false;
    m_slowTimer.cancel();
    m_slowTimer = TimerHandle();
    m_services.tray.isReading = false;
    m_services.tray.isReadingSlow = false;
    m_services.tray.refreshIcon();
}

void ScreenTextCapture::offerSecondLook(const QString& text)
{
    if (!m_services.hud || !publishSecondLook)
        return;
    const bool explain = canExplain && canExplain();
    const bool translate = canTranslate && canTranslate();
    if (!explain && !translate)
        return;
    QPointer<ScreenTextCapture> self(this);
    auto action = [self, text](SecondLookKind kind) {
        return [self, text, kind] {
            if (self)
                self->openSecondLook(kind, text);
        };
    };
    MaskedPasteInfo info = MaskedPasteInfo::plain(SecondLook::headline(text));
    if (explain) {
        info.action = MaskedPasteInfo::Action{QStringLiteral("Explain"), action(SecondLookKind::explain)};
        if (translate)
            info.secondAction = MaskedPasteInfo::Action{QStringLiteral("Translate"), action(SecondLookKind::translate)};
    } else {
        info.action = MaskedPasteInfo::Action{QStringLiteral("Translate"), action(SecondLookKind::translate)};
    }
    m_services.hud->show(info, kOfferSeconds);
}

void ScreenTextCapture::openSecondLook(SecondLookKind kind, const QString& text)
{
    if (publishSecondLook)
        publishSecondLook(kind, text);
    if (!m_services.popover.isShown())
        m_services.popover.toggle(true);
}

} // namespace larkspan
