/*
 * Checks where the address and the name of the local model are read from, the environment first
 * and then the settings file, with each of the two looked up on its own.
 */
#include "ai/LocalModelSetup.h"
#include "common/TestEnv.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

using namespace larkspan;
using Choice = LocalModelSetup::Choice;

TEST(LocalModelSetupTest, EnvironmentFirstThenTheSettingsFile)
{
    test::ScopedHome home;
    DefaultsStore settings(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    QProcessEnvironment environment;
    EXPECT_EQ(LocalModelSetup::resolve(environment, settings), Choice{});

    // The blanks around the address are trimmed before it is used.
    settings.setValue(QStringLiteral("aiServerURL"), QStringLiteral(" http://127.0.0.1:11434/v1 "));
    settings.setValue(QStringLiteral("aiModel"), QStringLiteral("qwen2.5:0.5b"));
    EXPECT_EQ(LocalModelSetup::resolve(environment, settings), (Choice{"http://127.0.0.1:11434/v1", "qwen2.5:0.5b"}));

    environment.insert(QStringLiteral("LARKSPAN_AI_URL"), QStringLiteral("http://localhost:8080"));
    // A blank variable counts as not set, so the model still comes from the settings while the
    // address comes from the environment.
    environment.insert(QStringLiteral("LARKSPAN_AI_MODEL"), QStringLiteral("  "));
    EXPECT_EQ(LocalModelSetup::resolve(environment, settings), (Choice{"http://localhost:8080", "qwen2.5:0.5b"}));

    // A key holding anything but text sets nothing.
    settings.setValue(QStringLiteral("aiModel"), QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // The blank LARKSPAN_AI_MODEL is still in place, so the list in the settings is what gets read
    // here.
    EXPECT_EQ(LocalModelSetup::resolve(environment, settings).model, QString());
}
