// The other clipboard manager's history database: the importer reads a file by path, so each
// input is written to one temporary file first, and read with small bounds so that every run ends
// quickly. What it imports stays within those bounds: texts that are not blank, named applications,
// dates a backup can hold, and counts that agree with each other.
#include "import/MaccyImporter.h"

#include <QDate>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("Storage.sqlite"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        if (file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    MaccyImporter::Limits limits;
    limits.maxEntries = 50;
    limits.maxTextBytes = 16 * 1024;
    limits.maxQuerySteps = 20'000;
    try {
        const MaccyImporter::Result result = MaccyImporter::read(path, limits);
        static const QDateTime first(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
        static const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        if (result.entries.size() > limits.maxEntries || result.nonText < 0 || result.unread < 0)
            std::abort();
        if (result.unread > 0 && !result.partial)
            std::abort();
        qint64 textBytes = 0;
        for (const MaccyEntry& entry : result.entries) {
            if (entry.text.trimmed().isEmpty() || (entry.application && entry.application->isEmpty()))
                std::abort();
            for (const QDateTime& date : {entry.firstCopied, entry.lastCopied})
                if (!date.isValid() || date < first || date > last)
                    std::abort();
            textBytes += entry.text.toUtf8().size();
        }
        // A leading byte order mark is dropped on reading, so the texts can be a little shorter.
        if (textBytes > limits.maxTextBytes)
            std::abort();
        const ImportSummary summary = result.completed({});
        if (summary.partial != result.partial || summary.unread != result.unread || summary.message().isEmpty())
            std::abort();
    } catch (const Error&) {
    }
    return 0;
}
