/*
 * Checks the problem report from its sources to the mail that carries it. The first tests feed
 * small made-up system files to the functions that read the chip and system names. The next ones
 * compare the report's text, first from a filled-in Diagnostics and then from one that current()
 * builds out of inputs and an event log. The last takes the mail link apart again and expects the
 * same text in its body.
 */
#include "support/Diagnostics.h"

#include "support/EventLog.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace larkspan;

namespace {

// Returns the path even when the file could not be opened. The function under test then meets a
// missing file, and the comparison with the expected name fails.
QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

// Fixed values, so that the report can be compared word for word on any machine. The events and
// the encryption problem stay empty, and tests that need them fill them in.
Diagnostics sample()
{
    Diagnostics d;
    d.version = "1.4";
    d.build = "77";
    d.os = "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)";
    d.chip = "Intel(R) Core(TM) i7";
    d.accessibility = true;
    d.screenRecording = false;
    d.onDeviceAI = "ready";
    d.encrypted = true;
    return d;
}

} // namespace

TEST(DiagnosticsTest, ChipNameFromCpuinfo)
{
    QTemporaryDir dir;
    // The first case has two processors and a run of three blanks, which shrinks to one. Without a
    // model name the Hardware line counts, ahead of Model. With neither, or with an empty file,
    // the answer is "unknown chip". The byte E9 alone is not valid UTF-8, so it comes back as the
    // replacement character and the rest of the name survives.
    const struct {
        QByteArray content;
        QString chip;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R)   CPU @ 2.20GHz\n\nprocessor\t: "
         "1\n",
         "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        {"processor\t: 0\nBogoMIPS\t: 48.00\n\nHardware\t: BCM2835\nModel\t: Raspberry Pi 4 Model B\n", "BCM2835"},
        {"processor : 0\nflags : fpu\n", "unknown chip"},
        {"", "unknown chip"},
        {"model name\t: Caf\xe9 CPU\n", QString("Caf") + QChar(QChar::ReplacementCharacter) + " CPU"},
    };
    int i = 0;
    for (const auto& c : cases)
        EXPECT_EQ(Diagnostics::chipName(writeTemp(dir, QString("cpuinfo%1").arg(i++), c.content)), c.chip);
    EXPECT_EQ(Diagnostics::chipName(dir.path() + "/missing"), "unknown chip");
    // Without a path the chip is that of the machine running the test, so no more than a non-empty
    // answer can be expected.
    EXPECT_FALSE(Diagnostics::chipName().isEmpty());
}

TEST(DiagnosticsTest, SystemNameFromOsRelease)
{
    QTemporaryDir dir;
    // PRETTY_NAME wins over NAME and VERSION. Without it those two are joined by a blank, as in
    // "Fedora 40 (Workstation Edition)". Double and single quotes around a value are removed and
    // \" inside one becomes a plain quote. A file with none of the three keys gives "Linux".
    const struct {
        QByteArray content;
        QString os;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION='40 (Workstation Edition)'\n", "Fedora 40 (Workstation Edition)"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"ID=unknown\n", "Linux"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString os = Diagnostics::osName(writeTemp(dir, QString("os%1").arg(i++), c.content));
        // The kernel's release differs between machines, so the comparison stops at the opening
        // bracket before it.
        EXPECT_TRUE(os.startsWith(c.os + " (kernel ")) << os.toStdString();
    }
}

TEST(DiagnosticsTest, ReportTextHasSixLinesAndTheRecentEvents)
{
    Diagnostics d = sample();
    EXPECT_EQ(d.text(), "Larkspan 1.4 (build 77)\n"
                        "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0), Intel(R) Core(TM) i7\n"
                        "Accessibility: on\n"
                        "Screen Recording: off\n"
                        "On-device AI: ready\n"
                        "Encryption: on");
    d.encrypted = false;
    d.onDeviceAI = "No on-device model is installed.";
    d.events = {"2026-05-04T09:15:02Z one", "2026-05-04T09:15:03Z two"};
    const QStringList lines = d.text().split('\n');
    // Six fixed lines, one heading and two events make nine. The size is asserted because the
    // indexes below would otherwise run past the end of the list.
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[4], "On-device AI: No on-device model is installed.");
    EXPECT_EQ(lines[5], "Encryption: unavailable");
    EXPECT_EQ(lines[6], "Recent events:");
    EXPECT_EQ(lines[7], "  2026-05-04T09:15:02Z one");
    EXPECT_EQ(lines[8], "  2026-05-04T09:15:03Z two");

    // A run without encryption says why.
    d.events.clear();
    d.encryptionProblem = "The Secret Service is locked; files are not encrypted in this run.";
    EXPECT_TRUE(d.text().endsWith(
        "Encryption: unavailable (The Secret Service is locked; files are not encrypted in this run.)"));
}

TEST(DiagnosticsTest, CurrentQuotesTheLastTenEventsAndUnknownVersions)
{
    // The version belongs to the whole process, so it is cleared here to make the report show "?"
    // whatever ran before.
    QCoreApplication::setApplicationVersion(QString());
    EventLog log(std::nullopt);
    // Thirty different messages, since the log skips an immediate repeat. The report takes the
    // last ten, which are events 21 to 30.
    for (int i = 1; i <= 30; ++i)
        log.record(QString("event %1").arg(i));
    Diagnostics::Inputs inputs;
    inputs.aiUnavailableReason = QString("AI actions need an on-device model.");
    inputs.encrypted = true;
    // A problem passed along with encryption on is dropped, so the report cannot contradict
    // itself.
    inputs.encryptionProblem = "never shown while encrypted";
    const Diagnostics d = Diagnostics::current(inputs, log);
    EXPECT_TRUE(d.text().startsWith("Larkspan ? (build "));
    EXPECT_EQ(d.onDeviceAI, "AI actions need an on-device model.");
    ASSERT_EQ(d.events.size(), 10);
    EXPECT_TRUE(d.events.first().endsWith(" event 21"));
    EXPECT_TRUE(d.events.last().endsWith(" event 30"));
    EXPECT_TRUE(d.text().contains("\nRecent events:\n  "));
    EXPECT_EQ(Diagnostics::current({}, log).onDeviceAI, "ready");
    EXPECT_TRUE(d.encrypted);
    EXPECT_TRUE(d.encryptionProblem.isEmpty());

    // Without a storage key the report says why.
    Diagnostics::Inputs plain;
    plain.encryptionProblem = "The Secret Service is locked; files are not encrypted in this run.";
    const Diagnostics unencrypted = Diagnostics::current(plain, log);
    EXPECT_FALSE(unencrypted.encrypted);
    EXPECT_EQ(unencrypted.encryptionProblem, plain.encryptionProblem);
    EXPECT_TRUE(unencrypted.text().contains("Encryption: unavailable ("));
}

TEST(DiagnosticsTest, DemonstrationCountsAsUnencryptedWithoutAProblem)
{
    // The program passes no key and no problem in demonstration mode (it never asks for the key).
    EventLog log(std::nullopt);
    const Diagnostics d = Diagnostics::current({}, log);
    EXPECT_FALSE(d.encrypted);
    EXPECT_TRUE(d.encryptionProblem.isEmpty());
    EXPECT_TRUE(d.text().contains("\nEncryption: unavailable"));
}

TEST(DiagnosticsTest, MailLinkCarriesTheReportUnchanged)
{
    Diagnostics d = sample();
    // These characters have a meaning in a link or lie outside ASCII. The %41 shows whether the
    // percent sign itself is escaped: left as it is, it would come back as the letter A.
    d.events = {"2026-05-04T09:15:02Z a & b = c + d %41 #hash ?q é"};
    const auto url = d.mailURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "mailto");
    EXPECT_EQ(url->path(), Diagnostics::supportAddress);
    const QUrlQuery query(*url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, "subject");
    EXPECT_EQ(items[0].second, "Larkspan problem report");
    EXPECT_EQ(items[1].first, "body");
    EXPECT_EQ(items[1].second, "What happened? What did you expect?\n\n\n---\n"
                               "Details from my computer (nothing from my clipboard is included):\n"
                                   + d.text());
}
