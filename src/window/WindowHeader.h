#pragma once

#include "window/OffScreenHold.h"
#include "window/WindowTypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace larkspan {

class AppSettings;
class ClipboardMonitor;
class ClipboardStore;
class MeaningIndex;
class WindowHost;

// The header of the main content and the notices under it: the count of saved entries, the
// screen-text button, the clipboard-access and storage notices, the notice of the search by meaning
// still reading the history, the release-note card, and the undo notice of a deletion. Main thread
// only.
class WindowHeader : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString savedCountText READ savedCountText NOTIFY changed)
    Q_PROPERTY(bool canCaptureScreenText READ canCaptureScreenText NOTIFY changed)
    Q_PROPERTY(QString screenTextToolTip READ screenTextToolTip NOTIFY changed)
    Q_PROPERTY(QString screenTextName READ screenTextName CONSTANT)
    Q_PROPERTY(bool showsAccessNotice READ showsAccessNotice NOTIFY changed)
    Q_PROPERTY(QString accessNoticeTitle READ accessNoticeTitle CONSTANT)
    Q_PROPERTY(QString accessNoticeText READ accessNoticeText CONSTANT)
    Q_PROPERTY(QString storageProblem READ storageProblemText NOTIFY changed) // "": none
    Q_PROPERTY(bool storageDismissable READ storageDismissable NOTIFY changed)
    Q_PROPERTY(bool showsMeaningNotice READ showsMeaningNotice NOTIFY changed)
    Q_PROPERTY(QString meaningNoticeText READ meaningNoticeText NOTIFY changed)
    Q_PROPERTY(QString whatsNewTitle READ whatsNewTitle NOTIFY changed) // "": no card
    Q_PROPERTY(QStringList whatsNewPoints READ whatsNewPoints NOTIFY changed)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY changed)

public:
    struct Services {
        ClipboardStore& store;
        AppSettings& settings;
        WindowHost& host;
        MeaningIndex* meaning = nullptr;
        ClipboardMonitor* monitor = nullptr;
        QString appVersion;
        QUrl whatsNewURL;
    };

    explicit WindowHeader(Services services, QObject* parent = nullptr);

    QString savedCountText() const;
    bool canCaptureScreenText() const;
    // The screen-text button's tooltip, naming the user's screen-text key, and its spoken name.
    QString screenTextToolTip() const;
    static QString screenTextName();
    Q_INVOKABLE void captureScreenText();
    bool showsAccessNotice() const;
    static QString accessNoticeTitle();
    static QString accessNoticeText();
    std::optional<QString> storageProblem() const;
    QString storageProblemText() const { return storageProblem().value_or(QString()); }
    bool storageDismissable() const;
    Q_INVOKABLE void dismissLoadProblem();
    bool showsMeaningNotice() const;
    // The meaning notice shows while the index works with at least 31 entries still to read.
    static bool meaningNoticeDue(bool working, int eligible, int indexed)
    {
        return working && eligible - indexed >= meaningNoticeGap;
    }
    QString meaningNoticeText() const;
    Q_INVOKABLE void turnOffMeaningSearch();
    std::optional<ReleaseNote> whatsNewNote() const;
    QString whatsNewTitle() const;
    QStringList whatsNewPoints() const;
    Q_INVOKABLE void whatsNewGotIt();
    Q_INVOKABLE void whatsNewSeeAll();
    QString undoTitle() const;
    Q_INVOKABLE void undo();
    Q_INVOKABLE void dismissUndo();
    Q_INVOKABLE void dismissCommandHints();

    static constexpr int meaningNoticeGap = 31;

    // What changes outside the window (the history, the settings, the index) is told while the
    // popover is on screen, else once it comes back.
    void holdWhileOffScreen(OffScreenHold& hold) { m_changed.attach(hold); }

Q_SIGNALS:
    void changed();
    // The host opens an address with the desktop (the release notes page).
    void openUrlRequested(const QUrl& url);

private:
    Services m_services;
    bool m_loadProblemDismissed = false;
    HeldNotice m_changed{this, [this] { Q_EMIT changed(); }};
};

} // namespace larkspan
