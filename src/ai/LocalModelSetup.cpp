/*
 * Resolves the server address and the model name separately, so one can come from the environment
 * while the other comes from the stored settings.
 */
#include "ai/LocalModelSetup.h"

#include "settings/DefaultsStore.h"

namespace larkspan::LocalModelSetup {

namespace {

QString pick(const QProcessEnvironment& environment, const char* variable, const DefaultsStore& settings,
             const char* key)
{
    const QString fromEnvironment = environment.value(QString::fromLatin1(variable)).trimmed();
    // A variable holding only blanks counts as not set, since it was trimmed first.
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const std::optional<QVariant> stored = settings.stored(QString::fromLatin1(key));
    // A stored value of another type is ignored, not converted.
    if (!stored || stored->typeId() != QMetaType::QString)
        return {};
    return stored->toString().trimmed();
}

} // namespace

Choice resolve(const QProcessEnvironment& environment, const DefaultsStore& settings)
{
    return Choice{pick(environment, addressVariable, settings, addressKey),
                  pick(environment, modelVariable, settings, modelKey)};
}

} // namespace larkspan::LocalModelSetup
