#pragma once

#include "ai/AIAction.h"
#include "store/ClipItem.h"
#include "tools/TextTransform.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace larkspan {

// What the list hands to one row: the entry and the window's values for it. The row's actions
// are the list's (RowActions, in RowMenu.h).
struct RowInputs {
    ClipItem item;
    std::optional<int> number;                // Ctrl+number chooses the entry while the window is open
    bool hasThumbnail = false;                // the window has a small picture for a picture entry
    std::optional<QString> unavailableReason; // why AI actions cannot run, none when they can
    QList<AIActionItem> actions;
    QList<TextTransform> transforms;
    bool isRelated = false;
    QStringList collections;
    bool canCombine = false;
    bool inBasket = false;
    std::optional<QString> pictureMatch;
    std::optional<QString> pictureLabels;
    bool offersIgnoreApp = false;
    QString accessibleLabel; // the entry's spoken summary, made by the window
};

// Everything one row draws, worked out once when the list builds the row: no text longer than
// kTitleLimit reaches QML, and nothing here reads a file. The relative times follow the window's
// clock through subtitle(now).
class ClipRowData {
    Q_GADGET
    Q_PROPERTY(QUuid id MEMBER id CONSTANT)
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(bool monospaced MEMBER monospaced CONSTANT)
    Q_PROPERTY(bool isSecret MEMBER isSecret CONSTANT)
    Q_PROPERTY(QString symbol MEMBER symbol CONSTANT)
    Q_PROPERTY(QColor kindColor MEMBER kindColor CONSTANT)
    Q_PROPERTY(bool showsThumbnail MEMBER showsThumbnail CONSTANT)
    Q_PROPERTY(QColor swatch MEMBER swatch CONSTANT)
    Q_PROPERTY(bool hasSwatch READ hasSwatch CONSTANT)
    Q_PROPERTY(QString pictureLine MEMBER pictureLine CONSTANT)
    Q_PROPERTY(QString pictureSymbol MEMBER pictureSymbol CONSTANT)
    Q_PROPERTY(QString pictureSpoken MEMBER pictureSpoken CONSTANT)
    Q_PROPERTY(bool pinned MEMBER pinned CONSTANT)
    Q_PROPERTY(QString pinSymbol MEMBER pinSymbol CONSTANT)
    Q_PROPERTY(QString pinTooltip MEMBER pinTooltip CONSTANT)
    Q_PROPERTY(QString badge MEMBER badge CONSTANT)
    Q_PROPERTY(QString badgeTooltip MEMBER badgeTooltip CONSTANT)
    Q_PROPERTY(bool hasAIMenu MEMBER hasAIMenu CONSTANT)
    Q_PROPERTY(QString accessibleLabel MEMBER accessibleLabel CONSTANT)
    Q_PROPERTY(QString accessibleHint MEMBER accessibleHint CONSTANT)
    Q_PROPERTY(QStringList accessibleActions MEMBER accessibleActions CONSTANT)

public:
    // The longest text (UTF-16 units) a row hands to QML: far more than two lines can show.
    static constexpr qsizetype kTitleLimit = 2'000;

    // Relative text of a date seen from `now`: the window's one relative-date formatter.
    using RelativeFormatter = QString (*)(const QDateTime& date, const QDateTime& now);

    // `relative` words deletion times; `copied` the copy date (default: `relative`).
    static ClipRowData make(const RowInputs& inputs, RelativeFormatter relative, RelativeFormatter copied = nullptr);

    // The time and tags line for the clock's current time.
    Q_INVOKABLE QString subtitle(const QDateTime& now) const;
    bool hasSwatch() const { return swatch.isValid(); }

    QUuid id;
    QString kind; // toString(ClipKind)
    QString title;
    bool monospaced = false;
    bool isSecret = false;
    QString symbol;
    QColor kindColor;
    bool showsThumbnail = false;
    QColor swatch; // invalid: no swatch
    QString pictureLine;
    QString pictureSymbol;
    QString pictureSpoken;
    bool pinned = false;
    QString pinSymbol;
    QString pinTooltip;
    QString badge;
    QString badgeTooltip;
    bool hasAIMenu = false;
    QString accessibleLabel;
    QString accessibleHint;
    QStringList accessibleActions; // "Preview", "Pin"/"Unpin", "Add note"/"Edit note", "Delete"

    // What subtitle(now) is made of.
    std::optional<QString> secretReason;
    QDateTime date;
    std::optional<QDateTime> expiresAt;
    QStringList tags;
    RelativeFormatter relative = nullptr;
    RelativeFormatter copied = nullptr;
};

namespace ClipRowText {
// The symbol and colour of a kind (the symbol names are the ones the icon table in src/ui maps).
QString symbol(ClipKind kind);
QColor color(ClipKind kind);
// "“" + note + "”", the note cut to 28 characters and "…".
QString noteTag(const QString& note);
// The colour a text names, when it is short enough to be one; never for secrets.
std::optional<QColor> swatch(const ClipItem& item);
} // namespace ClipRowText

} // namespace larkspan

Q_DECLARE_METATYPE(larkspan::ClipRowData)
