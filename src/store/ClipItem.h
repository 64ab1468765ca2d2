#pragma once

#include "base/Error.h"
#include "store/CompactText.h"
#include "store/SharedOptional.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace larkspan {

// How an entry is shown, filtered, ruled and searched. Derived from the entry, never stored.
enum class ClipKind { link, email, code, text, image, file, secret };

QString toString(ClipKind kind); // "link", "email", … (for logs and tests; never stored)
QList<ClipKind> allClipKinds();

// One entry of the clipboard history: a copied text, picture or set of files and what was attached
// to it. A plain value: every member is implicitly shared, so copying an entry (or a list of them)
// costs reference counts, not text.
struct ClipItem {
    // How dates are written inside an entry's JSON object: the history file uses seconds since
    // 2001-01-01 00:00:00 UTC as a number, the backup file ISO 8601 text.
    enum class DateForm { referenceSeconds, iso8601 };

    ClipItem() : id(QUuid::createUuid()) { }
    explicit ClipItem(QUuid withId) : id(withId) { }
    // A new entry (a new id) holding `text`, copied at `date`; everything else unset. Every part
    // that makes entries starts here.
    static ClipItem create(const QString& text, const QDateTime& date)
    {
        ClipItem item;
        item.text = text;
        item.date = date;
        return item;
    }

    QUuid id;
    CompactText text; // one byte a character for Latin-1 texts (see CompactText)
    QDateTime date;
    bool pinned = false;
    bool fromOtherDevice = false;
    // Set on few entries each: one pointer apiece while unset (see SharedOptional).
    SharedOptional<QString> sourceApp;
    SharedOptional<QString> sourceBundleID;
    SharedOptional<QString> imageHash;
    SharedOptional<QStringList> fileURLs; // file-system paths, in pasteboard order
    SharedOptional<QString> sensitiveReason;
    SharedOptional<QDateTime> expiresAt;
    SharedOptional<QString> collection;
    SharedOptional<QString> richFile; // file name inside the application folder
    SharedOptional<QString> note;
    SharedOptional<QString> imageText;
    SharedOptional<QStringList> imageLabels;

    bool operator==(const ClipItem&) const = default;

    ClipKind kind() const;
    // Two entries with the same key hold the same content: "i:<hash>", "f:<paths>" or "t:<text>".
    QString contentKey() const;

    // The JSON object of one entry. QJsonObject orders keys by name; writeJson() keeps field order.
    QJsonObject toJson(DateForm form) const;
    // Appends the compact JSON object of this entry, keys in field order, "/" escaped as "\/".
    void writeJson(QByteArray& out, DateForm form) const;
    // Throws ClipItem::DecodingError when a required key is missing or a value has the wrong type.
    static ClipItem fromJson(const QJsonObject& object, DateForm form);

    class DecodingError : public Error {
    public:
        using Error::Error;
    };
};

size_t qHash(const ClipItem& item, size_t seed = 0) noexcept;

} // namespace larkspan

// Every member is relocatable (Qt's shared types, pointers to shared blocks, plain values): lists
// of entries move them with memmove.
Q_DECLARE_TYPEINFO(larkspan::ClipItem, Q_RELOCATABLE_TYPE);

namespace larkspan {

namespace ClipJson {
// Seconds since 2001-01-01 00:00:00 UTC, the history file's date form.
double referenceSeconds(const QDateTime& date);
QDateTime fromReferenceSeconds(double seconds);
// Shortest decimal text that reads back as the same double, never in exponent form.
void appendNumber(QByteArray& out, double value);
// A JSON string literal: UTF-8, control characters and quotes escaped, "/" written as "\/".
void appendString(QByteArray& out, QStringView text);
void appendString(QByteArray& out, QLatin1StringView text);
} // namespace ClipJson

} // namespace larkspan
