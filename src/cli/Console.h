#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace larkspan::cli {

// The process's standard streams, replaceable in tests.
struct Console {
    std::function<void(const QByteArray&)> writeOut;   // standard output, flushed at once
    std::function<void(const QByteArray&)> writeError; // standard error
    // One line of standard input without its "\n" or "\r\n" ending; none at the end of input.
    std::function<std::optional<QByteArray>()> readLine;
    // The rest of standard input.
    std::function<QByteArray()> readAll;
    std::function<bool()> inputIsTerminal;

    // The real streams of this process.
    static Console standard();
};

} // namespace larkspan::cli
