#include "api/ReplyLimit.h"

#include "api/Graphemes.h"

namespace larkspan::ReplyLimit {

namespace {

// Texts are not cut below this many bytes while entries can be dropped instead.
constexpr qsizetype kMinTextShare = 2000;

qsizetype lineSize(const APIResponse& reply)
{
    auto line = reply.encodedLine();
    return line ? line->size() : 0;
}

qsizetype encodedSize(const QString& text)
{
    auto bytes = JSONValue(text).write({.pretty = false, .escapeSlash = true});
    return bytes ? bytes->size() - 2 : 0;
}

// The longest prefix of `text`, ending on a character boundary, whose encoded form fits `cap`.
QString cutToBytes(const QString& text, qsizetype cap)
{
    const std::vector<qsizetype> bounds = apitext::graphemeBoundaries(text);
    size_t lo = 0, hi = bounds.size() - 1; // bounds[lo] fits; find the largest that fits
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (encodedSize(text.left(bounds[mid])) <= cap)
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(bounds[lo]);
}

} // namespace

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
        const qsizetype overhead = size - texts;
        const qsizetype room = budget - overhead - n * 20; // 20: room for "truncated":true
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
            JSONValue::Object members = *entry.objectPtr();
            members[QStringLiteral("text")] = JSONValue(cutToBytes(*members[QStringLiteral("text")].stringPtr(), cap));
            members[QStringLiteral("truncated")] = JSONValue(true);
            entry = JSONValue(std::move(members));
        }
        size = rebuild();
        if (size <= budget)
            return reply;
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
    return reply;
}

} // namespace larkspan::ReplyLimit
