#include "privacy/TerminalEmulators.h"

#include <QHash>

namespace larkspan::TerminalEmulators {

const QList<Family>& families()
{
    using enum PasteKey;
    // Tried by hand where Debian ships the terminal (a program reading the terminal's input raw,
    // each key sent with XTest): XTerm and UXTerm (debian-xterm, debian-uxterm) send Ctrl+Shift+V
    // to the program as ^V and paste PRIMARY with Shift+Insert and Ctrl+Shift+Insert, with no
    // key for the clipboard; rxvt-unicode sends ^V too and pastes PRIMARY with Shift+Insert; its
    // clipboard key, Ctrl+Alt+V, is the application's own hot key by default, grabbed on the root
    // window, so a press of it would open the window instead. LXTerminal (the VTE widget of GNOME
    // Terminal, Xfce Terminal, Tilix, Terminator, MATE Terminal and Console) and st paste the
    // clipboard with Ctrl+Shift+V. The others bind Ctrl+Shift+V to their paste by default.
    static const QList<Family> table{
        {QStringLiteral("XTerm"),
         {QStringLiteral("xterm"), QStringLiteral("debian-xterm"), QStringLiteral("uxterm"),
          QStringLiteral("debian-uxterm")},
         shiftInsertPrimary},
        {QStringLiteral("rxvt-unicode"), {QStringLiteral("urxvt"), QStringLiteral("rxvt-unicode")}, shiftInsertPrimary},
        {QStringLiteral("rxvt"), {QStringLiteral("rxvt")}, shiftInsertPrimary},
        {QStringLiteral("GNOME Terminal"),
         {QStringLiteral("org.gnome.Terminal"), QStringLiteral("gnome-terminal"),
          QStringLiteral("gnome-terminal-server")},
         ctrlShiftV},
        {QStringLiteral("Console"), {QStringLiteral("org.gnome.Console"), QStringLiteral("kgx")}, ctrlShiftV},
        {QStringLiteral("Ptyxis"), {QStringLiteral("org.gnome.Ptyxis"), QStringLiteral("ptyxis")}, ctrlShiftV},
        {QStringLiteral("Konsole"), {QStringLiteral("org.kde.konsole"), QStringLiteral("konsole")}, ctrlShiftV},
        {QStringLiteral("Yakuake"), {QStringLiteral("org.kde.yakuake"), QStringLiteral("yakuake")}, ctrlShiftV},
        {QStringLiteral("Tilix"), {QStringLiteral("com.gexperts.Tilix"), QStringLiteral("tilix")}, ctrlShiftV},
        {QStringLiteral("Xfce Terminal"), {QStringLiteral("xfce4-terminal")}, ctrlShiftV},
        {QStringLiteral("Terminator"), {QStringLiteral("terminator")}, ctrlShiftV},
        {QStringLiteral("LXTerminal"), {QStringLiteral("lxterminal")}, ctrlShiftV},
        {QStringLiteral("MATE Terminal"), {QStringLiteral("mate-terminal")}, ctrlShiftV},
        {QStringLiteral("QTerminal"), {QStringLiteral("qterminal")}, ctrlShiftV},
        {QStringLiteral("st"), {QStringLiteral("st-256color")}, ctrlShiftV},
        {QStringLiteral("foot"), {QStringLiteral("foot"), QStringLiteral("org.codeberg.dnkl.foot")}, ctrlShiftV},
        {QStringLiteral("Alacritty"),
         {QStringLiteral("org.alacritty"), QStringLiteral("Alacritty"), QStringLiteral("org.alacritty.Alacritty"),
          QStringLiteral("alacritty")},
         ctrlShiftV},
        {QStringLiteral("kitty"), {QStringLiteral("net.kovidgoyal.kitty"), QStringLiteral("kitty")}, ctrlShiftV},
        {QStringLiteral("WezTerm"),
         {QStringLiteral("com.github.wez.wezterm"), QStringLiteral("org.wezfurlong.wezterm"),
          QStringLiteral("wezterm")},
         ctrlShiftV},
        {QStringLiteral("Ghostty"), {QStringLiteral("com.mitchellh.ghostty"), QStringLiteral("ghostty")}, ctrlShiftV},
        {QStringLiteral("Warp"),
         {QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("dev.warp.Warp"), QStringLiteral("dev.warp.warp")},
         ctrlShiftV},
        {QStringLiteral("Hyper"), {QStringLiteral("co.zeit.hyper"), QStringLiteral("hyper")}, ctrlShiftV},
        {QStringLiteral("Tabby"), {QStringLiteral("tabby")}, ctrlShiftV},
        {QStringLiteral("Black Box"),
         {QStringLiteral("com.raggesilver.BlackBox"), QStringLiteral("blackbox")},
         ctrlShiftV},
        // Terminals of the other system only, known by their identifiers there.
        {QStringLiteral("Terminal"), {QStringLiteral("com.apple.Terminal")}, ctrlShiftV},
        {QStringLiteral("iTerm2"), {QStringLiteral("com.googlecode.iterm2")}, ctrlShiftV},
    };
    return table;
}

const AppIdentitySet& identities()
{
    static const AppIdentitySet all = [] {
        QStringList names;
        for (const Family& family : families())
            names += family.identities;
        return AppIdentitySet(names);
    }();
    return all;
}

std::optional<PasteKey> pasteKeyOf(const std::optional<QString>& destination)
{
    static const QHash<QString, PasteKey> keys = [] {
        QHash<QString, PasteKey> byIdentity;
        for (const Family& family : families()) {
            for (const QString& identity : family.identities)
                byIdentity.insert(AppIdentity::normalized(identity), family.key);
        }
        return byIdentity;
    }();
    if (!destination)
        return std::nullopt;
    const auto it = keys.constFind(AppIdentity::normalized(*destination));
    if (it == keys.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<KeyPress> clipboardKey(const std::optional<QString>& destination)
{
    const std::optional<PasteKey> key = pasteKeyOf(destination);
    if (!key)
        return KeyPress{KeySender::Key::V, KeySender::Control};
    if (*key == PasteKey::ctrlShiftV)
        return KeyPress{KeySender::Key::V, KeySender::Control | KeySender::Shift};
    return std::nullopt;
}

} // namespace larkspan::TerminalEmulators
