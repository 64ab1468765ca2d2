/*
 * Builds the questions shown when a tool wants access to the clipboard history, and turns the
 * pressed button and chosen row back into a decision. Two questions exist: a first approval with a
 * scope and a duration, and a separate yes or no for a single read. Buttons and rows come back as
 * plain positions, so the lists that are displayed and the code that interprets them must keep the
 * same order.
 */
#include "connector/ClientApprovalPrompt.h"

#include <algorithm>

namespace larkspan::ClientApprovalPrompt {

namespace {

// Upper-case letters sort before lower-case ones, so "Zoo" comes before "apple". Both the
// displayed rows and the scopes use this order, which keeps their positions equal.
QStringList sortedNames(QStringList names)
{
    // Plain, case-sensitive text order.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return names;
}

} // namespace

// Position i here is the scope for row i of approvalChoice: 0 is everything, 1 is pinned, and the
// sorted collections start at 2. A row added to one list must be added to the other, or a user
// would grant a different scope from the one selected.
QList<APIScope> scopeChoices(const QStringList& collections)
{
    QList<APIScope> scopes{APIScope::everything(), APIScope::pinned()};
    for (const QString& name : sortedNames(collections))
        scopes.append(APIScope::collection(name));
    return scopes;
}

Prompter::Alert approvalAlert(const QString& name, const std::optional<QString>& program)
{
    Prompter::Alert a;
    a.style = Prompter::Alert::Style::warning;
    a.message = QStringLiteral("Allow “") + name + QStringLiteral("” to read your clipboard history?");
    a.informativeText =
        QStringLiteral("It will be able to search and read your copied text, and suggest entries and snippets "
                       "that are saved only when you approve them in Larkspan. It never sees hidden secrets, "
                       "pictures or files.\n\nOnly allow tools you set up yourself. You can change or remove it "
                       "any time in Larkspan's Settings.\n");
    if (program)
        a.informativeText += QStringLiteral("\nAsked from: ") + *program;
    // approval reads these by position: 0 refuses, 1 grants an hour, 2 grants thirty days.
    a.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow for 1 Hour"),
                 QStringLiteral("Allow for 30 Days")};
    return a;
}

Prompter::Choice approvalChoice(const QStringList& collections)
{
    Prompter::Choice c;
    c.label = QStringLiteral("What it can see:");
    c.items = {QStringLiteral("All text history"), QStringLiteral("Pinned entries and collections")};
    for (const QString& collection : sortedNames(collections))
        c.items.append(QStringLiteral("Collection: ") + collection);
    c.selected = 0;
    c.checkBox = QStringLiteral("Ask me every time it reads");
    return c;
}

// Gives none for every button other than 1 and 2. The collections must be the same ones the
// question was built from, since the row is looked up in a list rebuilt from them.
std::optional<APIApproval> approval(const Prompter::Chosen& answer, const QStringList& collections)
{
    double lifetime = 0;
    if (answer.button == 2)
        lifetime = kThirtyDays;
    else if (answer.button == 1)
        lifetime = kOneHour;
    else
        return std::nullopt;
    const QList<APIScope> scopes = scopeChoices(collections);
    // Keeps the position inside the list: with no collections there are two scopes, so a row of 5
    // becomes 1 and a row of -1 becomes 0.
    const int index = std::clamp(answer.item, 0, int(scopes.size()) - 1);
    return APIApproval{lifetime, scopes[index], answer.checked};
}

Prompter::Alert readAlert(const QString& tool, const QString& what, int count)
{
    Prompter::Alert a;
    a.style = Prompter::Alert::Style::informational;
    const QString note =
        QStringLiteral("Nothing is shown here, and nothing leaves your computer except through that app.");
    // With a known count the title gives the number, as in "read 3 entries?", and the description
    // moves to the text below. With 0 or less, the description itself goes into the title.
    if (count > 0) {
        a.message = QStringLiteral("Let “") + tool + QStringLiteral("” read ") + QString::number(count)
                    + (count == 1 ? QStringLiteral(" entry?") : QStringLiteral(" entries?"));
        a.informativeText = QStringLiteral("It asked for ") + what + QStringLiteral(". ") + note;
    } else {
        a.message = QStringLiteral("Let “") + tool + QStringLiteral("” read ") + what + QStringLiteral("?");
        a.informativeText = note;
    }
    a.buttons = {QStringLiteral("Don't Allow"), QStringLiteral("Allow Once")};
    return a;
}

// Position 1 is "Allow Once" in readAlert; any other value refuses.
bool readAllowed(int button)
{
    return button == 1;
}

Prompter::Close ask(Prompter& prompter, const QString& name, const std::optional<QString>& program,
                    const QStringList& collections, std::function<void(std::optional<APIApproval>)> done)
{
    // The callback keeps its own copy of the collections, so the answer is matched against the
    // names shown even if the caller's list has changed or gone by then.
    return prompter.askWithChoiceClosable(
        approvalAlert(name, program), approvalChoice(collections),
        [collections, done = std::move(done)](const Prompter::Chosen& chosen) { done(approval(chosen, collections)); });
}

Prompter::Close askRead(Prompter& prompter, const QString& tool, const QString& what, int count,
                        std::function<void(bool)> done)
{
    return prompter.askClosable(readAlert(tool, what, count),
                                [done = std::move(done)](int button) { done(readAllowed(button)); });
}

} // namespace larkspan::ClientApprovalPrompt
