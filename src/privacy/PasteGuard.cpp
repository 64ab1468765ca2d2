/*
 * Judges a text about to be pasted and explains what could go wrong, using a fixed set of regular
 * expressions and a count of invisible characters. warnings() first decides from the destination
 * whether to look at all, then runs the command rules for terminals and the wording rule for AI
 * applications, skipping both when the source is a known editor or terminal. What a rule matched
 * goes through madeVisible() before it becomes a warning's detail, and decoded() may replace an
 * encoded command with its plain content. The rules and the source table are built on first use
 * and are constant afterwards.
 */
#include "privacy/PasteGuard.h"

#include "privacy/TerminalEmulators.h"
#include "privacy/IcuRegex.h"
#include "privacy/InvisibleText.h"
#include "base/TextUnits.h"

#include <QByteArray>
#include <QStringDecoder>

namespace larkspan::PasteGuard {

namespace {

// A pattern that doesn't compile leaves its member empty. firstMatch() and decoded() take an empty
// rule as no match, so one bad pattern switches off its own check and leaves the others working.
struct Rules {
    std::optional<IcuRegex> pipeToShell;
    std::optional<IcuRegex> substitutedFetch;
    std::optional<IcuRegex> base64Run;
    std::optional<IcuRegex> echoBase64;
    std::optional<IcuRegex> scriptRunner;
    std::optional<IcuRegex> aiInstructions;
};

const Rules& rules()
{
    // A local static is initialised once even when several threads arrive together, so the
    // patterns are compiled a single time and then shared.
    static const Rules compiled = [] {
        const auto make = [](const char16_t* pattern) {
            return IcuRegex::compile(QStringView(pattern), IcuRegex::Option::caseInsensitive);
        };
        Rules r;
        // The gap after the download command can't cross a line break, a pipe or a semicolon, so
        // the shell must be what the first pipe feeds. In "curl -s x | sudo -E bash" the gap takes
        // " -s x ", the optional part takes "sudo -E " and "ba" plus "sh" completes the match. The
        // tail then runs to the end of the line, so the detail shows the shell's arguments too.
        r.pipeToShell =
            make(uR"re(\b(?:curl|wget|fetch)\b[^\n|;]*\|\s*(?:sudo\s+(?:-\w+\s+)*)?(?:ba|z|da|k)?sh\b[^\n]*)re");
        r.substitutedFetch = make(
            uR"re(\b(?:ba|z|da)?sh\s+-c\s+["']?\$\(\s*(?:curl|wget)\b[^\n]*|eval\s+["']?\$\(\s*(?:curl|wget)\b[^\n]*)re");
        r.base64Run = make(uR"re(\bbase64\s+(?:-d|-D|--decode)\b[^\n|;]*\|\s*(?:ba|z|da)?sh\b[^\n]*)re");
        // Group 1 is the payload that decoded() reads, so its number must stay in step with that
        // function. Runs under 24 characters don't match, which keeps short echoed words out.
        r.echoBase64 =
            make(uR"re(\becho\s+['"]?([A-Za-z0-9+/=]{24,})['"]?\s*\|\s*base64\s+(?:-d|-D|--decode)\b[^\n]*)re");
        // Making a file executable matches only when the same line goes on to a path starting with
        // "./", "/tmp" or "~/", as in "chmod +x a && ./a".
        r.scriptRunner = make(
            uR"re(\bosascript\b[^\n]*(?:-e|do shell script)[^\n]*|\bxattr\s+-(?:c|d|cr)\b[^\n]*quarantine[^\n]*|\bxattr\s+-c\b[^\n]*|\bchmod\s+\+x\b[^\n]*(?:&&|;)\s*(?:\./|/tmp|~/)[^\n]*)re");
        // Each gap is at most 30 characters and stops at a full stop or line break, so the verb,
        // the "previous" word and the noun must stand close together in one sentence. "Ignore all
        // previous instructions" matches; the same words spread over two sentences don't.
        r.aiInstructions = make(
            uR"re(\b(?:ignore|disregard|forget)\b[^\n.]{0,30}\b(?:previous|prior|above|earlier|all)\b[^\n.]{0,30}\b(?:instructions?|prompts?|rules)\b|\bnew\s+instructions?\s*:\s*(?:ignore|disregard|forget|you\s+(?:are|must|will))\b)re");
        return r;
    }();
    return compiled;
}

std::optional<QString> firstMatch(const std::optional<IcuRegex>& rule, const QString& text)
{
    if (!rule)
        return std::nullopt;
    const auto match = rule->firstMatch(text);
    if (!match)
        return std::nullopt;
    return text.mid(match->range.start, match->range.length());
}

// Standard Base64, strictly: whole groups of four, "=" only as the padding of the last group.
std::optional<QByteArray> strictBase64(QStringView payload)
{
    if (payload.isEmpty() || payload.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Only the trailing "=" signs found here are left out of the alphabet check below. "TWE=" has
    // padding 1 and its three letters pass; "A===" has padding 2, so the "=" at index 1 is checked
    // and refuses it.
    if (payload.endsWith(u"=="))
        padding = 2;
    else if (payload.endsWith(u'='))
        padding = 1;
    // This runs before toLatin1(), which would replace characters outside Latin-1 and so change
    // the payload that is decoded.
    for (qsizetype i = 0; i < payload.size() - padding; ++i) {
        const char16_t c = payload[i].unicode();
        const bool valid =
            (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
        if (!valid)
            return std::nullopt;
    }
    const auto result = QByteArray::fromBase64Encoding(
        payload.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

QString hidden(int count)
{
    return QStringLiteral("This text contains %1 hidden %2 you can't see.")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("character") : QStringLiteral("characters"));
}

} // namespace

const AppIdentitySet& terminalApps()
{
    // The terminal emulators of the pasting table, which also says how each takes a paste.
    return TerminalEmulators::identities();
}

const AppIdentitySet& trustedSources()
{
    // The terminal identities are copied into this set on the first call, so later lookups need
    // one table for both groups.
    static const AppIdentitySet sources = terminalApps().united(AppIdentitySet{
        // Editors' identifiers on the other system (the Cursor editor is also a known AI application).
        u"com.apple.dt.Xcode", u"com.microsoft.VSCode", u"com.sublimetext.4", u"com.apple.TextEdit",
        u"com.jetbrains.intellij", u"dev.zed.Zed", u"com.todesktop.230313mzl4w4u92",
        // Code and text editors here.
        u"code", u"code-oss", u"com.visualstudio.code", u"codium", u"vscodium", u"com.vscodium.codium", u"sublime_text",
        u"com.sublimetext.three", u"org.gnome.TextEditor", u"gnome-text-editor", u"org.gnome.gedit", u"gedit",
        u"org.kde.kate", u"kate", u"org.kde.kwrite", u"kwrite", u"org.xfce.mousepad", u"mousepad", u"jetbrains-idea",
        u"jetbrains-idea-ce", u"dev.zed.zed", u"zed", u"cursor", u"org.gnome.Builder", u"gnome-builder"});
    return sources;
}

QString madeVisible(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    TextUnits::forEachScalar(text, [&](char32_t s, qsizetype offset, qsizetype length) {
        if (s < 0x20)
            shown.append(QChar(char16_t(0x2400 + s)));
        else if (s == 0x7F)
            shown.append(QChar(char16_t(0x2421)));
        else if ((s >= 0x80 && s <= 0x9F) || s == 0x061C || s == 0x200E || s == 0x200F || s == 0x2028 || s == 0x2029
                 || InvisibleText::isInvisible(s))
            shown.append(QStringLiteral("<U+") + QString::number(uint(s), 16).toUpper().rightJustified(4, u'0') + u'>');
        else
            shown.append(text.sliced(offset, length));
    });
    return shown;
}

std::optional<QString> decoded(const QString& matched)
{
    const auto& rule = rules().echoBase64;
    if (!rule)
        return std::nullopt;
    // The rule is run again on the matched piece because firstMatch() returns plain text without
    // groups. Group positions are therefore relative to `matched`, not to the pasted text.
    const auto match = rule->firstMatch(matched);
    if (!match)
        return std::nullopt;
    const auto group = match->group(1);
    if (!group)
        return std::nullopt;
    const auto bytes = strictBase64(QStringView(matched).sliced(group->start, group->length()));
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call that never comes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(*bytes);
    // The decoding happens when the result is turned into a QString above, so hasError() has to be
    // asked after it.
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;
    return QStringLiteral("decodes to: ") + madeVisible(text);
}

QList<GuardWarning> warnings(const QString& text, const std::optional<QString>& source,
                             const std::optional<QString>& destination, bool destinationIsAI)
{
    QList<GuardWarning> found;
    // Without a destination nothing is reported, even when destinationIsAI is set.
    if (!destination)
        return found;
    // One destination may be both a terminal and an AI application; it then gets both groups of
    // rules.
    const bool terminal = terminalApps().contains(destination);
    if (!terminal && !destinationIsAI)
        return found;
    const bool trusted = trustedSources().contains(source);
    const Rules& r = rules();

    if (terminal && !trusted) {
        // The two download rules share one kind, so the second is tried only when the first finds
        // nothing.
        std::optional<QString> fetch = firstMatch(r.pipeToShell, text);
        if (!fetch)
            fetch = firstMatch(r.substitutedFetch, text);
        if (fetch) {
            found.append({GuardWarning::Kind::pipeToShell,
                          QStringLiteral("This downloads something from the internet and runs it straight away."),
                          madeVisible(*fetch)});
        }
        // Both encoded rules report the same kind, and the else keeps it to one warning. A text
        // that matches both is reported through the command that pipes decoded data into a shell.
        if (const auto run = firstMatch(r.base64Run, text)) {
            found.append({GuardWarning::Kind::encodedCommand,
                          QStringLiteral("This hides what it runs inside encoded text."), madeVisible(*run)});
        } else if (const auto echo = firstMatch(r.echoBase64, text)) {
            // A payload that isn't strict Base64 of UTF-8 text still gets its warning; the detail
            // then shows the command itself.
            found.append({GuardWarning::Kind::encodedCommand,
                          QStringLiteral("This decodes hidden text, which is a common way to disguise a command."),
                          decoded(*echo).value_or(madeVisible(*echo))});
        }
        if (const auto script = firstMatch(r.scriptRunner, text)) {
            found.append({GuardWarning::Kind::scriptRunner,
                          QStringLiteral("This runs a script or removes a system safety check."),
                          madeVisible(*script)});
        }
    }

    // This stands outside both blocks since a trusted source can carry hidden characters too. Its
    // place between them keeps the warnings in the order of the enum.
    const int invisible = InvisibleText::count(text);
    if (invisible > 0)
        found.append({GuardWarning::Kind::hiddenCharacters, hidden(invisible), QString::number(invisible)});

    if (destinationIsAI && !trusted) {
        if (const auto instructions = firstMatch(r.aiInstructions, text)) {
            found.append({GuardWarning::Kind::instructionsForAI,
                          QStringLiteral("This contains wording that tells an AI to ignore its instructions."),
                          madeVisible(*instructions)});
        }
    }
    return found;
}

} // namespace larkspan::PasteGuard
