/*
 * Shrinks a reply whose result holds an "entries" array until its encoded line fits a byte budget.
 * `bounded` measures the line, then drops entries from the end or cuts long texts to a common cap,
 * and measures again after each change. The helpers count bytes as they stand in the escaped JSON,
 * so the shares can be worked out without encoding each trial.
 */
#include "api/ReplyLimit.h"

#include <QTextBoundaryFinder>

namespace larkspan::ReplyLimit {

namespace {

// Texts are not cut below this many bytes while entries can be dropped instead.
constexpr qsizetype kMinTextShare = 2000;

// A reply that can't be encoded counts as 0 bytes, so `bounded` returns it as it is for a budget
// of zero or more.
qsizetype lineSize(const APIResponse& reply)
{
    auto line = reply.encodedLine();
    return line ? line->size() : 0;
}

// Bytes of one UTF-16 unit inside a JSON string of the wire format (slashes escaped); a
// surrogate pair counts 2 + 2 for its four UTF-8 bytes.
qsizetype unitSize(char16_t c)
{
    switch (c) {
    case u'"':
    case u'\\':
    case u'/':
    case u'\b':
    case u'\f':
    case u'\n':
    case u'\r':
    case u'\t': return 2;
    default: break;
    }
    if (c < 0x20)
        return 6;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (QChar::isSurrogate(c))
        return 2;
    return 3;
}

// The surrounding quotes aren't counted; in `bounded` they fall into the overhead.
qsizetype encodedSize(QStringView text)
{
    qsizetype size = 0;
    for (const QChar c : text)
        size += unitSize(c.unicode());
    return size;
}

// The longest prefix of `text`, ending on a character boundary, whose encoded form fits `cap`.
QString cutToBytes(const QString& text, qsizetype cap)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype size = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        qsizetype next = finder.toNextBoundary();
        // The finder gives -1 when it has no further boundary. Taking the rest as one cluster then
        // keeps the loop moving forward.
        if (next <= end)
            next = text.size();
        const qsizetype clusterSize = encodedSize(QStringView(text).mid(end, next - end));
        if (size + clusterSize > cap)
            break;
        size += clusterSize;
        end = next;
    }
    return text.left(end);
}

} // namespace

// A reply that is over budget but has no entry array comes back unchanged.
APIResponse bounded(APIResponse reply, qsizetype budget)
{
    qsizetype size = lineSize(reply);
    if (size <= budget || !reply.result || !reply.result->objectPtr())
        return reply;
    JSONValue::Object result = *reply.result->objectPtr();
    auto it = result.find(QStringLiteral("entries"));
    if (it == result.end() || !it->second.arrayPtr())
        return reply;
    JSONValue::Array entries = *it->second.arrayPtr();

    auto rebuild = [&] {
        result[QStringLiteral("entries")] = JSONValue(entries);
        reply.result = JSONValue(result);
        return lineSize(reply);
    };
    auto textSize = [](const JSONValue& entry) {
        const JSONValue* text = entry.find(QStringLiteral("text"));
        return text && text->stringPtr() ? encodedSize(*text->stringPtr()) : 0;
    };

    while (!entries.empty()) {
        qsizetype texts = 0;
        for (const JSONValue& entry : entries)
            texts += textSize(entry);
        const qsizetype n = qsizetype(entries.size());
        // All that isn't text: keys, quotes, ids and the envelope. `size` must be fresh from
        // `rebuild`, or this is wrong.
        const qsizetype overhead = size - texts;
        const qsizetype room = budget - overhead - n * 20; // 20: room for "truncated":true
        // With five entries and 9000 bytes of room, 9000 is below 10000, so the last is dropped. A
        // single entry is cut instead, however small the room.
        if (room < n * kMinTextShare && n > 1) {
            entries.pop_back();
            size = rebuild();
            if (size <= budget)
                return reply;
            continue;
        }
        // Share the room: texts under the cap stay whole, longer ones are cut to the cap.
        std::vector<qsizetype> sizes;
        for (const JSONValue& entry : entries)
            sizes.push_back(textSize(entry));
        // Ascending order lets short texts pass on what they don't use. With room 9560 and texts
        // of 3000 and 9000, the first share is 4780; 3000 fits, leaving 6560 as the cap for the
        // other.
        std::sort(sizes.begin(), sizes.end());
        qsizetype cap = 0, used = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const qsizetype remaining = qsizetype(sizes.size() - i);
            const qsizetype share = (room - used) / remaining;
            if (sizes[i] <= share) {
                used += sizes[i];
                cap = sizes[i];
            } else {
                cap = std::max<qsizetype>(share, 0);
                break;
            }
        }
        for (JSONValue& entry : entries) {
            if (textSize(entry) <= cap)
                continue;
            // Dereferencing is sound here: the cap is at least 0, and a size above it means an
            // object with a text string.
            JSONValue::Object members = *entry.objectPtr();
            members[QStringLiteral("text")] = JSONValue(cutToBytes(*members[QStringLiteral("text")].stringPtr(), cap));
            members[QStringLiteral("truncated")] = JSONValue(true);
            entry = JSONValue(std::move(members));
        }
        size = rebuild();
        if (size <= budget)
            return reply;
        // Even the cut entry doesn't fit, so the reply goes out with an empty list.
        if (entries.size() == 1) {
            entries.clear();
            rebuild();
            return reply;
        }
        entries.pop_back();
        size = rebuild();
        if (size <= budget)
            return reply;
    }
    // Reached only when the entry list was empty from the start, leaving nothing to trim.
    return reply;
}

} // namespace larkspan::ReplyLimit
