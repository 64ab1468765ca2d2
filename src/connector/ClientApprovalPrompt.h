#pragma once

#include "settings/APIGrant.h"
#include "platform/Prompter.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace larkspan {

// The two questions the connector asks the user about an AI tool: letting it in (registration) and
// letting it read once (for a grant that asks every time). Only names, counts and phrases are shown,
// never entry text.
namespace ClientApprovalPrompt {

constexpr double kOneHour = 3600;
constexpr double kThirtyDays = 2592000;

// The registration question: buttons "Don't Allow", "Allow for 1 Hour", "Allow for 30 Days"; then
// the pick list of what the tool can see and the check box "Ask me every time it reads".
Prompter::Alert approvalAlert(const QString& name, const std::optional<QString>& program);
Prompter::Choice approvalChoice(const QStringList& collections);
// The scopes behind the pick list's items, in the list's order.
QList<APIScope> scopeChoices(const QStringList& collections);
// The approval an answer stands for; none unless one of the two "Allow" buttons closed it.
std::optional<APIApproval> approval(const Prompter::Chosen& chosen, const QStringList& collections);

// The per-read question: buttons "Don't Allow", "Allow Once".
Prompter::Alert readAlert(const QString& tool, const QString& what, int count);
bool readAllowed(int button);

// Asks through `prompter`; the answer arrives on the main thread. Any ending but an "Allow" button
// (Escape, the window's close button, the returned Close) answers "no".
Prompter::Close ask(Prompter& prompter, const QString& name, const std::optional<QString>& program,
                    const QStringList& collections, std::function<void(std::optional<APIApproval>)> done);
Prompter::Close askRead(Prompter& prompter, const QString& tool, const QString& what, int count,
                        std::function<void(bool)> done);

} // namespace ClientApprovalPrompt

} // namespace larkspan
