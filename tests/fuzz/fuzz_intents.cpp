// What other programs hand the automation intents: method names, search and snippet texts, snippet
// identifiers, automation names, and the caret boxes applications report.
#include "shortcuts/AutomationIntents.h"
#include "shortcuts/CaretAnchor.h"
#include "shortcuts/ClipboardQueries.h"
#include "shortcuts/ShortcutRunner.h"
#include "shortcuts/SnippetQuery.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace larkspan;

// Hands the input, decoded as UTF-8, to each text-taking call in turn and drops the results, so
// nothing is checked beyond the calls returning. The input's length doubles as a number: the
// search gets size - 25 and the nth lookup size - 3, so an empty input gives -25 and -3. The
// entries and snippets are built on the first run and shared by later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    // Holds an empty text and letters such as ß and İ, whose length can change when their case is
    // mapped.
    static const QList<ClipItem> items = [] {
        QList<ClipItem> list;
        for (const char* t : {"Invoice 12", "straße", "ǅ title", "", "İstanbul"})
            list.append(ClipItem::create(QString::fromUtf8(t), QDateTime::currentDateTimeUtc()));
        ClipItem secret = ClipItem::create(QStringLiteral("hunter2"), QDateTime::currentDateTimeUtc());
        secret.setSensitiveReason(QStringLiteral("password"));
        list.append(secret);
        return list;
    }();
    static const QList<Snippet> snippets{Snippet{QUuid::createUuid(), QStringLiteral(";sig"),
                                                 QStringLiteral("Regards {cursor}"), QStringLiteral("Work")},
                                         Snippet{QUuid::createUuid(), QStringLiteral(";ß"), QString(), std::nullopt}};

    (void)intentFromMethod(text);
    (void)ClipboardQueries::search(items, text, qint64(size) - 25);
    (void)ClipboardQueries::nth(items, qint64(size) - 3);
    (void)SnippetQuery::entitiesMatching(snippets, text);
    (void)SnippetQuery::entitiesFor(snippets, {QUuid::fromString(text)});
    (void)AutomationIntents::withoutCursorMarkers(text);
    (void)ShortcutRunner::nameProblem(text);

    if (size >= 16) {
        // Sixteen bytes fill these four exactly; they are copied because data need not be aligned
        // for qint32. Any value may be negative, width and height included.
        qint32 v[4];
        std::memcpy(v, data, sizeof v);
        const QList<CaretAnchor::Screen> screens{{QRectF(0, 0, 1920, 1080), 1}, {QRectF(1920, -200, 1280, 800), 2}};
        (void)CaretAnchor::place(QRectF(v[0], v[1], v[2], v[3]), screens);
    }
    return 0;
}
