// The MCP bridge: the first line of the input is a message from the AI application, the rest the
// entries the program answers with. Every reply is one line of JSON, and the entries' fencing reads
// back: each entry's text comes out whole between its fences, and no line inside can close them.
#include "api/EntryText.h"
#include "api/JSONValue.h"
#include "api/MCPServer.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;

namespace {

// Whether `line`, blanks around it ignored, is made only of `mark` and is at least `width` long.
bool isMarkLine(const QString& line, QChar mark, qsizetype width)
{
    const QString trimmed = line.trimmed();
    return trimmed.size() >= width && trimmed.count(mark) == trimmed.size();
}

void checkFencing(const JSONValue::Array& entries)
{
    const QString out = EntryText::fenced(entries);
    if (entries.empty())
        return;
    const QStringList lines = out.split(QLatin1Char('\n'));
    qsizetype at = 2; // the opening sentence and a blank line
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && (at >= lines.size() || !lines[at++].isEmpty()))
            std::abort();
        if (at + 2 >= lines.size() + 1)
            std::abort();
        ++at; // the header: one line
        const QString open = lines.value(at++);
        const qsizetype width = open.size();
        if (width < 3 || open.count(QLatin1Char('<')) != width)
            std::abort();
        const QString close(width, QLatin1Char('>'));
        QStringList text;
        while (at < lines.size() && lines[at] != close) {
            if (isMarkLine(lines[at], QLatin1Char('>'), width) || isMarkLine(lines[at], QLatin1Char('<'), width))
                std::abort(); // a line inside that could pass for a fence
            text << lines[at++];
        }
        if (at >= lines.size())
            std::abort();
        ++at;
        const JSONValue* expected = entries[i].find(QStringLiteral("text"));
        const QString want = expected && expected->stringPtr() ? *expected->stringPtr() : QString();
        if (text.join(QLatin1Char('\n')) != want)
            std::abort();
    }
    if (at != lines.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\n');
    const QByteArray line = split < 0 ? bytes : bytes.left(split);
    JSONValue::Array entries;
    if (split >= 0) {
        if (const auto parsed = JSONValue::parse(bytes.mid(split + 1)); parsed && parsed->arrayPtr())
            entries = *parsed->arrayPtr();
    }
    checkFencing(entries);

    MCPServer server(QStringLiteral("1.0"), [&entries](const QString&, const JSONValue::Object&, const QString&) {
        JSONValue::Object result;
        result.emplace(QStringLiteral("entries"), JSONValue(entries));
        result.emplace(QStringLiteral("text"), JSONValue(QStringLiteral("x")));
        return JSONValue(result);
    });
    if (const std::optional<QString> reply = server.handle(QString::fromUtf8(line))) {
        if (reply->contains(QLatin1Char('\n')) || !JSONValue::parse(*reply))
            std::abort();
    }
    return 0;
}
