/*
 * Keeps one waiting request, filled by ask and emptied by take, with requestChanged sent after
 * each change. offer decides which kinds can be shown, and job turns a taken request into the
 * action to run and a temporary entry made from its text. The titles for explanations rest on the
 * language guess from TextLanguage.
 */
#include "ai/SecondLook.h"

#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "ai/TextLanguage.h"

namespace larkspan {

void SecondLook::ask(const QString& text, Kind kind)
{
    m_request = Request{QUuid::createUuid(), text, kind};
    Q_EMIT requestChanged();
}

std::optional<SecondLook::Request> SecondLook::take()
{
    // The request is cleared before the signal goes out, so a handler that calls take again gets
    // nothing and sends no further signal.
    std::optional<Request> taken = std::exchange(m_request, std::nullopt);
    if (taken)
        Q_EMIT requestChanged();
    return taken;
}

QString SecondLook::headline(const QString& text)
{
    qsizetype lines = 0;
    bool inLine = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool isBreak =
            u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
        // A line counts at its first character that is not a break, so empty lines and the two
        // halves of CR LF add nothing: "a", CR LF, CR LF, "b" gives 2.
        if (isBreak) {
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    }
    if (lines < 2)
        return QStringLiteral("Copied text from the screen");
    return QStringLiteral("Copied %1 lines from the screen").arg(lines);
}

QString SecondLook::explainTitle(const QString& text)
{
    const std::optional<TextLanguage::Guess> guess = TextLanguage::dominant(text);
    // An unreliable guess arrives with confidence 0 and so fails this test.
    if (guess && guess->confidence >= languageConfidence && guess->code != QLatin1String("en")
        && !TextLanguage::isUndetermined(guess->code)) {
        const QString name = TextLanguage::englishName(guess->code);
        // A code without an English name falls through to the plain title.
        if (!name.isEmpty())
            return QStringLiteral("Explanation · from ") + name;
    }
    return QStringLiteral("Explanation");
}

QList<SecondLook::Kind> SecondLook::offer(AIService& ai, const AppSettings& settings)
{
    if (!ai.isAvailable())
        return {};
    QList<Kind> kinds;
    if (AIActions::isEnabled(settings, AIAction::explain))
        kinds << Kind::explain;
    kinds << Kind::translate;
    return kinds;
}

QString SecondLook::title(Kind kind)
{
    return kind == Kind::explain ? QStringLiteral("Explain") : QStringLiteral("Translate");
}

AIActionItem SecondLook::translateAction(const QLocale& locale)
{
    return AIActionItem{QStringLiteral("Translate"), QStringLiteral("Translation"),
                        QStringLiteral("Translate the text below into ") + TextLanguage::userLanguageName(locale)
                            + QStringLiteral(". Reply with the translation only."),
                        false};
}

std::pair<AIActionItem, ClipItem> SecondLook::job(const Request& request, const QDateTime& now, const QLocale& locale)
{
    const ClipItem entry = ClipItem::create(request.text, now);
    if (request.kind == Kind::translate)
        return {translateAction(locale), entry};
    return {AIActionItem{QStringLiteral("Explain"), explainTitle(request.text), instructions(AIAction::explain), false},
            entry};
}

} // namespace larkspan
