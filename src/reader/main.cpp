// larkspan-reader: the process the program reads pictures and documents in (see
// reader/ReaderClient.h). It reads requests from its standard input and answers on its standard
// output, one frame each (reader/ReaderWire.h), until its input ends. What a library prints goes to
// standard error: the frames have the output to themselves.
#include "base/HeapTrim.h"
#include "reader/ReaderService.h"
#include "reader/ReaderWire.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace larkspan;

namespace {

// Exit statuses: the input ended (0), it broke the form (2), memory ran out (3: the program reads
// it as such, see ReaderClient::kMemoryExitCode).
constexpr int kMalformedInput = 2;
constexpr int kOutOfMemory = 3;

// Processor time left in the process's whole life below which it retires after an answer: the
// next request then starts a new process with its full time.
constexpr rlim_t kRetireMargin = 300;

// What a test build of the program may ask of the reader (--test-hook=…), to show that whatever
// happens in here leaves the program running: the program passes it only when its own environment
// asks for it (never because of anything it reads).
enum class Hook { none, abort, hang, allocate };

Hook hookNamed(const char* argument)
{
    static constexpr const char prefix[] = "--test-hook=";
    if (std::strncmp(argument, prefix, sizeof prefix - 1) != 0)
        return Hook::none;
    const char* name = argument + sizeof prefix - 1;
    if (std::strcmp(name, "abort") == 0)
        return Hook::abort;
    if (std::strcmp(name, "hang") == 0)
        return Hook::hang;
    if (std::strcmp(name, "allocate") == 0)
        return Hook::allocate;
    return Hook::none;
}

[[noreturn]] void runHook(Hook hook)
{
    switch (hook) {
    case Hook::abort: std::abort();
    case Hook::hang:
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    case Hook::allocate: {
        // Without bound, each block written so that it is really taken.
        std::vector<std::unique_ptr<char[]>> blocks;
        for (;;) {
            blocks.push_back(std::make_unique<char[]>(16 * 1024 * 1024));
            std::memset(blocks.back().get(), 1, 16 * 1024 * 1024);
        }
    }
    case Hook::none: break;
    }
    std::abort();
}

rlim_t cpuSecondsUsed()
{
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return rlim_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + 1);
}

// The processor time this request may take: its budget beyond what the process used so far. A
// decoder that spins past it is ended by the kernel (SIGXCPU), even when the program's deadline is
// not reached yet.
void limitProcessorTime(const QJsonObject& header)
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0)
        return;
    const std::optional<qint64> budget = ReaderWire::integer(header, QLatin1String("cpuSeconds"), 1, 24 * 3600);
    const rlim_t wanted = budget ? cpuSecondsUsed() + rlim_t(*budget) : limit.rlim_max;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_CPU, &limit);
}

bool nearlySpent()
{
    struct rlimit limit = {};
    if (::getrlimit(RLIMIT_CPU, &limit) != 0 || limit.rlim_max == RLIM_INFINITY)
        return false;
    return cpuSecondsUsed() + kRetireMargin > limit.rlim_max;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Ends the process when the program's end of the channel closes, also while a reading is stuck
// (the program is gone: nobody waits for the answer).
void endWithTheProgram(int channel)
{
    std::thread([channel] {
        for (;;) {
            pollfd wait{channel, POLLRDHUP, 0};
            if (::poll(&wait, 1, -1) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                ::_exit(0);
        }
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    Hook hook = Hook::none;
    for (int i = 1; i < argc; ++i)
        if (const Hook named = hookNamed(argv[i]); named != Hook::none)
            hook = named;

    // The channel keeps the descriptor the program gave; standard output becomes standard error.
    const int channel = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (channel < 0)
        return kMalformedInput;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDIN_FILENO);
        ::close(nothing);
    }
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    endWithTheProgram(channel);

#if defined(__GLIBC__) && !defined(LARKSPAN_SANITIZED_HEAP)
    // The memory one reading takes is kept for the next rather than given back and taken again
    // (faulted in and zeroed by the kernel) at every request: the process is short-lived, and all
    // of it goes back when it ends, idle.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
    QCoreApplication app(argc, argv); // Qt's image plug-ins are found through it

    ReaderWire::FrameDecoder decoder;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        ReaderWire::Frame request;
        const ReaderWire::FrameDecoder::Step step = decoder.next(&request);
        if (step == ReaderWire::FrameDecoder::Step::malformed) {
            std::fprintf(stderr, "larkspan-reader: %s\n", qPrintable(decoder.error()));
            return kMalformedInput;
        }
        if (step == ReaderWire::FrameDecoder::Step::needMore) {
            const ssize_t n = ::read(channel, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return 0; // the program ended the channel
            decoder.append(QByteArrayView(buffer.data(), n));
            continue;
        }

        limitProcessorTime(request.header);
        ReaderWire::Frame reply;
        bool outOfMemory = false;
        try {
            if (hook != Hook::none)
                runHook(hook);
            reply = ReaderService::answer(request);
        } catch (const std::bad_alloc&) {
            reply = ReaderService::failure(request.header,
                                           QStringLiteral("Reading it needed more memory than the reader may use."));
            reply.header.insert(QStringLiteral("memory"), true);
            outOfMemory = true;
        }
        const bool retire = !outOfMemory && nearlySpent();
        if (retire)
            reply.header.insert(QStringLiteral("retire"), true);
        // A process that ran out of memory ends once it said so: what it was reading may have left
        // its heap in any state.
        if (!writeAll(channel, ReaderWire::encode(reply)) || outOfMemory || retire)
            return outOfMemory ? kOutOfMemory : 0;
    }
}
