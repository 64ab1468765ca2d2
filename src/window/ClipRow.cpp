/*
 * Turns an entry and the window's values for it into the finished strings, colours and flags one
 * row draws. ClipRowData::make does this once, using the ClipRowText helpers for the parts that
 * depend on the kind, the note or a colour in the text. Only the wording of times is left open:
 * make stores the dates and the formatter functions, and subtitle combines them with the tags for
 * whatever time it is given. Secrets take a separate path in both steps, with a masked title, no
 * swatch and no tags.
 */
#include "window/ClipRow.h"

#include "base/TextUnits.h"
#include "tools/ClipColor.h"
#include "window/EntryMask.h"

namespace larkspan {

namespace ClipRowText {

QString symbol(ClipKind kind)
{
    switch (kind) {
    case ClipKind::link: return QStringLiteral("link");
    case ClipKind::email: return QStringLiteral("envelope.fill");
    case ClipKind::code: return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ClipKind::text: return QStringLiteral("text.alignleft");
    case ClipKind::image: return QStringLiteral("photo");
    case ClipKind::file: return QStringLiteral("doc.fill");
    case ClipKind::secret: return QStringLiteral("lock.fill");
    }
    // Reached only by a value outside the kinds above, which is then drawn as plain text. With no
    // default label in the switch, a compiler that warns about unhandled enumerators can point out
    // a newly added kind.
    return QStringLiteral("text.alignleft");
}

QColor color(ClipKind kind)
{
    // The desktop's named colours have no palette role: these are the usual system blue, green…
    switch (kind) {
    case ClipKind::link: return QColor(0x1c, 0x71, 0xd8);
    case ClipKind::email: return QColor(0x2e, 0xa0, 0x43);
    case ClipKind::code: return QColor(0xe6, 0x61, 0x00);
    case ClipKind::text: return QColor(0x7f, 0x7f, 0x86);
    case ClipKind::image: return QColor(0xe0, 0x3e, 0x8c);
    case ClipKind::file: return QColor(0x0f, 0xa3, 0xb1);
    case ClipKind::secret: return QColor(0xc0, 0x1c, 0x28);
    }
    return {};
}

// The limit applies to the note alone; the quotation marks are added after the cut.
QString noteTag(const QString& note)
{
    return QStringLiteral("\u201C") + TextUnits::truncated(note, 28) + QStringLiteral("\u201D");
}

std::optional<QColor> swatch(const ClipItem& item)
{
    // Tested before the text is read, since a swatch would show what a masked title hides.
    if (item.sensitiveReason())
        return std::nullopt;
    // Every colour notation is a short ASCII text; a long text is never one, and is not scanned.
    if (item.text.visit([](auto text) { return text.trimmed().size(); }) > 80)
        return std::nullopt;
    // The length test counted the trimmed text, but the parser gets the text as stored, with any
    // spaces around it.
    const std::optional<ClipColor> colour = ClipColor::parse(item.text.toString());
    if (!colour)
        return std::nullopt;
    return QColor(colour->red, colour->green, colour->blue);
}

} // namespace ClipRowText

ClipRowData ClipRowData::make(const RowInputs& in, RelativeFormatter relative, RelativeFormatter copied)
{
    const ClipItem& item = in.item;
    const ClipKind kind = item.kind();
    ClipRowData row;
    row.id = item.id;
    row.kind = toString(kind);
    row.isSecret = kind == ClipKind::secret;
    // boundedPrefix reads no further than 64 units past its limit: a long text is not copied whole.
    row.title = row.isSecret ? EntryMask::mask(item.text.toString())
                             : EntryMask::boundedPrefix(item.text.left(kTitleLimit + 64), kTitleLimit);
    row.monospaced = kind == ClipKind::code;
    row.symbol = ClipRowText::symbol(kind);
    row.kindColor = ClipRowText::color(kind);
    row.showsThumbnail = kind == ClipKind::image && in.hasThumbnail;
    // A row has a thumbnail or a swatch, not both. A picture entry without a thumbnail still has
    // its text tried as a colour.
    if (!row.showsThumbnail) {
        if (std::optional<QColor> colour = ClipRowText::swatch(item))
            row.swatch = *colour;
    }

    // Words found in the picture win over its labels, because the row has a single picture line.
    if (in.pictureMatch) {
        row.pictureLine = QStringLiteral("\u201C") + *in.pictureMatch + QStringLiteral("\u201D");
        row.pictureSymbol = QStringLiteral("text.viewfinder");
        row.pictureSpoken = QObject::tr("Text in the picture: ") + *in.pictureMatch;
    } else if (in.pictureLabels) {
        row.pictureLine = QObject::tr("Shows ") + *in.pictureLabels;
        row.pictureSymbol = QStringLiteral("photo");
        row.pictureSpoken = QObject::tr("The picture shows ") + *in.pictureLabels;
    }

    row.pinned = item.pinned;
    row.pinSymbol = item.pinned ? QStringLiteral("pin.slash.fill") : QStringLiteral("pin");
    row.pinTooltip = item.pinned ? QObject::tr("Unpin") : QObject::tr("Pin to top");
    // Number 3 gives the badge "Ctrl+3". Without a number the badge stays empty and the spoken
    // hint leaves the shortcut out.
    if (in.number) {
        row.badge = QStringLiteral("Ctrl+%1").arg(*in.number);
        row.badgeTooltip = QObject::tr("Ctrl+%1 pastes this entry while this window is open. To paste by number in any "
                                       "app, turn on Quick paste in Settings.")
                               .arg(*in.number);
        row.accessibleHint = QObject::tr("Press to paste. Shortcut Control %1.").arg(*in.number);
    } else {
        row.accessibleHint = QObject::tr("Press to paste.");
    }
    // Goes by the actions alone: the menu stays when there is a reason they cannot run.
    row.hasAIMenu = !in.actions.isEmpty();
    row.accessibleLabel = in.accessibleLabel;
    row.accessibleActions = {QObject::tr("Preview"), item.pinned ? QObject::tr("Unpin") : QObject::tr("Pin"),
                             item.note() ? QObject::tr("Edit note") : QObject::tr("Add note"), QObject::tr("Delete")};

    row.secretReason = item.sensitiveReason();
    row.date = item.date;
    row.expiresAt = item.expiresAt();
    // A note, application or collection name could give away what a secret is, so its tags stay
    // empty.
    if (!row.isSecret) {
        if (in.isRelated)
            row.tags << QObject::tr("Related");
        if (item.fromOtherDevice)
            row.tags << QObject::tr("From another device");
        if (item.note())
            row.tags << ClipRowText::noteTag(*item.note());
        if (item.richFile())
            row.tags << QObject::tr("Formatted");
        if (item.sourceApp())
            row.tags << *item.sourceApp();
        if (item.collection())
            row.tags << QStringLiteral("#") + *item.collection();
    }
    // After this fallback copied is null only when relative is null too.
    row.copied = copied ? copied : relative;
    row.relative = relative;
    return row;
}

// If the copy date is worded "A" and the deletion time "B", an entry tagged Formatted and #work
// reads "A · deletes B · Formatted · #work". Taking the time as an argument lets the line be
// worded again without rebuilding the row.
QString ClipRowData::subtitle(const QDateTime& now) const
{
    auto rel = [&](const QDateTime& d) { return relative ? relative(d, now) : QString(); };
    const QString deletes = QObject::tr(" · deletes ");
    // For a secret the reason stands in place of the copy date and the tags; only a deletion time
    // is added to it.
    if (secretReason) {
        if (!expiresAt)
            return *secretReason;
        return *secretReason + deletes + rel(*expiresAt);
    }
    QString base = copied ? copied(date, now) : rel(date);
    if (expiresAt)
        base += deletes + rel(*expiresAt);
    if (tags.isEmpty())
        return base;
    return base + QStringLiteral(" · ") + tags.join(QStringLiteral(" · "));
}

} // namespace larkspan
