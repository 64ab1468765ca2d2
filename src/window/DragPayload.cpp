/*
 * Builds the data a dragged entry offers to the drop target, in the formats that suit its kind;
 * the caller owns the returned object.
 */
#include "window/DragPayload.h"

#include "platform/Pasteboard.h"

#include <QMimeData>
#include <QUrl>

namespace larkspan::DragPayload {

QMimeData* mimeData(const ClipItem& item, const std::optional<QString>& combined, const std::optional<QByteArray>& png)
{
    auto* data = new QMimeData;
    // A combined text replaces the entry's own content, whatever its kind.
    if (combined) {
        data->setText(*combined);
        return data;
    }
    switch (item.kind()) {
    case ClipKind::image:
        // Without PNG data an image gives an empty payload.
        if (png && !png->isEmpty())
            data->setData(QStringLiteral("image/png"), *png);
        break;
    case ClipKind::file: {
        QList<QUrl> urls;
        for (const QString& path : item.fileURLs().value_or(QStringList()))
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        // Paths also go as text, one per line, for targets that take no files.
        data->setText(item.fileURLs().value_or(QStringList()).join(u'\n'));
        break;
    }
    case ClipKind::link: {
        data->setText(item.text);
        // Strict parsing keeps malformed links as text only.
        const QUrl url(item.text.toString().trimmed(), QUrl::StrictMode);
        if (url.isValid())
            data->setUrls({url});
        break;
    }
    case ClipKind::secret:
        data->setText(item.text);
        for (const auto& [type, bytes] : Pasteboard::concealedMarkers())
            data->setData(type, bytes);
        break;
    case ClipKind::email:
    case ClipKind::code:
    case ClipKind::text: data->setText(item.text); break;
    }
    return data;
}

} // namespace larkspan::DragPayload
