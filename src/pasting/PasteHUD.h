#pragma once

#include "base/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// What one floating notice shows.
struct MaskedPasteInfo {
    struct Action {
        QString title;
        std::function<void()> run;
    };

    QString headline;
    std::optional<QString> original;         // the text before masking, which can be copied or put back
    std::optional<QByteArray> originalImage; // the PNG picture before masking, which can be copied back
    std::optional<QString> targetBundleID;   // the application that received the masked paste
    std::optional<Action> action;
    std::optional<Action> secondAction;

    // "Masked " and the summary, with the unmasked text attached.
    static MaskedPasteInfo masked(const QString& summary, const QString& original);
    // A notice with a headline alone.
    static MaskedPasteInfo plain(const QString& headline);
};

// The floating notice: one line and up to four buttons in a small window at the top right of the
// screen that never takes the focus, hidden after a few seconds. This object is the notice's state;
// the window (src/ui) shows it while `visible` is true and calls the button slots. Main thread only.
class PasteHUD : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(bool showsReplace READ showsReplace NOTIFY changed)
    Q_PROPERTY(bool showsCopy READ showsCopy NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(QString secondActionTitle READ secondActionTitle NOTIFY changed)
    Q_PROPERTY(bool canHideFromScreenShare READ canHideFromScreenShare CONSTANT)

public:
    using CopyOriginal = std::function<void(const QString& text)>;
    using ReplaceWithOriginal = std::function<void(const QString& text, const std::optional<QString>& target)>;
    using CopyOriginalImage = std::function<void(const QByteArray& png)>;

    PasteHUD(CopyOriginal copyOriginal, ReplaceWithOriginal replaceWithOriginal, CopyOriginalImage copyOriginalImage,
             Clock& clock = Clock::system(), QObject* parent = nullptr);

    // Replaces whatever is shown by a notice for `info`, hidden after `seconds`.
    void show(const MaskedPasteInfo& info, double seconds);
    // Hides the notice at once.
    Q_INVOKABLE void hide();

    bool isVisible() const { return m_visible; }
    QString headline() const { return m_headline; }
    bool showsReplace() const { return m_original.has_value() && m_target.has_value(); }
    bool showsCopy() const { return m_original.has_value() || m_originalImage.has_value(); }
    QString actionTitle() const { return m_actionTitle; }
    QString secondActionTitle() const { return m_secondActionTitle; }
    // Keeping a window out of screen recordings is not possible on X11: the setting cannot apply.
    static bool canHideFromScreenShare() { return false; }

    // The buttons; each ends with the notice hidden.
    Q_INVOKABLE void replaceTapped();
    Q_INVOKABLE void copyTapped();
    Q_INVOKABLE void actionTapped();
    Q_INVOKABLE void secondTapped();

Q_SIGNALS:
    void changed();

private:
    CopyOriginal m_copyOriginal;
    ReplaceWithOriginal m_replaceWithOriginal;
    CopyOriginalImage m_copyOriginalImage;
    Clock& m_clock;

    bool m_visible = false;
    QString m_headline;
    std::optional<QString> m_original;
    std::optional<QByteArray> m_originalImage;
    std::optional<QString> m_target;
    std::function<void()> m_action;
    std::function<void()> m_secondAction;
    QString m_actionTitle;
    QString m_secondActionTitle;
    TimerHandle m_hideTask;
};

} // namespace larkspan
