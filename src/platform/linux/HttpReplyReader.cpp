/*
 * Parses an HTTP/1.x reply step by step and collects its status and body. feed() appends new bytes
 * to m_input, and parse() consumes what it can, moving m_stage from the status line through the
 * headers to the body framing that headersDone() picks. Whatever is incomplete stays in m_input
 * for the next feed(). Once m_state is done or failed, later calls only return it. The owner has
 * to call finish() when the connection ends, because a body framed by the close has no other end
 * mark.
 */
#include "platform/linux/HttpReplyReader.h"

#include <QList>

#include <limits>
#include <optional>

namespace larkspan {

namespace {

// Applies both to a line still waiting for its newline and to one just taken, so a server cannot
// stretch a line up to the whole reply limit.
constexpr qsizetype maxLineBytes = 16 * 1024;
constexpr int maxHeaders = 200;

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A decimal or hexadecimal number without sign; nothing when it is malformed or too large.
std::optional<qint64> number(QByteArrayView text, int base)
{
    // Sixteen characters hold any 64-bit value in hexadecimal. Leading zeros count too, so a
    // longer zero-padded number is refused.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    qint64 value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        // Tests before multiplying, since signed overflow is undefined. For hexadecimal
        // "8000000000000000" the value is 2^59 before the last digit, the limit is 2^59 - 1, and
        // the number is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

} // namespace

HttpReplyReader::HttpReplyReader(qsizetype maxBytes) : m_maxBytes(maxBytes) { }

HttpReplyReader::State HttpReplyReader::fail(const QString& problem)
{
    m_state = State::failed;
    m_problem = problem;
    // A failed reply exposes no partial body; m_status keeps whatever was read before the failure.
    m_input.clear();
    m_body.clear();
    return m_state;
}

HttpReplyReader::State HttpReplyReader::feed(QByteArrayView bytes)
{
    if (m_state != State::reading)
        return m_state;
    // m_received never exceeds m_maxBytes, so the subtraction cannot go negative, whereas adding
    // the sizes first could overflow.
    if (bytes.size() > m_maxBytes - m_received)
        return fail(QStringLiteral("the reply is larger than %1 bytes").arg(m_maxBytes));
    m_received += bytes.size();
    m_input.append(bytes.data(), bytes.size());
    return parse();
}

HttpReplyReader::State HttpReplyReader::finish()
{
    if (m_state != State::reading)
        return m_state;
    // Only this framing takes the close as its end. In any other stage the server still owed
    // bytes, so the reply was cut short.
    if (m_stage == Stage::untilClose) {
        m_body.append(m_input);
        m_input.clear();
        m_state = State::done;
        return m_state;
    }
    return fail(QStringLiteral("the connection ended before the reply was complete"));
}

bool HttpReplyReader::takeLine(QByteArray& line)
{
    // Without a newline nothing is consumed, so the same bytes are looked at again once more have
    // arrived. A bare "\n" ends a line just as "\r\n" does.
    const qsizetype end = m_input.indexOf('\n');
    if (end < 0)
        return false;
    line = m_input.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    m_input.remove(0, end + 1);
    return true;
}

bool HttpReplyReader::readStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK": the version, one space, three digits, then an optional reason.
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
        return false;
    // The size check above guarantees these three characters. In "HTTP/1.1 200 OK" they sit at
    // indexes 9 to 11, and index 12 must be the space before the reason.
    const QByteArrayView code = QByteArrayView(line).sliced(9, 3);
    if (!isDigits(code) || (line.size() > 12 && line[12] != ' '))
        return false;
    // number() cannot come back empty here, because the code is known to be three decimal digits.
    m_status = int(*number(code, 10));
    return m_status >= 100;
}

bool HttpReplyReader::readHeader(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const std::optional<qint64> length = number(value, 10);
        // Repeated lengths are accepted only when they agree: 5 and 5 pass, 5 and 6 would leave
        // the end of the body ambiguous and fail the reply.
        if (!length || (m_contentLength >= 0 && m_contentLength != *length))
            return false;
        m_contentLength = *length;
    } else if (name == "transfer-encoding") {
        // Only the last coding frames the body; chunked is the one that matters here.
        const QByteArray last = value.split(',').last().trimmed().toLower();
        // "gzip, chunked" sets m_chunked, "chunked, gzip" sets m_otherCoding. A later header of
        // this name replaces the verdict of an earlier one.
        m_chunked = last == "chunked";
        m_otherCoding = !m_chunked;
    }
    return true;
}

HttpReplyReader::State HttpReplyReader::headersDone()
{
    if (m_status < 200) {
        // An interim reply: the real one follows.
        m_status = 0;
        // The framing of the interim reply must not carry over, or its length would clash with
        // that of the real reply.
        m_contentLength = -1;
        m_chunked = m_otherCoding = false;
        m_stage = Stage::statusLine;
        return State::reading;
    }
    // These two statuses have no body whatever their headers announce, so waiting for one would
    // stall until the connection closes.
    if (m_status == 204 || m_status == 304) {
        m_state = State::done;
        return m_state;
    }
    // The order matters: a transfer coding overrides Content-Length, and a length is used only
    // when no coding was given.
    if (m_chunked) {
        m_stage = Stage::chunkSize;
    } else if (m_otherCoding || m_contentLength < 0) {
        m_stage = Stage::untilClose;
    } else {
        if (m_contentLength > m_maxBytes)
            return fail(QStringLiteral("the reply announces %1 bytes").arg(m_contentLength));
        m_remaining = m_contentLength;
        m_stage = Stage::fixedBody;
    }
    return State::reading;
}

HttpReplyReader::State HttpReplyReader::parse()
{
    QByteArray line;
    int headers = 0;
    while (m_state == State::reading) {
        // The first switch fetches a complete line for the stages that work on lines; the second
        // acts on it. Body stages skip the first, as their bytes may hold newlines of their own.
        switch (m_stage) {
        case Stage::statusLine:
        case Stage::headers:
        case Stage::chunkSize:
        case Stage::chunkEnd:
        case Stage::trailers:
            if (!takeLine(line)) {
                if (m_input.size() > maxLineBytes)
                    return fail(QStringLiteral("a line of the reply is too long"));
                return m_state;
            }
            if (line.size() > maxLineBytes)
                return fail(QStringLiteral("a line of the reply is too long"));
            break;
        default: break;
        }
        switch (m_stage) {
        case Stage::statusLine:
            if (!readStatusLine(line))
                return fail(QStringLiteral("the reply does not start with an HTTP status line"));
            m_stage = Stage::headers;
            break;
        case Stage::headers:
            if (line.isEmpty()) {
                if (headersDone() != State::reading)
                    return m_state;
            } else if (++headers > maxHeaders || !readHeader(line)) {
                return fail(QStringLiteral("the reply has a malformed header"));
            }
            break;
        case Stage::fixedBody: {
            // With a length of 0 this takes nothing and completes at once, without needing another
            // feed().
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_input.size()));
            m_body.append(m_input.constData(), take);
            m_input.remove(0, take);
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::done;
            return m_state;
        }
        case Stage::chunkSize: {
            // Extensions after a semicolon are dropped: "1a;x=y" gives a size of 26.
            const qsizetype semicolon = line.indexOf(';');
            const std::optional<qint64> size = number(line.left(semicolon < 0 ? line.size() : semicolon).trimmed(), 16);
            if (!size)
                return fail(QStringLiteral("the reply has a malformed chunk size"));
            if (*size > m_maxBytes - m_body.size())
                return fail(QStringLiteral("a chunk of the reply is too large"));
            m_remaining = *size;
            // The chunk of size 0 ends the body; what follows is trailers up to an empty line.
            m_stage = *size == 0 ? Stage::trailers : Stage::chunkData;
            break;
        }
        case Stage::chunkData: {
            const qsizetype take = qsizetype(qMin<qint64>(m_remaining, m_input.size()));
            m_body.append(m_input.constData(), take);
            m_input.remove(0, take);
            m_remaining -= take;
            // The input is used up in the middle of the chunk; m_remaining lets the next feed()
            // resume here.
            if (m_remaining > 0)
                return m_state;
            m_stage = Stage::chunkEnd;
            break;
        }
        case Stage::chunkEnd:
            // takeLine() has removed the line ending, so an empty line means that the data stopped
            // exactly at the announced size.
            if (!line.isEmpty())
                return fail(QStringLiteral("a chunk of the reply does not end where its size says"));
            m_stage = Stage::chunkSize;
            break;
        case Stage::trailers:
            if (line.isEmpty())
                m_state = State::done;
            else if (++headers > maxHeaders)
                return fail(QStringLiteral("the reply has too many trailers"));
            break;
        case Stage::untilClose:
            // The state stays at reading, since only finish() can tell that this body is complete.
            m_body.append(m_input);
            m_input.clear();
            return m_state;
        }
    }
    return m_state;
}

} // namespace larkspan
