/*
 * Builds text and file-path helpers on the virtual data() and writeItems(). Reads decode the bytes
 * of one type, asking the platform afresh each time. Writes pack everything into a single item,
 * which replaces the whole content.
 */
#include "platform/Pasteboard.h"

#include <QUrl>

namespace larkspan {

std::optional<QString> Pasteboard::string() const
{
    // Tests presence, not length: offered but empty text gives an empty string, not the fallback.
    if (auto bytes = data(PasteboardType::plainText))
        return QString::fromUtf8(*bytes);
    if (auto bytes = data(QStringLiteral("text/plain")))
        return QString::fromUtf8(*bytes);
    return std::nullopt;
}

void Pasteboard::setString(const QString& text)
{
    writeItems({Item{{PasteboardType::plainText, text.toUtf8()}}});
}

const Pasteboard::Item& Pasteboard::concealedMarkers()
{
    // The hint's value as password managers give it; the concealed marker's data means nothing.
    static const Item markers{{PasteboardType::passwordManagerHint, QByteArrayLiteral("secret")},
                              {PasteboardType::concealed, QByteArray()},
                              {PasteboardType::concealedName, QByteArray()}};
    return markers;
}

Pasteboard::Item Pasteboard::textItem(const QString& text, bool secret)
{
    Item item{{PasteboardType::plainText, text.toUtf8()}};
    if (secret)
        item += concealedMarkers();
    return item;
}

QStringList Pasteboard::filePaths() const
{
    const auto bytes = data(PasteboardType::fileURLs);
    return bytes ? localFilePaths(*bytes) : QStringList();
}

QStringList Pasteboard::localFilePaths(const QByteArray& uriList)
{
    QStringList paths;
    for (const QByteArray& line : uriList.split('\n')) {
        // Splitting at \n leaves the \r of a CRLF ending, which trimming drops.
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed);
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

void Pasteboard::writeFilePaths(const QStringList& paths)
{
    // Without this return, an empty list would still replace the content with an empty URI list.
    if (paths.isEmpty())
        return;
    QByteArray list;
    for (const QString& path : paths)
        list.append(QUrl::fromLocalFile(path).toEncoded()).append("\r\n");
    writeItems({Item{{PasteboardType::fileURLs, list}}});
}

} // namespace larkspan
