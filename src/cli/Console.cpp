/*
 * Connects the replaceable console functions to the process's real stdin, stdout and stderr.
 * Output is flushed after each write, and both input readers limit how much they hold in memory.
 */
#include "cli/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace larkspan::cli {

namespace {

// Flushing matters for mcp, where the other side waits for each reply while this process goes on
// running; output to a pipe would otherwise sit in the buffer.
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
    console.readLine = []() -> std::optional<InputLine> {
        InputLine line;
        // Tells an empty line from the end of input: a lone newline sets it and returns an empty
        // line. A last line without a newline is returned as well.
        bool any = false;
        int c;
        // Byte by byte, so that a line without end cannot take all memory.
        while ((c = getc_unlocked(stdin)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            // The rest of an oversized line is read and dropped, so the next call starts at the
            // following line.
            if (line.tooLong)
                continue;
            line.bytes.append(char(c));
            if (line.bytes.size() > maxLineBytes) {
                line.tooLong = true;
                line.bytes = QByteArray();
            }
        }
        if (!any)
            return std::nullopt;
        if (line.bytes.endsWith('\r'))
            line.bytes.chop(1);
        return line;
    };
    console.readUpTo = [](qsizetype maxBytes) {
        QByteArray all;
        char buffer[65536];
        size_t n;
        while (all.size() < maxBytes
               && (n = std::fread(buffer, 1, size_t(std::min<qsizetype>(sizeof buffer, maxBytes - all.size())), stdin))
                      > 0)
            all.append(buffer, qsizetype(n));
        return all;
    };
    console.inputIsTerminal = [] { return ::isatty(STDIN_FILENO) == 1; };
    return console;
}

} // namespace larkspan::cli
