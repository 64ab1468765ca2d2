/*
 * Returns the test's language set and counts each query atomically.
 */
#include "fakes/FakeKeyboardLayouts.h"

namespace larkspan {

QSet<QString> FakeKeyboardLayouts::enabledLanguages()
{
    ++queries;
    return languages;
}

} // namespace larkspan
