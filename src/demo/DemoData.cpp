/*
 * Supplies demonstration mode with its switches, its histories and its drawn pictures. The parsers
 * for entry count, stress time and copied files take a raw value, fall back to a default or drop
 * what doesn't fit, and record refusals if a log is given; some have an overload that reads the
 * environment first. seed() replaces the whole history of a ClipboardStore with samples or
 * generated entries. addKinds() builds on what the store already holds, so it has to run after
 * seed(), which would otherwise wipe out its additions.
 */
#include "demo/DemoData.h"

#include "store/ClipboardStore.h"
#include "support/EventLog.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QtGlobal>

#include <cmath>

namespace larkspan {

namespace {

// bulkItems() picks from these four lists by remainder, so none may be empty, and changing a
// length or the order changes the generated texts.
const QStringList topics = {
    QStringLiteral("invoice"), QStringLiteral("flight"),  QStringLiteral("recipe"),   QStringLiteral("meeting"),
    QStringLiteral("deploy"),  QStringLiteral("refund"),  QStringLiteral("birthday"), QStringLiteral("lease"),
    QStringLiteral("budget"),  QStringLiteral("release"), QStringLiteral("dentist"),  QStringLiteral("visa"),
};
// firstName() returns the first of these, so whichever name stands here is the one the stress run
// looks for.
const QStringList people = {
    QStringLiteral("Maya"), QStringLiteral("Theo"), QStringLiteral("Priya"), QStringLiteral("Jonas"),
    QStringLiteral("Lena"), QStringLiteral("Omar"), QStringLiteral("Clara"), QStringLiteral("Felix"),
};
const QStringList verbs = {
    QStringLiteral("review"), QStringLiteral("send"),  QStringLiteral("book"), QStringLiteral("cancel"),
    QStringLiteral("update"), QStringLiteral("check"), QStringLiteral("pay"),  QStringLiteral("renew"),
    QStringLiteral("fix"),    QStringLiteral("plan"),
};
const QStringList cities = {
    QStringLiteral("Seattle"), QStringLiteral("Oakland"), QStringLiteral("Lisbon"),
    QStringLiteral("Denver"),  QStringLiteral("Austin"),  QStringLiteral("Portland"),
};

// `age` is in seconds before `now`.
ClipItem sample(const QString& text, const QString& app, qint64 age, const QDateTime& now)
{
    ClipItem item = ClipItem::create(text, now.addSecs(-age));
    item.setSourceApp(app);
    return item;
}

// The buffer writes straight into `png`, which must therefore be declared before it and outlive
// it. A failed open or save gives none, not a partial picture.
std::optional<QByteArray> encodePNG(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

void refuseFiles(EventLog* log, const QString& why)
{
    if (log)
        log->record(QStringLiteral("Demonstration: LARKSPAN_DEMO_FILES: ") + why);
}

} // namespace

bool DemoData::isOn()
{
    // Read once, at the first call, and then fixed for the life of the process; later changes to
    // the variable have no effect.
    static const bool on = qgetenv("LARKSPAN_DEMO") == "1";
    return on;
}

bool DemoData::spotlight()
{
    // Also fixed at the first call, including the answer from isOn().
    static const bool on = isOn() && qgetenv("LARKSPAN_DEMO_SPOTLIGHT") == "1";
    return on;
}

qint64 DemoData::bulkCount(const std::optional<QByteArray>& value, EventLog* log)
{
    if (!value || value->isEmpty())
        return 0;
    // The pattern is stricter than toLongLong(), which would also accept white space around the
    // number.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    // `ok` stays false when the pattern doesn't match, and toLongLong() leaves it false for digits
    // too large for 64 bits, so both end in the same refusal. 200000 is accepted and 200001 is
    // refused.
    const qint64 count = form.match(QString::fromLatin1(*value)).hasMatch() ? value->toLongLong(&ok) : 0;
    if (!ok || count > kMostEntries) {
        if (log)
            log->record(QStringLiteral("Demonstration: LARKSPAN_DEMO_ENTRIES refused (not a whole number of at "
                                       "most %1); the sample history is used")
                            .arg(kMostEntries));
        return 0;
    }
    // A negative number such as -5 is well formed, so it becomes 0 without a line in the log.
    return qMax<qint64>(count, 0);
}

qint64 DemoData::bulkCount(EventLog* log)
{
    if (!qEnvironmentVariableIsSet("LARKSPAN_DEMO_ENTRIES"))
        return 0;
    return bulkCount(qgetenv("LARKSPAN_DEMO_ENTRIES"), log);
}

double DemoData::stressSeconds(const std::optional<QByteArray>& value, EventLog* log)
{
    if (!value)
        return kDefaultStressSeconds;
    bool ok = false;
    const double seconds = value->toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kMostStressSeconds) {
        if (log)
            log->record(QStringLiteral("Demonstration: LARKSPAN_DEMO_STRESS_SECONDS refused (not a number of "
                                       "seconds from 0 to %1); the stress run lasts %2 s")
                            .arg(kMostStressSeconds)
                            .arg(kDefaultStressSeconds));
        return kDefaultStressSeconds;
    }
    return seconds;
}

// On false the item is unchanged and the caller is to drop it.
bool DemoData::keepSecret(ClipItem& item, const QString& reason, SensitiveMode mode)
{
    switch (mode) {
    case SensitiveMode::skip: return false;
    // The lifetime counts from the entry's own date, not from the present, so a backdated entry is
    // due correspondingly earlier.
    case SensitiveMode::expire: item.setExpiresAt(item.date.addSecs(ClipboardStore::kSecretLifetimeSeconds)); break;
    case SensitiveMode::keep: break;
    }
    item.setSensitiveReason(reason);
    return true;
}

QString DemoData::firstName()
{
    return people.first();
}

// Ages grow from 120 s to 14400 s, so the list runs from newest to oldest. Two entries are pinned
// and put in collections to show those features.
QList<ClipItem> DemoData::items(const QDateTime& now)
{
    QList<ClipItem> list;
    list << sample(QStringLiteral("https://www.example.com/pricing?plan=team"), QStringLiteral("Safari"), 120, now);
    list << sample(QStringLiteral("Lunch with Maya on Friday at 12:30 at 1418 Pine Street, Seattle"),
                   QStringLiteral("Messages"), 360, now);
    // Shaped like a payment vendor's live secret key; marked from the start, never detected.
    ClipItem key = sample(QStringLiteral("sk_live_e1d7b30a95c8f2e46a1b"), QStringLiteral("Terminal"), 840, now);
    key.setSensitiveReason(QStringLiteral("API key"));
    list << key;
    list << sample(QStringLiteral("#5B5FF7"), QStringLiteral("Figma"), 1260, now);
    ClipItem code = sample(QStringLiteral("func greet(name: String) { print(\"Hello, \\(name)!\") }"),
                           QStringLiteral("Xcode"), 1920, now);
    code.pinned = true;
    code.setCollection(QStringLiteral("Work"));
    list << code;
    ClipItem reply =
        sample(QStringLiteral("Thanks for reaching out! I'll take a look and get back to you by end of day."),
               QStringLiteral("Mail"), 3300, now);
    reply.pinned = true;
    reply.setCollection(QStringLiteral("Replies"));
    list << reply;
    list << sample(QStringLiteral("Meeting notes: ship the beta, send invoices, book flights"), QStringLiteral("Notes"),
                   10800, now);
    list << sample(QStringLiteral("1Z999AA10123456784"), QStringLiteral("Mail"), 14400, now);
    return list;
}

QList<ClipItem> DemoData::bulkItems(qint64 count, const QDateTime& now)
{
    QList<ClipItem> list;
    if (count <= 0)
        return list;
    // Only the reservation is capped here; the loop runs to `count`, which bulkCount() has already
    // held to kMostEntries.
    list.reserve(qsizetype(qMin(count, kMostEntries)));
    const QString app = QStringLiteral("Notes");
    for (qint64 i = 0; i < count; ++i) {
        // The divisors 1, 3, 5 and 7 move the lists on at different speeds, so the combinations
        // vary while the same `i` always gives the same text. For i = 100 the indexes are 4, 1, 0
        // and 2: deploy, Theo, review and Lisbon.
        const QString& topic = topics.at(i % topics.size());
        const QString& person = people.at((i / 3) % people.size());
        const QString& verb = verbs.at((i / 5) % verbs.size());
        const QString& city = cities.at((i / 7) % cities.size());
        const QString note = QStringLiteral(" Notes: ") + verb + QStringLiteral(" the ") + topic
                             + QStringLiteral(" with ") + person + QStringLiteral(" in ") + city
                             + QStringLiteral(" before Friday, then follow up.");
        // The leading number makes every text different, even where the words repeat.
        QString text = QStringLiteral("#") + QString::number(i) + QStringLiteral(" ") + topic.at(0).toUpper()
                       + topic.mid(1) + QStringLiteral(" for ") + person + QStringLiteral(" (") + city
                       + QStringLiteral("):");
        // Lengths cycle through one to four copies of the note, so the entries differ in size. The
        // note begins with a space, which separates it from the colon and from the copy before.
        text += note.repeated(int(i % 4) + 1);
        ClipItem item = ClipItem::create(text, now.addSecs(-90 * i));
        item.setSourceApp(app);
        list << item;
    }
    return list;
}

void DemoData::seed(ClipboardStore& store, const QDateTime& now, qint64 bulkCount)
{
    // From here on the count is trusted as given: 0, which bulkCount() also returns for a refused
    // value, selects the samples.
    store.replaceHistory(bulkCount >= 1 ? bulkItems(bulkCount, now) : items(now));
}

std::optional<QByteArray> DemoData::demoPicture(const QStringList& lines)
{
    // One pixel per point: the picture looks the same on every screen it is pasted to.
    const int height = 70 * int(lines.size()) + 90;
    QImage image(720, height, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image, not as an exception.
    if (image.isNull())
        return std::nullopt;
    // A new QImage has undefined contents, so the background must be filled before the text is
    // drawn.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is encoded, so all drawing is finished
        // by then.
        QPainter painter(&image);
        if (!painter.isActive())
            return std::nullopt;
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        // Sized in pixels, not points, so the text fits the fixed 70-pixel line step whatever the
        // screen's resolution.
        font.setPixelSize(44);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // Baselines 90 + 70 × i from the top: the first line at the top.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(40, 90 + 70 * i, lines.at(i));
    }
    return encodePNG(image);
}

QStringList DemoData::denverBooking()
{
    return {QStringLiteral("Booking confirmed"), QStringLiteral("Flight UA 482 to Denver"),
            QStringLiteral("Seat 14C · Gate B7")};
}

// Paints from back to front, each shape covering part of the one before: sky, sun, far hills, near
// hills, water. Changing the order changes the picture.
std::optional<QByteArray> DemoData::demoPhoto()
{
    QImage image(800, 520, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    {
        QPainter painter(&image);
        if (!painter.isActive())
            return std::nullopt;
        painter.setRenderHint(QPainter::Antialiasing);
        // The gradient stops at 330, where the far hills meet the left edge; below that the last
        // colour simply continues.
        QLinearGradient sky(0, 0, 0, 330);
        sky.setColorAt(0, QColor(0x3d, 0x6f, 0xb6));
        sky.setColorAt(1, QColor(0xf4, 0xc2, 0x8f));
        painter.fillRect(image.rect(), sky);
        // Without this, the default pen would draw a thin outline around every shape.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xff, 0xe0, 0x8a));
        // The sun reaches from y = 180 to y = 320, and the far hills, about 273 at its centre,
        // hide its lower part so that it seems to be setting.
        painter.drawEllipse(QPointF(560, 250), 70, 70);
        QPainterPath far;
        far.moveTo(0, 330);
        far.cubicTo(180, 200, 330, 230, 470, 320);
        far.cubicTo(600, 240, 720, 230, 800, 300);
        // These two lines take the outline down to the bottom corners, so the fill covers
        // everything below the ridge.
        far.lineTo(800, 520);
        far.lineTo(0, 520);
        painter.setBrush(QColor(0x4c, 0x7a, 0x5a));
        painter.drawPath(far);
        QPainterPath near;
        near.moveTo(0, 400);
        near.cubicTo(220, 330, 420, 360, 800, 390);
        near.lineTo(800, 520);
        near.lineTo(0, 520);
        painter.setBrush(QColor(0x2f, 0x5a, 0x3c));
        painter.drawPath(near);
        QLinearGradient water(0, 440, 0, 520);
        water.setColorAt(0, QColor(0x6d, 0x9e, 0xc9));
        water.setColorAt(1, QColor(0x2b, 0x4f, 0x7a));
        painter.setBrush(water);
        // 450 + 70 = 520, so the water ends exactly at the bottom edge and covers the foot of the
        // near hills.
        painter.drawRect(QRectF(0, 450, 800, 70));
    }
    return encodePNG(image);
}

// Read afresh at each call and independent of isOn(), unlike spotlight().
bool DemoData::kindsWanted()
{
    return switchedOn(qEnvironmentVariableIsSet("LARKSPAN_DEMO_KINDS")
                          ? std::optional<QByteArray>(qgetenv("LARKSPAN_DEMO_KINDS"))
                          : std::nullopt);
}

// With all three paths present, "/a:/b;/c" gives two copies, {/a, /b} and {/c}. Empty pieces are
// skipped, so doubled or trailing separators do no harm, but a path that itself contains ":" or
// ";" can't be named.
QList<QStringList> DemoData::fileCopies(const std::optional<QByteArray>& value, EventLog* log)
{
    QList<QStringList> copies;
    if (!value || value->isEmpty())
        return copies;
    // Checked before the value is decoded and split, so an overlong one costs no further work.
    if (value->size() > kMostFilesValue) {
        refuseFiles(log, QStringLiteral("refused (longer than %1 bytes); no files are copied").arg(kMostFilesValue));
        return copies;
    }
    const QStringList parts = QString::fromLocal8Bit(*value).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() > kMostFileCopies)
        refuseFiles(log, QStringLiteral("only the first %1 file copies are kept").arg(kMostFileCopies));
    // The bound applies to the copies as named, before their paths are checked: if one of the
    // first eight turns out empty, a ninth doesn't take its place.
    for (const QString& part : parts.mid(0, kMostFileCopies)) {
        QStringList paths;
        const QStringList named = part.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString& path : named) {
            // Counts only the paths kept so far, so ones that were left out don't use up the 32.
            if (paths.size() == kMostFilesPerCopy) {
                refuseFiles(log, QStringLiteral("only the first %1 files of a copy are kept").arg(kMostFilesPerCopy));
                break;
            }
            if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path)) {
                refuseFiles(log, QStringLiteral("a path that is not absolute or names nothing was left out"));
                continue;
            }
            // Resolves "." and ".." and doubled slashes in the text of the path, so "/a/../b" is
            // kept as "/b".
            paths << QDir::cleanPath(path);
        }
        if (!paths.isEmpty())
            copies << paths;
    }
    return copies;
}

QList<QStringList> DemoData::fileCopies(EventLog* log)
{
    if (!qEnvironmentVariableIsSet("LARKSPAN_DEMO_FILES"))
        return {};
    return fileCopies(qgetenv("LARKSPAN_DEMO_FILES"), log);
}

// Works in two passes: first each entry is added and its wanted age noted under its id, then the
// dates are set on a copy of the whole list. A picture that can't be drawn is skipped and the rest
// still go in.
void DemoData::addKinds(ClipboardStore& store, const QDateTime& now, const QList<QStringList>& fileCopies)
{
    // Each added entry's age: among the samples' (2 to 240 minutes), so the list mixes the kinds.
    QHash<QUuid, qint64> ages;
    // An add that returns no id leaves nothing to date, so it is passed over.
    auto added = [&ages](const std::optional<QUuid>& id, qint64 age) {
        if (id)
            ages.insert(*id, age);
    };
    if (const std::optional<QByteArray> png = demoPicture(denverBooking()))
        added(store.addPicture(*png, QStringLiteral("Safari"), std::nullopt), 600);
    // The same agenda as plain text; the HTML below carries its formatting and is handed over
    // together with it.
    const QString agenda = QStringLiteral("Agenda for Thursday\nBudget review\nHiring plan\nLaunch date");
    const QByteArray html =
        QByteArrayLiteral("<meta charset=\"utf-8\"><p><b>Agenda</b> for Thursday</p><ul><li>Budget review</li>"
                          "<li><i>Hiring plan</i></li><li>Launch date</li></ul>");
    added(store.add(ClipboardStore::CapturedText{agenda, QStringLiteral("Pages"), std::nullopt,
                                                 ClipboardStore::RichData{html, QStringLiteral("html")}, false,
                                                 std::nullopt}),
          2400);
    // Copies are spaced a minute apart. With the most that fileCopies() returns, eight, the ages
    // run from 5400 to 5820 s and stay below the photograph's 7200.
    qint64 age = 5400;
    for (const QStringList& paths : fileCopies) {
        QStringList names;
        for (const QString& path : paths)
            names << QFileInfo(path).fileName();
        // The entry's text is the bare file names joined by commas; the full paths are kept
        // separately by setFileURLs().
        ClipItem item = ClipItem::create(names.join(QStringLiteral(", ")), now);
        item.setFileURLs(paths);
        item.setSourceApp(QStringLiteral("Files"));
        added(store.insert(std::move(item)), age);
        age += 60;
    }
    if (const std::optional<QByteArray> png = demoPhoto())
        added(store.addPicture(*png, QStringLiteral("Photos"), std::nullopt), 7200);
    added(store.add(ClipboardStore::CapturedText{QStringLiteral("maya.chen@example.com"), QStringLiteral("Contacts"),
                                                 std::nullopt, std::nullopt, false, std::nullopt}),
          9000);
    // The store dates what it adds now: the list with the ages set is made the history again
    // (the files the entries name stay).
    QList<ClipItem> list = store.items().toList();
    for (ClipItem& item : list) {
        // Matched by id, not by position, so the order in which the store lists its entries
        // doesn't matter. Entries without a noted age, such as those from seed(), keep their
        // dates.
        if (const auto it = ages.constFind(item.id); it != ages.cend())
            item.date = now.addSecs(-*it);
    }
    store.replaceHistory(list);
}

} // namespace larkspan
