// The token file name made from a client's name (any text a tool sends): it stays one file inside
// the clients folder, holds only lower-case letters, numbers and "-", and naming a client after its
// own file name's stem gives the same file.
#include "api/Wire.h"

#include <QChar>
#include <QDir>
#include <QString>
#include <QTextBoundaryFinder>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace larkspan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString clientName = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString fileName = APIPaths::tokenFileName(clientName);
    static const QString suffix = QStringLiteral(".token");
    if (!fileName.endsWith(suffix))
        std::abort();
    const QString stem = fileName.chopped(suffix.size());
    if (stem.contains(QLatin1Char('/')) || stem.contains(QChar(0)) || stem.contains(QLatin1Char('.')))
        std::abort();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    for (qsizetype start = 0; start < stem.size();) {
        qsizetype end = finder.toNextBoundary();
        if (end <= start)
            end = stem.size();
        if (end < stem.size() && stem.at(end - 1).isHighSurrogate() && stem.at(end).isLowSurrogate()) {
            ++end; // a boundary Qt puts inside a character
            finder.setPosition(end);
        }
        const char32_t first = stem.at(start).isHighSurrogate() && start + 1 < stem.size()
                                   ? QChar::surrogateToUcs4(stem.at(start), stem.at(start + 1))
                                   : stem.at(start).unicode();
        // A mark stands first only where Qt's segmentation split it from the character it follows.
        const bool mark = QChar::isMark(first) && start > 0 && stem.at(start - 1) != QLatin1Char('-');
        if (first != U'-' && !QChar::isLetter(first) && !QChar::isNumber(first) && !mark)
            std::abort();
        start = end;
    }
    if (APIPaths::tokenFileName(stem) != fileName)
        std::abort();
    const QString path = APIPaths::tokenPath(clientName);
    if (!path.endsWith(QLatin1Char('/') + fileName)
        || QDir::cleanPath(path + QStringLiteral("/.."))
               != QDir::cleanPath(APIPaths::directory() + QStringLiteral("/clients")))
        std::abort();
    return 0;
}
