#include "connector/ClientApprovalPrompt.h"


#include <algorithm>

namespace larkspan::ClientApprovalPrompt {

namespace {

QStringList sortedNames(QStringList names)
{
    // Plain, case-sensitive text order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

} // namespace

QList<APIScope> scopeChoices(const QStringList& collections)
{
    QList<APIScope> scopes{APIScope::everything(), APIScope::pinned()};
    for (const QString& name : sortedNames(collections))
        scopes.append(APIScope::collection(name));
    return scopes;
}

Prompter::Question approvalQuestion(const QString& name, const std::optional<QString>& program,
                                    const QStringList& collections)
{
    Prompter::Question q;
    q.style = Prompter::Style::warning;
    q.message = QStringLiteral("Allow “") + name + QStringLiteral("” to read your clipboard history?");
    q.informative = QStringLiteral(
                        "It will be able to search and read your copied text, and suggest entries and snippets "
                        "that are saved only when you approve them in Larkspan. It never sees hidden secrets, "
                        "pictures or files.\n\nOnly allow tools you set up yourself. You can change or remove it "
                        "any time in Larkspan's Settings.\n");
    if (program)
        q.informative += QStringLiteral("\nAsked from: ") + *program;
    q.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow for 1 Hour"), QStringLiteral("Allow for 30 Days")};
    q.defaultButton = 0;
    q.choiceLabel = QStringLiteral("What it can see:");
    q.choices = {QStringLiteral("All text history"), QStringLiteral("Pinned entries and collections")};
    for (const QString& collection : sortedNames(collections))
        q.choices.append(QStringLiteral("Collection: ") + collection);
    q.selectedChoice = 0;
    q.checkBox = QStringLiteral("Ask me every time it reads");
    return q;
}

std::optional<APIApproval> approval(const Prompter::Answer& answer, const QStringList& collections)
{
    double lifetime = 0;
    if (answer.button == 2)
        lifetime = kThirtyDays;
    else if (answer.button == 1)
        lifetime = kOneHour;
    else
        return std::nullopt;
    const QList<APIScope> scopes = scopeChoices(collections);
    const int index = std::clamp(answer.choice, 0, int(scopes.size()) - 1);
    return APIApproval{lifetime, scopes[index], answer.checked};
}

Prompter::Question readQuestion(const QString& tool, const QString& what, int count)
{
    Prompter::Question q;
    q.style = Prompter::Style::informational;
    const QString note = QStringLiteral("Nothing is shown here, and nothing leaves your computer except through that app.");
    if (count > 0) {
        q.message = QStringLiteral("Let “") + tool + QStringLiteral("” read ") + QString::number(count)
            + (count == 1 ? QStringLiteral(" entry?") : QStringLiteral(" entries?"));
        q.informative = QStringLiteral("It asked for ") + what + QStringLiteral(". ") + note;
    } else {
        q.message = QStringLiteral("Let “") + tool + QStringLiteral("” read ") + what + QStringLiteral("?");
        q.informative = note;
    }
    q.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow Once")};
    q.defaultButton = 0;
    return q;
}

bool readAllowed(const Prompter::Answer& answer) { return answer.button == 1; }

void ask(Prompter& prompter, QObject* context, const QString& name, const std::optional<QString>& program,
         const QStringList& collections, std::function<void(std::optional<APIApproval>)> done)
{
    prompter.ask(approvalQuestion(name, program, collections), context,
                 [collections, done = std::move(done)](const Prompter::Answer& answer) {
                     done(approval(answer, collections));
                 });
}

void askRead(Prompter& prompter, QObject* context, const QString& tool, const QString& what, int count,
             std::function<void(bool)> done)
{
    prompter.ask(readQuestion(tool, what, count), context,
                 [done = std::move(done)](const Prompter::Answer& answer) { done(readAllowed(answer)); });
}

} // namespace larkspan::ClientApprovalPrompt
