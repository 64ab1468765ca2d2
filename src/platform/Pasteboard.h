#pragma once

#include "platform/AppActivation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace larkspan {

// The system clipboard as the store sees it: a change count that moves on every change of owner or
// content, a list of items each holding data under one or more types, and writes that replace the
// whole content. Types are MIME names (see PasteboardType).
class Pasteboard {
public:
    // One item: its types with their data, in the order offered (richest last is not implied).
    using Item = QList<QPair<QString, QByteArray>>;

    virtual ~Pasteboard() = default;

    // Increments on every change of the clipboard, the application's own writes included.
    virtual qint64 changeCount() const = 0;
    // Every type offered, over all items, without repeats, in the order offered.
    virtual QStringList types() const = 0;
    // The whole content: one element per item, in order.
    virtual QList<Item> items() const = 0;
    // The data of `type` in the first item that offers it.
    virtual std::optional<QByteArray> data(const QString& type) const = 0;

    // Empties the clipboard (moves the change count).
    virtual void clear() = 0;
    // Replaces the content with these items (moves the change count). An empty list writes nothing.
    virtual void writeItems(const QList<Item>& items) = 0;

    // True when nothing is on the clipboard at all (on X11: no program holds the selection, as
    // after its owner exited or gave it up).
    virtual bool isEmpty() const { return types().isEmpty(); }
    // True when the clipboard is empty because the program that held it went away (on X11: it
    // exited or closed the window that held it; not when it gave the clipboard up, which it may
    // take again), and still is.
    virtual bool ownerLeft() const { return isEmpty(); }
    // Runs `write` (this program's own write) only while nobody holds the clipboard, looked at and
    // written at one moment where the platform allows it, so that a copy another program makes in
    // between is never replaced. False, with nothing written, when someone holds it (on X11 also
    // when someone took it since it emptied, or the change that emptied it was not seen).
    virtual bool writeWhileEmpty(const std::function<void(Pasteboard&)>& write)
    {
        if (!isEmpty())
            return false;
        write(*this);
        return true;
    }
    // Called (on the main thread) soon after another program changed the clipboard, where the
    // platform reports changes; the change count moves either way. One listener; empty to stop.
    virtual void setChangeListener(std::function<void()> listener) { (void)listener; }
    // A copy that offers any of these types (a password manager's marker) is never read beyond its
    // types, where the platform reads copies before they are asked for.
    virtual void setUnreadWhenOffered(const QSet<QString>& types) { (void)types; }
    // Where the platform reads other programs' copies as they are made and hands them over on later
    // passes of the event loop: waits, at most `limit`, until every copy made before the call has
    // been read. For the end of the program, when no later pass will come.
    virtual void settle(std::chrono::milliseconds limit) { (void)limit; }
    // Hands the oldest copy that was read but not handed over yet over now (the change count moves
    // when it is shown), without the event loop and without calling the listener. False when none
    // waits.
    virtual bool handOverNext() { return false; }

    // Who made a copy: the program that made it and the application in front when it was made
    // (either may be unknown).
    struct CopySource {
        std::optional<RunningApp> owner;
        std::optional<RunningApp> front;
        bool operator==(const CopySource&) const = default;
    };
    // Where the platform names them as it reads each copy (on X11: from the owner window the
    // copy's notice names, on the thread that reads it): those of the copy shown now. None where
    // it does not: the desktop is asked (Workspace) when the copy is captured.
    virtual std::optional<CopySource> copySource() const { return std::nullopt; }

    // Conveniences over the above.
    std::optional<QString> string() const;         // the plain-text string, if any
    void setString(const QString& text);           // one item with the plain-text string
    QStringList filePaths() const;                 // local file paths of the file URLs offered
    void writeFilePaths(const QStringList& paths); // file URLs of these paths, in order
    // The local file paths of a URI list (text/uri-list), in order.
    static QStringList localFilePaths(const QByteArray& uriList);
    // The markers written beside a secret this program puts on a selection, each with its data, so
    // that clipboard tools which honour them (as this program's capture does) keep no copy of it:
    // KDE's password-manager hint and nspasteboard.org's concealed marker, in its MIME form and
    // under its own name.
    static const Item& concealedMarkers();
    // One item: `text` as plain text, followed by the concealed markers when it is a secret.
    static Item textItem(const QString& text, bool secret);
};

// The type names used on this platform.
namespace PasteboardType {
inline const QString plainText = QStringLiteral("text/plain;charset=utf-8");
inline const QString rtf = QStringLiteral("text/rtf");
inline const QString html = QStringLiteral("text/html");
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
inline const QString fileURLs = QStringLiteral("text/uri-list");
inline const QString gnomeCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
// Markers that ask clipboard tools to keep no copy of the content (a password or key).
inline const QString passwordManagerHint = QStringLiteral("x-kde-passwordManagerHint"); // any value
inline const QString concealed = QStringLiteral("application/x-nspasteboard-concealed-type");
inline const QString concealedName = QStringLiteral("org.nspasteboard.ConcealedType");
} // namespace PasteboardType

} // namespace larkspan
