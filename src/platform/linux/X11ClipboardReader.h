#pragma once

#include "platform/Pasteboard.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

struct _XDisplay;

namespace larkspan::X11ClipboardReader {

// Reads every MIME type the CLIPBOARD's owner offers (UTF8_STRING as plain text when it offers no
// MIME text) over a display connection of its own, so that a slow owner holds up only the calling
// thread. Large transfers (INCR) are followed. nullopt when the owner does not answer within
// `limitMs` (for the whole read) or the display cannot be opened; an empty list when nobody holds
// the clipboard.
// A hostile owner can offer formats without end: at most kMaxFormats MIME formats are kept (of at
// most twice as many asked for), of at most kMaxBytes together; a format that would pass the byte
// limit is left out. Any thread but the main one.
std::optional<QList<Pasteboard::Item>> read(const QByteArray& displayName, int limitMs);

// How the owner's target of that name is listed among the types: the old text names (STRING,
// UTF8_STRING, TEXT) as "text/plain", PIXMAP as "image/ppm", "text/x-moz-url" as "text/uri-list",
// any other name as it is; empty for the selection protocol's own targets (TARGETS, MULTIPLE,
// TIMESTAMP, SAVE_TARGETS), which are no content.
QString typeOf(const QString& targetName);

// One copy as a watcher of the clipboard reads it, the moment it was made (see
// X11ClipboardWatcher): the types its owner offers and the content of some of them.
struct Copy {
    bool answered = false; // the owner listed its types in time
    // A newer copy was made before the owner answered what the read needs first (the list of
    // types, and the text when it is wanted): nothing of it is known (see CopyReader::read).
    bool replaced = false;
    QStringList types; // each once, in the owner's order, as typeOf() lists its targets
    // Each type asked for: its content as Qt's X11 clipboard hands it over ("text/plain" and the
    // plain-text type from whichever text target is offered, UTF-8 from UTF8_STRING or MIME text,
    // Latin-1 from STRING and TEXT; "text/uri-list" also from "text/x-moz-url"); nullopt when the
    // owner does not offer it, refused it, did not answer in time or answered a further request
    // only once a newer copy had been made.
    QHash<QString, std::optional<QByteArray>> contents;
};

// Reads copies over a display connection it does not own (one thread at a time), leaving every
// other event on that connection in its queue.
class CopyReader {
public:
    // Which picture types to read with a copy once the types asked for have been read (the first
    // of them that the owner gives is kept; none: no picture is read). Called on the reading
    // thread.
    using PicturesWanted = std::function<QStringList(const Copy&)>;

    // A wait ends early when `stopFd` becomes readable (-1: never). Events of type `newerCopyEvent`
    // (0: none) tell that a newer copy has been made. Once `hurryFd` becomes readable (-1: never;
    // the end of the program is near), a read waits only a little longer (see read()).
    CopyReader(_XDisplay* display, int stopFd, int newerCopyEvent, int hurryFd = -1);
    ~CopyReader();
    CopyReader(const CopyReader&) = delete;
    CopyReader& operator=(const CopyReader&) = delete;

    // The copy the owner made at server time `time` (its requests name it, so that an owner that
    // took the clipboard since may refuse them): its types, the content of each of `wanted` and the
    // picture `pictures` asks for, together at most kMaxBytes, unless it offers any of
    // `unreadWhenOffered`. The list of types and the UTF-8 text are asked for at once, in one pass
    // to the owner; the text answered then is the copy's plain text, and further requests are made
    // only for what that answer lacks.
    // The server queues its events in the order it makes them: an answer that comes after the
    // notice of a newer copy was sent once that copy had been made, and may hold its content (an
    // owner whose copies carry one time cannot tell which one a request asks for). Such an answer
    // is never taken: once a newer copy's notice is seen, no answer is waited for and no further
    // request made, and a copy whose list of types or text had not come before it is `replaced`
    // (only a transfer in parts begun before it is read to its end). The whole read waits at most
    // `limitMs` for the owner and ends at the first request that finds no answer in time; once
    // hurried, at most `hurriedLimitMs` more. `meanwhile`, when given, is called once the owner
    // has been asked for the list of types and the text, while it answers: work of the reading
    // thread that needs no answer of it is done then, not before the next copy is asked for.
    Copy read(unsigned long time, const QStringList& wanted, const QSet<QString>& unreadWhenOffered,
              const PicturesWanted& pictures, int limitMs, int hurriedLimitMs,
              const std::function<void()>& meanwhile = {});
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
