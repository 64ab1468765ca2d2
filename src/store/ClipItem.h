#pragma once

#include "base/Error.h"
#include "store/CompactText.h"
#include "store/SharedOptional.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

namespace larkspan {

// How an entry is shown, filtered, ruled and searched. Derived from the entry, never stored.
enum class ClipKind { link, email, code, text, image, file, secret };

QString toString(ClipKind kind); // "link", "email", … (for logs and tests; never stored)
QList<ClipKind> allClipKinds();

// One entry of the clipboard history: a copied text, picture or set of files and what was attached
// to it. A plain value: every member is implicitly shared, so copying an entry (or a list of them)
// costs reference counts, not text; a change to a copy never shows in another.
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

    // Fields that most entries leave unset, read as optionals and changed through their setters
    // (which take a value, an optional or std::nullopt). They live in one block of their own that
    // copies of the entry share until one of them changes a field; an entry with none set has no
    // block, so the rare fields cost one pointer in all.
    const SharedOptional<QString>& sourceApp() const noexcept { return rare(&RareFields::sourceApp); }
    const SharedOptional<QString>& sourceBundleID() const noexcept { return rare(&RareFields::sourceBundleID); }
    const SharedOptional<QString>& imageHash() const noexcept { return rare(&RareFields::imageHash); }
    // File-system paths, in pasteboard order.
    const SharedOptional<QStringList>& fileURLs() const noexcept { return rare(&RareFields::fileURLs); }
    const SharedOptional<QString>& sensitiveReason() const noexcept { return rare(&RareFields::sensitiveReason); }
    const SharedOptional<QDateTime>& expiresAt() const noexcept { return rare(&RareFields::expiresAt); }
    const SharedOptional<QString>& collection() const noexcept { return rare(&RareFields::collection); }
    // A file name inside the application folder.
    const SharedOptional<QString>& richFile() const noexcept { return rare(&RareFields::richFile); }
    const SharedOptional<QString>& note() const noexcept { return rare(&RareFields::note); }
    const SharedOptional<QString>& imageText() const noexcept { return rare(&RareFields::imageText); }
    const SharedOptional<QStringList>& imageLabels() const noexcept { return rare(&RareFields::imageLabels); }
    // Why reading the entry's picture or file stopped the reader process ("crashed", "timedOut",
    // "memory"): it is never read again.
    const SharedOptional<QString>& readFailure() const noexcept { return rare(&RareFields::readFailure); }

    void setSourceApp(SharedOptional<QString> value) { setRare(&RareFields::sourceApp, std::move(value)); }
    void setSourceBundleID(SharedOptional<QString> value) { setRare(&RareFields::sourceBundleID, std::move(value)); }
    void setImageHash(SharedOptional<QString> value) { setRare(&RareFields::imageHash, std::move(value)); }
    void setFileURLs(SharedOptional<QStringList> value) { setRare(&RareFields::fileURLs, std::move(value)); }
    void setSensitiveReason(SharedOptional<QString> value) { setRare(&RareFields::sensitiveReason, std::move(value)); }
    void setExpiresAt(SharedOptional<QDateTime> value) { setRare(&RareFields::expiresAt, std::move(value)); }
    void setCollection(SharedOptional<QString> value) { setRare(&RareFields::collection, std::move(value)); }
    void setRichFile(SharedOptional<QString> value) { setRare(&RareFields::richFile, std::move(value)); }
    void setNote(SharedOptional<QString> value) { setRare(&RareFields::note, std::move(value)); }
    void setImageText(SharedOptional<QString> value) { setRare(&RareFields::imageText, std::move(value)); }
    void setImageLabels(SharedOptional<QStringList> value) { setRare(&RareFields::imageLabels, std::move(value)); }
    void setReadFailure(SharedOptional<QString> value) { setRare(&RareFields::readFailure, std::move(value)); }

    // Whether both hold their rare fields in the very same block (or neither holds any).
    bool sharesRareFieldsWith(const ClipItem& other) const noexcept { return m_rare == other.m_rare; }
    // Takes `other`'s block of rare fields when it holds the same values as this entry's: entries
    // that differ only in their common fields (many copies from one application) then hold one
    // block between them. Changes no value.
    void shareRareFieldsWith(const ClipItem& other);
    // Gives this entry the rare fields of `other`, all of them, in its block.
    void setRareFieldsFrom(const ClipItem& other) noexcept { m_rare = other.m_rare; }

    bool operator==(const ClipItem& other) const;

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

private:
    struct RareFields {
        SharedOptional<QString> sourceApp;
        SharedOptional<QString> sourceBundleID;
        SharedOptional<QString> imageHash;
        SharedOptional<QStringList> fileURLs;
        SharedOptional<QString> sensitiveReason;
        SharedOptional<QDateTime> expiresAt;
        SharedOptional<QString> collection;
        SharedOptional<QString> richFile;
        SharedOptional<QString> note;
        SharedOptional<QString> imageText;
        SharedOptional<QStringList> imageLabels;
        SharedOptional<QString> readFailure;

        bool operator==(const RareFields&) const = default;
        bool empty() const noexcept;
    };
    struct RareBlock : QSharedData {
        RareFields fields;
    };
    template <class T> using RareField = SharedOptional<T> RareFields::*;

    template <class T> const SharedOptional<T>& rare(RareField<T> field) const noexcept
    {
        return m_rare ? m_rare->fields.*field : unsetRareField<T>;
    }
    template <class T> void setRare(RareField<T> field, SharedOptional<T>&& value)
    {
        if (!m_rare) {
            if (!value)
                return;
            m_rare = new RareBlock;
        } else {
            m_rare.detach();
        }
        m_rare->fields.*field = std::move(value);
        // No block for no fields: entries without any compare and copy as pointers.
        if (!(m_rare->fields.*field) && m_rare->fields.empty())
            m_rare.reset();
    }

    // What an unset rare field reads as (all bits zero before any initialiser runs, as an unset
    // SharedOptional is).
    template <class T> static inline const SharedOptional<T> unsetRareField{};

    // Null when every rare field is unset.
    QExplicitlySharedDataPointer<RareBlock> m_rare;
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
