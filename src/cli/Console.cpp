#include "cli/Console.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace larkspan::cli {

namespace {

void writeAll(FILE* stream, const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

Console Console::standard()
{
    Console console;
    console.writeOut = [](const QByteArray& bytes) { writeAll(stdout, bytes); };
    console.writeError = [](const QByteArray& bytes) { writeAll(stderr, bytes); };
    console.readLine = []() -> std::optional<QByteArray> {
        char* line = nullptr;
        size_t capacity = 0;
        const ssize_t n = ::getline(&line, &capacity, stdin);
        if (n < 0) {
            std::free(line);
            return std::nullopt;
        }
        QByteArray bytes(line, n);
        std::free(line);
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        return bytes;
    };
    console.readAll = [] {
        QByteArray all;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
            all.append(buffer, qsizetype(n));
        return all;
    };
    console.inputIsTerminal = [] { return ::isatty(STDIN_FILENO) == 1; };
    return console;
}

} // namespace larkspan::cli
