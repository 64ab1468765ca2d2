#pragma once

#include "platform/DocumentReader.h"
#include "platform/PictureDecoder.h"
#include "platform/QRCodeEncoder.h"
#include "platform/ReaderFailure.h"
#include "reader/ReaderWire.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace larkspan {

// The program's side of its reader process (larkspan-reader): every picture or file another
// program copied is decoded and read there, never in the program, so that a decoder that aborts,
// crashes, hangs or takes all memory ends that process only. One process at a time, started with
// the first request and kept while requests come; ended when idle for a while (its memory goes
// with it); started again after it dies. It cannot pass its limits: an address space and a
// processor time set before it starts, and each request's deadline, at which it is killed.
//
// Any thread; requests are answered one at a time, in the order they come.
class ReaderClient {
public:
    struct Limits {
        qint64 memoryBytes = qint64(3) << 30; // address space of the process
        int cpuSeconds = 3600;                // processor time of the process's whole life
        int idleMilliseconds = 10'000;        // ended after this long without a request
        int niceness = 0;                     // added to the process's scheduling niceness
    };
    struct Setup {
        QString program;       // the reader's executable, an absolute path
        QStringList arguments; // given to it after its name
        Limits limits;
    };

    explicit ReaderClient(Setup setup);
    ~ReaderClient();
    ReaderClient(const ReaderClient&) = delete;
    ReaderClient& operator=(const ReaderClient&) = delete;

    // Sends one request and waits for its answer until `deadline`; `take` reads the answer, and
    // false from it (an answer that breaks the form) counts as a crash. Throws ReaderFailure when no
    // usable answer came, and larkspan::Error with the reader's own sentence when it answered that
    // the request failed.
    using Take = std::function<bool(const ReaderWire::Frame& reply)>;
    void call(ReaderWire::Frame request, QDeadlineTimer deadline, const Take& take);

    // --- The requests -----------------------------------------------------------------------
    // A picture's text lines, codes and labels, as asked, from one decode; the labels take what
    // the picture's copy told.
    ReaderWire::PictureReading read(const QByteArray& picture, bool text, bool labels, bool codes,
                                    QDeadlineTimer deadline, const PictureCopyFacts& copy = {});
    PictureDecoder::Prepared prepare(const QByteArray& bytes, qint64 maxPixels, qint64 maxPngBytes, int thumbnailSide,
                                     QDeadlineTimer deadline);
    QRCodeEncoder::Symbol encodeQR(const QByteArray& message, QRCodeEncoder::Correction correction,
                                   QDeadlineTimer deadline);
    QString pdfText(const QByteArray& pdf, int maxPages, int milliseconds, qsizetype maxCharacters,
                    QDeadlineTimer deadline);
    DocumentReader::Page pdfPage(const QByteArray& pdf, int index, double longSide, double maxScale,
                                 int renderMilliseconds, QDeadlineTimer deadline);

    // Ends the process now unless a request is under way (it is started again when needed).
    void endWhenIdle();
    // How many processes were started so far, and the one running now (0: none).
    int processesStarted() const;
    qint64 processId() const;
    int requestsSent() const;

    // The reader's executable: beside the running program (the build tree), else where the
    // install puts it (<libdir>/larkspan).
    static QString standardProgram();
    // Exit status of a reader that answered that it ran out of memory.
    static constexpr int kMemoryExitCode = 3;

private:
    using SteadyTime = std::chrono::steady_clock::time_point;

    void start();
    void sendAll(const QByteArray& bytes, QDeadlineTimer deadline);
    ReaderWire::Frame receive(QDeadlineTimer deadline);
    // The process died (its channel closed): reaped, and the failure it amounts to.
    [[noreturn]] void died();
    [[noreturn]] void killFor(ReaderFailure::Kind kind);
    void stop(bool gently);
    void keep();

    const Setup m_setup;
    std::timed_mutex m_calls; // one request at a time

    // Guarded by m_state; the process's fields are also used without it by the one request under
    // way (m_busy), which the keeper then leaves alone.
    mutable std::mutex m_state;
    std::condition_variable m_wake;
    std::thread m_keeper;
    bool m_stopping = false;
    bool m_busy = false;
    SteadyTime m_lastUse;
    qint64 m_pid = 0;
    int m_channel = -1;
    ReaderWire::FrameDecoder m_decoder;
    qint64 m_nextId = 1;
    int m_started = 0;
    int m_sent = 0;
};

} // namespace larkspan
