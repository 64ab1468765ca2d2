#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

struct _XDisplay;

namespace larkspan::X11ClipboardReader {

// Reads every MIME type the CLIPBOARD's owner offers (UTF8_STRING as plain text when it offers no
// MIME text) over a display connection of its own, so that a slow owner holds up only the calling
// thread. Large transfers (INCR) are followed. nullopt when the owner does not answer within
// `limitMs` or the display cannot be opened; an empty list when nobody holds the clipboard.
// A hostile owner can offer formats without end: at most kMaxFormats MIME formats are kept (of at
// most twice as many asked for), of at most kMaxBytes together; a format that would pass the byte
// limit is left out. Any thread.
std::optional<QList<Pasteboard::Item>> read(const QByteArray& displayName, int limitMs);

// The types the CLIPBOARD's owner offers, listed as Qt's X11 clipboard lists them (see typeOf),
// each once and in the owner's order, without asking for any content: nothing of Qt's picture
// support is loaded to list them. nullopt when the owner does not answer within `limitMs` or the
// display cannot be opened; an empty list when nobody holds the clipboard. At most kMaxTargets
// names are read. Any thread.
std::optional<QStringList> types(const QByteArray& displayName, int limitMs);

// How the owner's target of that name is listed among the types: the old text names (STRING,
// UTF8_STRING, TEXT) as "text/plain", PIXMAP as "image/ppm", "text/x-moz-url" as "text/uri-list",
// any other name as it is; empty for the selection protocol's own targets (TARGETS, MULTIPLE,
// TIMESTAMP, SAVE_TARGETS), which are no content.
QString typeOf(const QString& targetName);

// One owner's offer, asked over a connection of its own that lives as long as the object: the list
// of targets is read once, a target's content when first asked for (and kept). Each request waits
// at most `limitMs` for the owner; a target's content is at most kMaxBytes. For the capture of one
// change of the clipboard, on one thread.
class Offer {
public:
    Offer(const QByteArray& displayName, int limitMs);
    ~Offer();
    Offer(const Offer&) = delete;
    Offer& operator=(const Offer&) = delete;

    // As types() above; nullopt when the display cannot be opened or the owner did not answer.
    std::optional<QStringList> types();
    // The content of one of the types, as Qt's X11 clipboard hands it over: "text/plain" and the
    // plain-text type from whichever text target is offered (UTF-8 from UTF8_STRING or MIME text,
    // Latin-1 from STRING and TEXT), "text/uri-list" also from "text/x-moz-url". nullopt when it is
    // not offered, the owner refused it or sent too much, or did not answer in time.
    std::optional<QByteArray> data(const QString& type);

private:
    struct Private;
    Private* d;
};

// One copy as a watcher of the clipboard reads it, the moment it was made (see
// X11ClipboardWatcher): the types its owner offers and the content of some of them.
struct Copy {
    bool answered = false; // the owner listed its types in time
    QStringList types;     // as types() lists them
    // Each type asked for: its content as Offer::data() gives it; nullopt when the owner does not
    // offer it, refused it or did not answer in time.
    QHash<QString, std::optional<QByteArray>> contents;
};

// Reads copies over a display connection it does not own (one thread at a time), leaving every
// other event on that connection in its queue.
class CopyReader {
public:
    // A wait ends early when `stopFd` becomes readable (-1: never). Events of type `newerCopyEvent`
    // (0: none) tell that a newer copy has been made: from then on each request waits at most the
    // shorter time read() is given.
    CopyReader(_XDisplay* display, int stopFd, int newerCopyEvent);
    ~CopyReader();
    CopyReader(const CopyReader&) = delete;
    CopyReader& operator=(const CopyReader&) = delete;

    // The copy the owner made at server time `time` (its requests name it, so that an owner that
    // took the clipboard since may refuse them): its types, and the content of each of `wanted`,
    // together at most kMaxBytes, unless it offers any of `unreadWhenOffered`. Each request waits
    // at most `limitMs` for the owner, or `supersededLimitMs` once a newer copy is seen.
    Copy read(unsigned long time, const QStringList& wanted, const QSet<QString>& unreadWhenOffered, int limitMs,
              int supersededLimitMs);
    // The last read() saw a newer copy's event while it waited.
    bool newerSeen() const;

private:
    struct Private;
    Private* d;
};

inline constexpr int kMaxFormats = 32;
inline constexpr int kMaxTargets = 4096; // names in the owner's list of formats
inline constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

} // namespace larkspan::X11ClipboardReader
