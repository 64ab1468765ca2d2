// The applications captured copies name, as the benchmarks' histories hold them: nearly every copy
// names the application it came from (the clipboard's owner or the window in front) and its id, a
// few applications making most of them; one copy in twenty names none.
#pragma once

#include <QRandomGenerator>
#include <QString>

#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

namespace larkspan::bench {

// The next copy's application (name and id), or none; `rng` is the caller's own generator, apart
// from the one that makes the texts.
inline std::optional<std::pair<QString, QString>> capturedApp(QRandomGenerator& rng)
{
    static const std::pair<QString, QString> apps[] = {
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal")},
        {QStringLiteral("Text Editor"), QStringLiteral("org.gnome.TextEditor")},
        {QStringLiteral("Code"), QStringLiteral("code")},
        {QStringLiteral("Thunderbird"), QStringLiteral("org.mozilla.Thunderbird")},
        {QStringLiteral("LibreOffice Writer"), QStringLiteral("libreoffice-writer")},
        {QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus")},
        {QStringLiteral("Chat"), QStringLiteral("org.example.Chat")},
    };
    if (rng.bounded(20) == 0)
        return std::nullopt;
    return apps[size_t(std::pow(rng.generateDouble(), 2.0) * double(std::size(apps)))];
}

} // namespace larkspan::bench
