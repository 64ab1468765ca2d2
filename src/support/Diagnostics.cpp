/*
 * Gathers a snapshot of the program and its system, then renders it as plain text or as a
 * prefilled mail link. current() is the way in: it reads the processor and system names from text
 * files, copies the caller's answers about permissions, the model and encryption, and takes the
 * latest log lines. mailURL() wraps the output of text(), so a line added there also reaches the
 * mail body. Unreadable files lead to placeholder names rather than errors.
 */
#include "support/Diagnostics.h"

#include "support/EventLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>
#include <QUrlQuery>

#include <sys/utsname.h>

#ifndef LARKSPAN_BUILD_NUMBER
#define LARKSPAN_BUILD_NUMBER ""
#endif

namespace larkspan {

const QString Diagnostics::supportAddress = QStringLiteral("support@maplestridedigital.com");

namespace {

// Returns an empty string both for a file that cannot be opened and for an empty one; callers
// treat the two alike. At most 1 << 20 bytes (1,048,576) are read, and anything after that is
// ignored.
QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Invalid UTF-8 sequences are replaced, never trusted.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(f.read(1 << 20));
}

QString orQuestionMark(const QString& s)
{
    return s.isEmpty() ? QStringLiteral("?") : s;
}

// A value of os-release: VAR=value, VAR="value" or VAR='value' with shell escapes.
QString unquote(QString v)
{
    v = v.trimmed();
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front()) {
        const bool doubleQuoted = v.front() == QLatin1Char('"');
        v = v.mid(1, v.size() - 2);
        // Backslash escapes are resolved only inside double quotes: "a\"b" gives a"b, while 'a\b'
        // keeps its backslash.
        if (doubleQuoted) {
            QString out;
            for (qsizetype i = 0; i < v.size(); ++i) {
                // Skipping the backslash appends the character after it, whatever it is. A
                // backslash at the very end has nothing to escape and is kept.
                if (v[i] == QLatin1Char('\\') && i + 1 < v.size())
                    ++i;
                out.append(v[i]);
            }
            v = out;
        }
    }
    return v;
}

} // namespace

// The keys are tried in order of preference, with the whole text scanned for each, so a "model
// name" line wins even when a "Hardware" line comes before it. Among lines with the same key, the
// first with a value is taken.
QString Diagnostics::chipName(const QString& cpuinfoPath)
{
    const QString text = readText(cpuinfoPath);
    // x86 names it "model name"; ARM and others "Hardware", "cpu model", "Processor" or "cpu".
    for (const char* key : {"model name", "Hardware", "cpu model", "Model", "Processor", "cpu"}) {
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            // The whole key must match: "cpu MHz" is not taken for "cpu".
            if (colon < 0 || line.left(colon).trimmed() != QLatin1String(key))
                continue;
            const QString value = line.mid(colon + 1).simplified();
            if (!value.isEmpty())
                return value;
        }
    }
    return QStringLiteral("unknown chip");
}

QString Diagnostics::osName(const QString& osReleasePath)
{
    QString text;
    // A path given by the caller is used alone; the two standard places are tried only when none
    // is given.
    if (!osReleasePath.isEmpty())
        text = readText(osReleasePath);
    else {
        text = readText(QStringLiteral("/etc/os-release"));
        if (text.isEmpty())
            text = readText(QStringLiteral("/usr/lib/os-release"));
    }
    QString pretty, name, version;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and those with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unquote(line.mid(eq + 1));
        if (key == QLatin1String("PRETTY_NAME"))
            pretty = value;
        else if (key == QLatin1String("NAME"))
            name = value;
        else if (key == QLatin1String("VERSION"))
            version = value;
    }
    // trimmed() removes the joining space when NAME or VERSION is missing, so two missing values
    // give an empty string and the fallback below applies.
    QString os = !pretty.isEmpty() ? pretty : (name + QLatin1Char(' ') + version).trimmed();
    if (os.isEmpty())
        os = QStringLiteral("Linux");
    struct utsname uts { };
    if (::uname(&uts) == 0)
        os += QStringLiteral(" (kernel %1)").arg(QString::fromUtf8(uts.release));
    return os;
}

Diagnostics Diagnostics::current(const Inputs& inputs, const EventLog& log)
{
    Diagnostics d;
    d.version = orQuestionMark(QCoreApplication::applicationVersion());
    d.build = orQuestionMark(QStringLiteral(LARKSPAN_BUILD_NUMBER));
    d.os = osName();
    d.chip = chipName();
    d.accessibility = inputs.accessibility;
    d.screenRecording = inputs.screenRecording;
    d.onDeviceAI = inputs.aiUnavailableReason.value_or(QStringLiteral("ready"));
    d.encrypted = inputs.encrypted;
    // The reason is copied only when encryption is off, so an encrypted snapshot carries none even
    // if the caller passed one.
    if (!d.encrypted)
        d.encryptionProblem = inputs.encryptionProblem;
    d.events = log.recent(10);
    return d;
}

QString Diagnostics::text() const
{
    // Both values go to arg() in one call, so a "%2" that happens to occur in the first value is
    // not taken for a placeholder.
    QStringList lines = {
        QStringLiteral("Larkspan %1 (build %2)").arg(version, build),
        QStringLiteral("%1, %2").arg(os, chip),
        QStringLiteral("Accessibility: ") + (accessibility ? QStringLiteral("on") : QStringLiteral("off")),
        QStringLiteral("Screen Recording: ") + (screenRecording ? QStringLiteral("on") : QStringLiteral("off")),
        QStringLiteral("On-device AI: ") + onDeviceAI,
        QStringLiteral("Encryption: ")
            + (encrypted                     ? QStringLiteral("on")
               : encryptionProblem.isEmpty() ? QStringLiteral("unavailable")
                                             : QStringLiteral("unavailable (%1)").arg(encryptionProblem)),
    };
    QString out = lines.join(QLatin1Char('\n'));
    // Without events the heading is left out too, and the text ends with the encryption line.
    if (!events.isEmpty()) {
        out += QStringLiteral("\nRecent events:\n");
        QStringList indented;
        for (const QString& e : events)
            indented << QStringLiteral("  ") + e;
        out += indented.join(QLatin1Char('\n'));
    }
    return out;
}

std::optional<QUrl> Diagnostics::mailURL() const
{
    const QString body = QStringLiteral("What happened? What did you expect?\n\n\n---\n"
                                        "Details from my computer (nothing from my clipboard is included):\n")
                         + text();
    // Each value fully percent-encoded, so "&", "=", "%" and "+" in the report survive intact.
    const QString query = QStringLiteral("subject=")
                          + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Larkspan problem report")))
                          + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportAddress);
    // The query is already encoded: an "&" in the report arrives here as "%26" and must not be
    // decoded into a separator between subject and body.
    url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

} // namespace larkspan
