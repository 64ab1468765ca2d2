#pragma once

#include "store/ClipItem.h"
#include "tools/QuickAction.h"
#include "window/FileExport.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QMimeData;

namespace larkspan {

class ActionRunner;
class AppSettings;
class ClipboardStore;
class Clock;
class Launcher;
class MeaningIndex;
class PasteContext;
class PasteRoad;
class PlaceholderMap;
class SimilarSearch;
class WindowBasket;
class WindowHost;

// The one-click actions of an entry, chosen by its kind (pictures, files, texts, secrets), what a
// row carries when it is dragged out of the window, and saving a picture as a JPEG file. The lists
// are built afresh whenever a row's menu or the preview asks; every action looks the entry up again
// when it runs and does nothing to an entry that has become a secret since (only typing it out
// stays). Main thread only.
class QuickActions : public QObject {
    Q_OBJECT

public:
    // What the actions work with. The references must outlive the actions; the pointers may be
    // null (what needs them is not offered).
    struct Services {
        ClipboardStore& store;
        const AppSettings& settings;
        Clock& clock;
        ActionRunner& runner;       // the jobs on entries, and the error line
        PasteRoad& pasteRoad;       // typing out
        WindowHost& host;           // the save dialog
        Launcher& launcher;         // links and calendar files open with the desktop
        const WindowBasket& basket; // a drag of ticked entries carries them all
        SimilarSearch* similar = nullptr;
        MeaningIndex* meaning = nullptr;
        PasteContext* context = nullptr;
        PlaceholderMap* placeholders = nullptr; // restoring private details
    };

    explicit QuickActions(Services services, QObject* parent = nullptr);
    ~QuickActions() override;

    // The entry's actions in display order; possibly none.
    QList<QuickAction> quickActions(const ClipItem& item);
    // Typing the entry out into the application that was in front; none without one, or for a
    // picture or files.
    std::optional<QuickAction> typeOutAction(const ClipItem& item);
    // Asks where to save the entry's picture and writes it there as JPEG (quality 0.85). A picture
    // that cannot be read or converted offers no dialog; a failed write is told in the error line.
    void saveJPEG(const ClipItem& item);
    // What dragging the entry carries (the caller owns it), or nothing: the row cannot be dragged.
    // Looks the entry up again: a secret is never dragged.
    QMimeData* dragProvider(const ClipItem& item);

    // One form of a colour offered for copying: "hex", "RGB" or "HSL" with its value.
    struct ColourForm {
        QString name;
        QString value;
        bool operator==(const ColourForm&) const = default;
    };
    // The forms of a text that reads as a colour, leaving out the one it is written in already.
    static QList<ColourForm> colourForms(const QString& text);
    // "Restore 1 private detail", "Restore 2 private details".
    static QString restoreTitle(int count);

    static constexpr qsizetype qrLimit = 1000;
    static constexpr double jpegQuality = 0.85;
    static constexpr double shrinkSide = 1600;
    static QString jpegName();
    static QString jpegFilter();
    static QString shrinkFailedSentence();

private:
    QList<QuickAction> pictureActions(const ClipItem& item);
    QList<QuickAction> fileActions(const ClipItem& item);
    QList<QuickAction> textActions(const ClipItem& item);
    // An action whose `run` gets the entry as the history has it when clicked (the copy when the
    // entry is gone), or never runs when the entry has become a secret.
    QuickAction action(const QString& title, const QString& symbol, const ClipItem& item,
                       std::function<void(QuickActions&, const ClipItem&)> run);

    Services m_services;
};

} // namespace larkspan
