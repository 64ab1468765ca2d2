/*
 * Has pictures and PDF files read in a child process, over a socket pair, one request at a time.
 * Each public request builds a frame; call takes m_calls, starts a child if none is there, sends
 * the frame, waits for the answer and gives it to a function that checks and stores it. An Error
 * carries a sentence for the user, while a ReaderFailure tells that the process was unavailable,
 * busy, late, out of memory or crashed. m_calls covers a whole request and m_state the fields
 * shared between threads; where both are held, m_calls is taken first. A keeper thread ends the
 * child once it has been idle long enough.
 */
#include "reader/ReaderClient.h"

#include "base/HeapTrim.h"
#include "support/OptionalModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace larkspan {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The time left in the form poll takes: -1 waits without end, 0 (a deadline already past) only
// looks. The cap of one day, 86,400,000 ms, keeps the value within an int.
int remainingMs(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 24 * 3600 * 1000));
}

// Makes every descriptor from `first` up close at exec (close_range where the kernel has it).
void closeOnExecFrom(int first)
{
#ifdef CLOSE_RANGE_CLOEXEC
    // Marks the descriptors instead of closing them at once, because the status pipe must stay
    // usable until exec.
    if (::close_range(unsigned(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    // The fallback walks the descriptor numbers one by one; the cap of 65536 keeps a huge or
    // unlimited setting from making that walk very long.
    struct rlimit files = {};
    const long highest = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                             ? long(std::min<rlim_t>(files.rlim_cur, 65536))
                             : 65536;
    for (long fd = first; fd < highest; ++fd)
        ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
}

} // namespace

// Starts no process and no thread; both wait for the first request.
ReaderClient::ReaderClient(Setup setup) : m_setup(std::move(setup)) { }

ReaderClient::~ReaderClient()
{
    // A request under way is not waited for (it may have seconds to go): its process is ended, and
    // the request fails as one that could not be read now, never as the picture's fault.
    {
        const std::lock_guard hold(m_state);
        m_stopping = true;
        if (m_busy && m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
    }
    // The keeper may be asleep without a time limit, so it has to be woken to see m_stopping
    // before it can be joined.
    m_wake.notify_all();
    if (m_keeper.joinable())
        m_keeper.join();
    // An interrupted request holds m_calls until it has unwound, so taking it here waits for that
    // before the process is stopped.
    const std::lock_guard calls(m_calls);
    stop(true);
}

// The first executable found wins, so the order of the directories is the order of preference. An
// empty result makes start refuse with `unavailable`.
QString ReaderClient::standardProgram()
{
    for (const QString& directory : OptionalModule::standardDirectories()) {
        if (directory.isEmpty())
            continue;
        const QString candidate = QDir::cleanPath(directory + QStringLiteral("/larkspan-reader"));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

int ReaderClient::processesStarted() const
{
    const std::lock_guard hold(m_state);
    // Counts only the starts whose exec went through.
    return m_started;
}

qint64 ReaderClient::processId() const
{
    const std::lock_guard hold(m_state);
    return m_pid;
}

int ReaderClient::requestsSent() const
{
    const std::lock_guard hold(m_state);
    return m_sent;
}

// Runs with m_calls held and no channel open. Each failure throws `unavailable` and leaves m_pid
// and m_channel as they were, so the next request tries again.
void ReaderClient::start()
{
    // execve does not search PATH, and a relative path would depend on the current directory.
    if (m_setup.program.isEmpty() || !QDir::isAbsolutePath(m_setup.program))
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    // Everything the child needs is made before it exists: between fork and exec only calls that
    // are safe in a copy of a threaded process run.
    const QByteArray program = QFile::encodeName(m_setup.program);
    QList<QByteArray> arguments{program};
    for (const QString& argument : m_setup.arguments)
        arguments << argument.toUtf8();
    // These pointers lead into the byte arrays of `arguments`, which must not change or go away
    // before exec; the same holds for `envp` and `environment`. execve needs a null pointer at the
    // end of each.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QList<QByteArray> environment;
    for (char** variable = environ; variable && *variable; ++variable)
        environment << QByteArray(*variable);
#ifdef LARKSPAN_SANITIZED_HEAP
    // The sanitizer's shadow memory needs an address space no limit allows: its own limit on the
    // memory in use stands in, and allocations beyond it fail instead of ending the process.
    {
        // Options already set are kept and ours are added after a colon; the old entry is taken
        // out first so that the variable does not appear twice.
        QByteArray options = qgetenv("ASAN_OPTIONS");
        environment.removeIf([](const QByteArray& variable) { return variable.startsWith("ASAN_OPTIONS="); });
        options += (options.isEmpty() ? "" : ":") + QByteArray("allocator_may_return_null=1:hard_rss_limit_mb=")
                   + QByteArray::number(m_setup.limits.memoryBytes / (1024 * 1024));
        environment << "ASAN_OPTIONS=" + options;
    }
#endif
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const rlim_t memory = rlim_t(m_setup.limits.memoryBytes);
    const rlim_t cpu = rlim_t(m_setup.limits.cpuSeconds);
    const int niceness = m_setup.limits.niceness;

    // One end serves the child as both standard input and output. SOCK_CLOEXEC keeps the pair out
    // of other processes the program may start meanwhile; the copies dup2 makes do not carry the
    // flag and so survive exec.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    // The child writes errno here when exec fails; the pipe closes at exec when it succeeds.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(channel[1], STDIN_FILENO);
        ::dup2(channel[1], STDOUT_FILENO);
        // Nothing of the program's but the three standard descriptors (and the status pipe, until
        // exec) reaches the reader.
        if (status[1] <= STDERR_FILENO)
            ::_exit(127);
        closeOnExecFrom(STDERR_FILENO + 1);
        // A signal mask outlives exec, so signals blocked in the calling thread would stay blocked
        // in the reader.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        // An ignored signal also stays ignored across exec, so SIGPIPE is put back to its default.
        struct sigaction standard = {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
#ifndef LARKSPAN_SANITIZED_HEAP
        // The soft and hard limits are equal, so an unprivileged reader cannot raise its own.
        const struct rlimit space = {memory, memory};
        ::setrlimit(RLIMIT_AS, &space);
#else
        (void)memory;
#endif
        const struct rlimit time = {cpu, cpu};
        ::setrlimit(RLIMIT_CPU, &time);
        // No core dump: it would hold what was being read (clipboard content) on disk.
        const struct rlimit noCore = {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (niceness > 0)
            ::setpriority(PRIO_PROCESS, 0, niceness);
        ::execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed. errno is saved before write can change it, and _exit
        // leaves without running the exit handlers or flushing the buffers copied from the
        // program.
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(status[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(channel[1]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(channel[0]);
        ::close(status[0]);
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    // Reading nothing means the pipe closed without an error, as it does when exec succeeds; an
    // errno means exec failed. The parent's own write end had to be closed above, or this read
    // would never see the end.
    int execError = 0;
    ssize_t got;
    do
        got = ::read(status[0], &execError, sizeof execError);
    while (got < 0 && errno == EINTR);
    ::close(status[0]);
    // The failed child is waited for, so that it does not stay behind as a zombie.
    if (got > 0) {
        ::close(channel[0]);
        ::waitpid(pid, nullptr, 0);
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    ::fcntl(channel[0], F_SETFL, ::fcntl(channel[0], F_GETFL) | O_NONBLOCK);
    // Published only now that the reader runs. The new decoder drops any half-received frame of an
    // earlier process.
    const std::lock_guard hold(m_state);
    m_pid = pid;
    m_channel = channel[0];
    m_decoder = ReaderWire::FrameDecoder();
    ++m_started;
}

// Closes the channel, ends the process and reaps it. Gently, it gives the process up to 3 seconds,
// in steps of 10 ms, to leave by itself before SIGKILL; otherwise it kills at once. With no
// process it only resets the fields, so a second call does no harm.
void ReaderClient::stop(bool gently)
{
    // Only the request under way, or the keeper while none is, comes here: the fields are read
    // without the lock, and cleared once the process is gone.
    const qint64 pid = m_pid;
    if (m_channel >= 0)
        ::close(m_channel); // the reader sees the end of its input and leaves
    // Also keeps 0 and negative numbers from kill and waitpid, where they stand for groups of
    // processes.
    bool ended = pid <= 0;
    // A process that just freed a lot of memory may take a while to end.
    for (int waited = 0; gently && !ended && waited < 3000; waited += 10) {
        ended = ::waitpid(pid_t(pid), nullptr, WNOHANG) == pid;
        if (!ended)
            ::usleep(10'000);
    }
    if (!ended) {
        ::kill(pid_t(pid), SIGKILL);
        // Waits without WNOHANG, since the process must be reaped; a signal to this thread only
        // restarts the wait.
        while (::waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    const std::lock_guard hold(m_state);
    m_pid = 0;
    m_channel = -1;
}

// Does not return. For a process that may still run but is late or out of step with the protocol:
// it is ended, so the next request starts with a clean stream.
void ReaderClient::killFor(ReaderFailure::Kind kind)
{
    stop(false);
    throw ReaderFailure(kind);
}

// Called when the channel broke: finds out from the exit status why the process ended. Each path
// reaps it and throws, so callers need no code after it.
void ReaderClient::died()
{
    bool stopping;
    {
        // Copied under the lock and then let go, because stop takes m_state itself.
        const std::lock_guard hold(m_state);
        stopping = m_stopping;
    }
    // The destructor's SIGKILL would otherwise look like a crash caused by what was being read.
    if (stopping) {
        stop(false);
        throw ReaderFailure(ReaderFailure::Kind::unavailable);
    }
    const qint64 pid = m_pid;
    if (m_channel >= 0)
        ::close(m_channel);
    {
        const std::lock_guard hold(m_state);
        m_pid = 0;
        m_channel = -1;
    }
    int status = 0;
    bool reaped = false;
    // Its channel closed as it ended; a process that closed it and lives on is ended here.
    for (int waited = 0; waited < 500 && !reaped; waited += 5) {
        const pid_t done = ::waitpid(pid_t(pid), &status, WNOHANG);
        // An error other than EINTR, such as no such child, leaves nothing to wait for and counts
        // as reaped; status then stays 0 and the failure is reported as a crash below.
        reaped = done == pid || (done < 0 && errno != EINTR);
        if (!reaped)
            ::usleep(5'000);
    }
    if (!reaped) {
        ::kill(pid_t(pid), SIGKILL);
        while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
        }
        // The kill came from here, so the status would tell nothing about the cause.
        throw ReaderFailure(ReaderFailure::Kind::crashed);
    }
    // SIGXCPU means the processor time ran out, which callers see like a missed deadline.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        throw ReaderFailure(ReaderFailure::Kind::timedOut);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kMemoryExitCode)
        throw ReaderFailure(ReaderFailure::Kind::memory);
    // All other endings count as crashes, even an exit with code 0, since the request was left
    // without an answer.
    throw ReaderFailure(ReaderFailure::Kind::crashed);
}

void ReaderClient::sendAll(const QByteArray& bytes, QDeadlineTimer deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the frame, hence the running offset. MSG_NOSIGNAL turns a
        // vanished reader into an error code instead of a SIGPIPE that could end the program.
        const ssize_t n =
            ::send(m_channel, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full: wait for room. The time left is worked out anew on every
        // round, so interruptions do not stretch the deadline.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{m_channel, POLLOUT, 0};
            const int ready = ::poll(&wait, 1, remainingMs(deadline));
            if (ready == 0)
                killFor(ReaderFailure::Kind::timedOut);
            if (ready < 0 && errno != EINTR)
                died();
            if (ready > 0 && (wait.revents & (POLLERR | POLLHUP)) && !(wait.revents & POLLOUT))
                died();
            continue;
        }
        died(); // EPIPE, ECONNRESET: the reader is gone
    }
}

ReaderWire::Frame ReaderClient::receive(QDeadlineTimer deadline)
{
    for (;;) {
        ReaderWire::Frame frame;
        // The decoder is asked before the socket, since bytes already received may complete a
        // frame and no more might come.
        switch (m_decoder.next(&frame)) {
        case ReaderWire::FrameDecoder::Step::frame: return frame;
        // killFor throws, so this case does not run on into the next.
        case ReaderWire::FrameDecoder::Step::malformed: killFor(ReaderFailure::Kind::crashed);
        case ReaderWire::FrameDecoder::Step::needMore: break;
        }
        pollfd wait{m_channel, POLLIN, 0};
        const int ready = ::poll(&wait, 1, remainingMs(deadline));
        if (ready == 0)
            killFor(ReaderFailure::Kind::timedOut);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            died();
        }
        // Large answers (a PNG for the history) come in large reads.
        QByteArray chunk(qsizetype(std::clamp<qint64>(m_decoder.missing(), 4096, 4 * 1024 * 1024)), Qt::Uninitialized);
        const ssize_t n = ::recv(m_channel, chunk.data(), size_t(chunk.size()), MSG_DONTWAIT);
        if (n > 0) {
            // recv may fill only part of the chunk, and the rest is uninitialized, so just the `n`
            // bytes received are passed on.
            m_decoder.append(QByteArrayView(chunk.constData(), n));
            continue;
        }
        // poll can wake with nothing to read; the loop then waits again with what is left of the
        // deadline.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        died(); // the end of its output: it is gone
    }
}

// Returns only when `take` accepted the answer. Except for `busy` and a client being destroyed, an
// error the reader itself reports or a frame too large to send, failures here leave no process
// behind.
void ReaderClient::call(ReaderWire::Frame request, QDeadlineTimer deadline, const Take& take)
{
    std::unique_lock calls(m_calls, std::defer_lock);
    // Waiting for another request to finish counts against this one's deadline; when it runs out
    // there, nothing was sent and the failure is `busy`.
    const auto waitUntil = deadline.isForever() ? SteadyClock::time_point::max()
                                                : SteadyClock::now() + std::chrono::milliseconds(remainingMs(deadline));
    if (!calls.try_lock_until(waitUntil))
        throw ReaderFailure(ReaderFailure::Kind::busy);
    qint64 id;
    {
        const std::lock_guard hold(m_state);
        if (m_stopping)
            throw ReaderFailure(ReaderFailure::Kind::unavailable);
        // Set under m_state, where the keeper looks at it, so an idle time that ends now does not
        // end the process under this request.
        m_busy = true;
        id = m_nextId++;
        // Started by the first request and kept until the destructor joins it.
        if (!m_keeper.joinable())
            m_keeper = std::thread([this] { keep(); });
    }
    // Runs on every way out, exceptions included: the idle time begins anew and the keeper is
    // woken to work out when it ends. Declared after `calls`, it finishes before m_calls is
    // released.
    struct Done {
        ReaderClient& client;
        ~Done()
        {
            {
                const std::lock_guard hold(client.m_state);
                client.m_busy = false;
                client.m_lastUse = SteadyClock::now();
            }
            client.m_wake.notify_all();
        }
    } done{*this};

    // Read without m_state, since the channel changes only under m_calls, which is held here.
    if (m_channel < 0)
        start();
    // The processor time added next is rounded down to whole seconds plus two: 5500 ms left give 5
    // + 2 = 7, so a request that computes without pause meets the deadline first.
    request.header.insert(QStringLiteral("id"), double(id));
    // The processor time the reader may spend on it, a second guard beside the deadline.
    if (!deadline.isForever())
        request.header.insert(QStringLiteral("cpuSeconds"), double(remainingMs(deadline) / 1000 + 2));
    const QByteArray bytes = ReaderWire::encode(request);
    // Thrown before a byte is sent, so the process stays in step and can serve the next request.
    if (bytes.isEmpty())
        throw Error(QStringLiteral("That is too large to read."));
    {
        const std::lock_guard hold(m_state);
        // Counted before sending, so a request whose sending fails is included.
        ++m_sent;
    }
    sendAll(bytes, deadline);
    const ReaderWire::Frame reply = receive(deadline);
    // The range from `id` to `id` accepts just this number; a missing or different one gives no
    // value, which compares unequal.
    if (ReaderWire::integer(reply.header, QLatin1String("id"), id, id) != id
        || !reply.header.value(QLatin1String("ok")).isBool())
        killFor(ReaderFailure::Kind::crashed); // it answered something else than this request
    // Looked at before `ok`, so that running out of memory is not reported as an ordinary reading
    // error.
    if (reply.header.value(QLatin1String("memory")).toBool()) {
        stop(true); // it leaves after saying so
        throw ReaderFailure(ReaderFailure::Kind::memory);
    }
    // The answer is complete in memory by now and is still used below after its process has gone.
    if (reply.header.value(QLatin1String("retire")).toBool())
        stop(true); // its processor time is nearly spent: the next request starts a new one
    // The reader worked but could not read the content; its process is kept for the next request.
    if (!reply.header.value(QLatin1String("ok")).toBool()) {
        const QString sentence = reply.header.value(QLatin1String("error")).toString();
        throw Error(sentence.isEmpty() ? QStringLiteral("The reader could not read it.") : sentence);
    }
    // A refused answer breaks the protocol. If the process was retired above, killFor finds none
    // and only throws.
    if (!take(reply))
        killFor(ReaderFailure::Kind::crashed);
}

void ReaderClient::endWhenIdle()
{
    // Does not wait: if m_calls is taken, a request is under way and the process is in use.
    std::unique_lock calls(m_calls, std::defer_lock);
    if (!calls.try_lock())
        return;
    stop(true);
    trimHeap();
}

// The keeper thread's loop. It sleeps without a limit while there is no process or a request runs,
// and until the idle end otherwise; each waking checks everything again, so early or needless
// wakings do no harm.
void ReaderClient::keep()
{
    std::unique_lock hold(m_state);
    for (;;) {
        if (m_stopping)
            return;
        if (m_pid == 0 || m_busy) {
            m_wake.wait(hold);
            continue;
        }
        // Worked out anew on each round: a request that ended meanwhile has moved m_lastUse, and
        // the idle end with it.
        const auto idleEnd = m_lastUse + std::chrono::milliseconds(m_setup.limits.idleMilliseconds);
        if (SteadyClock::now() < idleEnd) {
            m_wake.wait_until(hold, idleEnd);
            continue;
        }
        // Released because stop takes m_state again, and because m_calls must not be taken while
        // m_state is held.
        hold.unlock();
        endWhenIdle();
        hold.lock();
    }
}

// --- The requests ------------------------------------------------------------------------------

namespace {

ReaderWire::Frame request(QLatin1StringView kind, QJsonObject header, QByteArray bytes)
{
    header.insert(QStringLiteral("kind"), kind.toString());
    return ReaderWire::Frame{std::move(header), {std::move(bytes)}};
}

} // namespace

ReaderWire::PictureReading ReaderClient::read(const QByteArray& picture, bool text, bool labels, bool codes,
                                              QDeadlineTimer deadline, const PictureCopyFacts& copy)
{
    QJsonObject asked{
        {QStringLiteral("text"), text}, {QStringLiteral("labels"), labels}, {QStringLiteral("codes"), codes}};
    // The copy's facts matter only to the labels, so they are sent only with them.
    if (labels)
        asked.insert(QStringLiteral("copy"), ReaderWire::copyFactsToJson(copy));
    ReaderWire::PictureReading reading;
    // `take` runs before call returns, so the lambda may safely write to the local `reading`; the
    // other requests do the same.
    call(request(ReaderWire::Kind::read, std::move(asked), picture), deadline, [&](const ReaderWire::Frame& reply) {
        std::optional<ReaderWire::PictureReading> read = ReaderWire::readingFromJson(reply.header);
        if (!read)
            return false;
        reading = std::move(*read);
        return true;
    });
    return reading;
}

PictureDecoder::Prepared ReaderClient::prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes,
                                               int thumbnailSide, QDeadlineTimer deadline)
{
    PictureDecoder::Prepared prepared;
    call(request(ReaderWire::Kind::prepare,
                 {{QStringLiteral("maxPixels"), double(maxPixels)},
                  {QStringLiteral("maxBytes"), double(maxPngBytes)},
                  {QStringLiteral("thumbnailSide"), thumbnailSide}},
                 bytes),
         deadline, [&](const ReaderWire::Frame& reply) {
             // The field may be absent, but if present it must be a string; anything else is a
             // malformed answer.
             const QJsonValue problem = reply.header.value(QLatin1String("problem"));
             if (!problem.isUndefined() && !problem.isString())
                 return false;
             prepared.problem = problem.toString();
             if (reply.parts.size() != 2)
                 return false;
             // An empty first part is a valid answer: `problem` says why no picture came, or is
             // empty too.
             if (reply.parts[0].isEmpty())
                 return true; // no picture
             const std::optional<qint64> width =
                 ReaderWire::integer(reply.header, QLatin1String("width"), 1, maxPixels);
             const std::optional<qint64> height =
                 ReaderWire::integer(reply.header, QLatin1String("height"), 1, maxPixels);
             // The limits sent with the request are checked again on the answer. Each side is at
             // most `maxPixels`, so with 80,000,000 the product is at most 6.4 * 10^15, well
             // within 64 bits.
             if (!width || !height || *width * *height > maxPixels || reply.parts[0].size() > maxPngBytes)
                 return false;
             prepared.png = reply.parts[0];
             prepared.thumbnail = reply.parts[1];
             prepared.size = QSize(int(*width), int(*height));
             return true;
         });
    return prepared;
}

QRCodeEncoder::Symbol ReaderClient::encodeQR(const QByteArray& message, QRCodeEncoder::Correction correction,
                                             QDeadlineTimer deadline)
{
    QRCodeEncoder::Symbol symbol;
    // The level travels as the enum's number, so reordering the values of Correction would change
    // what is sent.
    call(request(ReaderWire::Kind::encodeQR, {{QStringLiteral("correction"), int(correction)}}, message), deadline,
         [&](const ReaderWire::Frame& reply) {
             const std::optional<QRCodeEncoder::Symbol> made =
                 ReaderWire::symbolFromJson(reply.header.value(QLatin1String("symbol")));
             if (made)
                 symbol = *made;
             return made.has_value();
         });
    return symbol;
}

QString ReaderClient::pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters,
                              QDeadlineTimer deadline)
{
    QString text;
    call(request(ReaderWire::Kind::pdfText,
                 {{QStringLiteral("maxPages"), maxPages},
                  {QStringLiteral("milliseconds"), milliseconds},
                  {QStringLiteral("maxCharacters"), double(maxCharacters)}},
                 pdf),
         deadline, [&](const ReaderWire::Frame& reply) {
             const QJsonValue value = reply.header.value(QLatin1String("text"));
             text = value.toString();
             // toString gives an empty string for a value of another type, so the type decides: an
             // empty text is a valid answer, a missing one is not.
             return value.isString();
         });
    return text;
}

DocumentReader::Page ReaderClient::pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                                           int renderMilliseconds, QDeadlineTimer deadline)
{
    DocumentReader::Page page;
    // `milliseconds` goes to the reader as the time for rendering, while `deadline` bounds the
    // whole exchange on this side.
    call(request(ReaderWire::Kind::pdfPage,
                 {{QStringLiteral("page"), index},
                  {QStringLiteral("longSide"), longSide},
                  {QStringLiteral("maxScale"), maxScale},
                  {QStringLiteral("milliseconds"), renderMilliseconds}},
                 pdf),
         deadline, [&](const ReaderWire::Frame& reply) {
             // The upper bound lets the count fit an int. The single part may be empty, which
             // leaves a page count without an image.
             const std::optional<qint64> pages = ReaderWire::integer(reply.header, QLatin1String("pages"), 0, 1 << 30);
             if (!pages || reply.parts.size() != 1)
                 return false;
             page = DocumentReader::Page{int(*pages), reply.parts[0]};
             return true;
         });
    return page;
}

} // namespace larkspan
