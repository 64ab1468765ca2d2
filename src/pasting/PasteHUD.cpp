/*
 * Holds the content of one notice and the timer that ends it. show() drops the earlier notice
 * through hide(), fills the fields and starts a new timer; hide() empties everything and signals
 * only if a notice was visible. The button handlers copy what they need, hide, and only then run
 * their callback, so a callback can show a notice of its own without losing it.
 */
#include "pasting/PasteHUD.h"

#include <cmath>

namespace larkspan {

MaskedPasteInfo MaskedPasteInfo::masked(const QString& summary, const QString& original)
{
    MaskedPasteInfo info;
    info.headline = QStringLiteral("Masked ") + summary;
    info.original = original;
    return info;
}

MaskedPasteInfo MaskedPasteInfo::plain(const QString& headline)
{
    MaskedPasteInfo info;
    info.headline = headline;
    return info;
}

PasteHUD::PasteHUD(CopyOriginal copyOriginal, ReplaceWithOriginal replaceWithOriginal,
                   CopyOriginalImage copyOriginalImage, Clock& clock, QObject* parent)
    : QObject(parent), m_copyOriginal(std::move(copyOriginal)), m_replaceWithOriginal(std::move(replaceWithOriginal)),
      m_copyOriginalImage(std::move(copyOriginalImage)), m_clock(clock)
{ }

void PasteHUD::show(const MaskedPasteInfo& info, double seconds)
{
    // Cancels the old timer, which would otherwise cut the new notice short, and drops buttons
    // that `info` does not set.
    hide();
    m_headline = info.headline;
    m_original = info.original;
    m_originalImage = info.originalImage;
    m_target = info.targetBundleID;
    if (info.action) {
        m_action = info.action->run;
        m_actionTitle = info.action->title;
    }
    if (info.secondAction) {
        m_secondAction = info.secondAction->run;
        m_secondActionTitle = info.secondAction->title;
    }
    m_visible = true;
    // Zero, negative, infinite or NaN seconds become 0 ms; 2.5 becomes 2500.
    const double ms = std::isfinite(seconds) && seconds > 0 ? seconds * 1000.0 : 0.0;
    m_hideTask = m_clock.singleShot(Clock::Duration(qint64(std::llround(ms))), this, [this] { hide(); });
    Q_EMIT changed();
}

void PasteHUD::hide()
{
    m_hideTask.cancel();
    m_hideTask = {};
    const bool wasVisible = m_visible;
    m_visible = false;
    m_headline.clear();
    m_original.reset();
    m_originalImage.reset();
    m_target.reset();
    m_action = nullptr;
    m_secondAction = nullptr;
    m_actionTitle.clear();
    m_secondActionTitle.clear();
    if (wasVisible)
        Q_EMIT changed();
}

void PasteHUD::replaceTapped()
{
    // Copied first, because hide() resets both members.
    const auto original = m_original;
    const auto target = m_target;
    hide();
    if (original && m_replaceWithOriginal)
        m_replaceWithOriginal(*original, target);
}

void PasteHUD::copyTapped()
{
    const auto original = m_original;
    const auto image = m_originalImage;
    hide();
    // A text wins over a picture when the notice carries both.
    if (original) {
        if (m_copyOriginal)
            m_copyOriginal(*original);
    } else if (image && m_copyOriginalImage) {
        m_copyOriginalImage(*image);
    }
}

void PasteHUD::actionTapped()
{
    const auto action = m_action;
    hide();
    if (action)
        action();
}

void PasteHUD::secondTapped()
{
    const auto action = m_secondAction;
    hide();
    if (action)
        action();
}

} // namespace larkspan
