#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace larkspan {

// Reads one HTTP/1.1 reply from the bytes a server sends, in whatever pieces they arrive: the
// status line, the headers and a body framed by Content-Length, by chunks, or by the end of the
// connection. Interim (1xx) replies are skipped. Everything the server sends counts against
// `maxBytes`; a reply that would need more fails instead of growing without bound.
class HttpReplyReader {
public:
    enum class State { reading, done, failed };

    explicit HttpReplyReader(qsizetype maxBytes);

    // Takes the next bytes of the connection. Bytes after a complete reply are ignored.
    State feed(QByteArrayView bytes);
    // The server closed the connection: completes a reply framed by the end of the connection,
    // fails one that is cut short.
    State finish();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    // Why reading failed, for the developer log.
    const QString& problem() const { return m_problem; }

private:
    enum class Stage { statusLine, headers, fixedBody, chunkSize, chunkData, chunkEnd, trailers, untilClose };

    State fail(const QString& problem);
    State parse();
    bool takeLine(QByteArray& line);
    bool readStatusLine(const QByteArray& line);
    bool readHeader(const QByteArray& line);
    State headersDone();

    qsizetype m_maxBytes;
    qsizetype m_received = 0;
    QByteArray m_input; // received bytes not yet consumed
    State m_state = State::reading;
    Stage m_stage = Stage::statusLine;
    int m_status = 0;
    qint64 m_contentLength = -1;
    bool m_chunked = false;
    bool m_otherCoding = false;
    qint64 m_remaining = 0; // of the fixed body or of the current chunk
    QByteArray m_body;
    QString m_problem;
};

} // namespace larkspan
