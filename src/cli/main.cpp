#include "cli/CommandLine.h"

#include <csignal>

int main(int argc, char** argv)
{
    // A closed standard output or socket gives an error, not a fatal signal.
    std::signal(SIGPIPE, SIG_IGN);
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    larkspan::cli::Console console = larkspan::cli::Console::standard();
    return larkspan::cli::run(arguments, console);
}
