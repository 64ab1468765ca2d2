#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace larkspan::cli {

// One line of standard input without its "\n" or "\r\n" ending. A line longer than
// Console::maxLineBytes is not kept: `tooLong` is set and `bytes` is empty.
struct InputLine {
    QByteArray bytes;
    bool tooLong = false;
};

// The process's standard streams, replaceable in tests.
struct Console {
    static constexpr qsizetype maxLineBytes = 8 * 1024 * 1024;

    std::function<void(const QByteArray&)> writeOut;   // standard output, flushed at once
    std::function<void(const QByteArray&)> writeError; // standard error
    // The next line of standard input; none at the end of input.
    std::function<std::optional<InputLine>()> readLine;
    // The rest of standard input, but never more than `maxBytes` bytes of it.
    std::function<QByteArray(qsizetype maxBytes)> readUpTo;
    std::function<bool()> inputIsTerminal;

    // The real streams of this process.
    static Console standard();
};

} // namespace larkspan::cli
