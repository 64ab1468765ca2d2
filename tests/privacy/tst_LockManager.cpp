// The history lock as a state machine over a manual clock and an authenticator the test answers:
// when an unlock is needed, what opening the window does, the checks and their three outcomes, and
// that nothing but a passed check opens a locked history.
#include "privacy/LockManager.h"

#include "base/Clock.h"
#include "common/TestEnv.h"
#include "fakes/FakeAuthenticator.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <optional>

namespace larkspan::test {
namespace {

using Outcome = Authenticator::Outcome;

class LockManagerTest : public ::testing::Test {
protected:
    LockManagerTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          lock(std::make_unique<LockManager>(settings, clock, &authenticator))
    {
        QObject::connect(lock.get(), &LockManager::lockedNow, lock.get(), [this] { ++clears; });
    }

    void require(bool on, int minutes = 5)
    {
        settings.setRequireUnlock(on);
        settings.setLockAfterMinutes(minutes);
    }

    // Starts an unlock with `password`; the answer lands in `answer`.
    void unlock(const char* password = "secret")
    {
        answer.reset();
        lock->authenticate(Password(QString::fromUtf8(password)), [this](const LockManager::Answer& a) { answer = a; });
    }

    ScopedHome home;
    DefaultsStore defaults;
    AppSettings settings;
    ManualClock clock;
    FakeAuthenticator authenticator;
    std::unique_ptr<LockManager> lock;
    int clears = 0; // times the lock closed (each empties the placeholder map)
    std::optional<LockManager::Answer> answer;
};

TEST_F(LockManagerTest, IdleTimeAndLocking)
{
    authenticator.autoAnswer = LockManager::Answer{Outcome::passed, {}, {}};
    settings.setRequireUnlock(false);
    lock->setIsLocked(true);
    EXPECT_FALSE(lock->needsUnlock());

    require(true, 5);
    lock->setIsLocked(false);
    EXPECT_TRUE(lock->needsUnlock()); // never active since launch
    unlock();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Outcome::passed);
    EXPECT_EQ(authenticator.reasons, QStringList{QStringLiteral("Unlock your Larkspan history")});
    EXPECT_EQ(lock->lastActive(), clock.now());
    clock.advanceSeconds(299);
    EXPECT_FALSE(lock->needsUnlock());
    clock.advanceSeconds(1);
    EXPECT_TRUE(lock->needsUnlock());
    lock->lockNow();
    EXPECT_TRUE(lock->isLocked());
}

// needsUnlock: the setting, the lock and the time since the window was last used.
TEST_F(LockManagerTest, NeedsUnlockTable)
{
    struct Row {
        bool requireUnlock;
        int minutes;
        bool locked;
        std::optional<int> closedSecondsAgo; // none: never used since launch
        bool needs;
    };
    const Row rows[] = {
        {false, 5, true, std::nullopt, false}, // off: never, whatever the lock says
        {false, 0, false, 0, false},
        {true, 5, false, 299, false},
        {true, 5, false, 300, true},
        {true, 5, false, std::nullopt, true}, // first opening after launch
        {true, 5, true, 1, true},             // locked
        {true, 0, false, 0, true},            // 0: every opening
        {true, 15, false, 899, false},
        {true, 15, false, 900, true},
    };
    for (const Row& row : rows) {
        require(row.requireUnlock, row.minutes);
        lock->setIsLocked(row.locked);
        lock->setLastActive(row.closedSecondsAgo ? clock.now().addSecs(-*row.closedSecondsAgo) : QDateTime());
        EXPECT_EQ(lock->needsUnlock(), row.needs)
            << row.requireUnlock << ' ' << row.minutes << ' ' << row.locked << ' ' << row.closedSecondsAgo.value_or(-1);
    }
}

// Opening the window locks exactly when an unlock is needed; every lock empties the placeholder
// map, an opening that finds the history open does not.
TEST_F(LockManagerTest, WindowOpeningTable)
{
    struct Row {
        bool requireUnlock;
        bool lockedBefore;
        std::optional<int> closedSecondsAgo;
        bool lockedAfter;
        int clears;
    };
    const Row rows[] = {
        {false, true, std::nullopt, false, 0}, // switched off meanwhile: the lock opens
        {true, false, 10, false, 0},           {true, false, 300, true, 1},
        {true, false, std::nullopt, true, 1},  {true, true, 10, true, 1}, // still locked: locked again, emptied again
    };
    for (const Row& row : rows) {
        require(false);
        lock->setIsLocked(row.lockedBefore);
        require(row.requireUnlock, 5);
        lock->setLastActive(row.closedSecondsAgo ? clock.now().addSecs(-*row.closedSecondsAgo) : QDateTime());
        clears = 0;
        lock->windowOpening();
        EXPECT_EQ(lock->isLocked(), row.lockedAfter) << row.requireUnlock << ' ' << row.lockedBefore;
        EXPECT_EQ(clears, row.clears) << row.requireUnlock << ' ' << row.lockedBefore;
    }
}

TEST_F(LockManagerTest, LockNowOnlyWithUnlockRequiredAndEmptiesTheMapEachTime)
{
    require(false);
    lock->setLastActive(clock.now());
    lock->lockNow();
    EXPECT_FALSE(lock->isLocked());
    EXPECT_EQ(lock->lastActive(), clock.now());
    EXPECT_EQ(clears, 0);

    require(true);
    lock->lockNow();
    EXPECT_TRUE(lock->isLocked());
    EXPECT_FALSE(lock->lastActive().isValid()); // the distant past
    lock->lockNow();
    EXPECT_EQ(clears, 2);

    // Switching the lock off does not open it by itself; the next opening of the window does.
    require(false);
    EXPECT_TRUE(lock->isLocked());
    lock->windowOpening();
    EXPECT_FALSE(lock->isLocked());
}

// The three answers of a check: only a pass opens the lock and restarts the idle time; the lock
// never closes because of a check, so the map is not emptied by one.
TEST_F(LockManagerTest, CheckOutcomesTable)
{
    struct Row {
        LockManager::Answer answer;
        bool lockedAfter;
    };
    const Row rows[] = {
        {{Outcome::passed, {}, {}}, false},
        {{Outcome::failed, {QStringLiteral("Authentication failure")}, {}}, true},
        {{Outcome::unavailable, {}, QStringLiteral("no PAM service")}, true},
    };
    for (const Row& row : rows) {
        require(true);
        lock->lockNow();
        const QDateTime before = clock.now().addSecs(-3600);
        lock->setLastActive(before);
        clock.advanceSeconds(1);
        clears = 0;
        QSignalSpy authenticating(lock.get(), &LockManager::isAuthenticatingChanged);
        unlock("hunter2");
        EXPECT_TRUE(lock->isAuthenticating());
        EXPECT_FALSE(answer);
        ASSERT_TRUE(authenticator.answer(row.answer));
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, row.answer);
        EXPECT_FALSE(lock->isAuthenticating());
        EXPECT_EQ(authenticating.size(), 2);
        EXPECT_EQ(lock->isLocked(), row.lockedAfter);
        EXPECT_EQ(lock->lastActive(), row.lockedAfter ? before : clock.now());
        EXPECT_EQ(clears, 0);
    }
    EXPECT_EQ(authenticator.passwords.last(), "hunter2");
}

TEST_F(LockManagerTest, SecondUnlockWhileACheckRunsFailsAtOnceWithoutASecondCheck)
{
    require(true);
    lock->lockNow();
    unlock();
    std::optional<LockManager::Answer> second;
    lock->authenticate(Password(QStringLiteral("again")), [&](const LockManager::Answer& a) { second = a; });
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outcome, Outcome::failed);
    EXPECT_TRUE(second->messages.isEmpty());
    EXPECT_EQ(authenticator.waiting(), 1);
    EXPECT_EQ(authenticator.reasons.size(), 1);
    authenticator.answer(Outcome::passed);
    EXPECT_FALSE(lock->isLocked());
}

TEST_F(LockManagerTest, OpenHistoryPassesWithoutACheck)
{
    require(true, 5);
    lock->setLastActive(clock.now().addSecs(-10));
    const QDateTime before = lock->lastActive();
    unlock();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Outcome::passed);
    EXPECT_TRUE(authenticator.reasons.isEmpty());
    EXPECT_EQ(lock->lastActive(), before);
}

// Fail closed: without an authenticator nothing opens the lock.
TEST_F(LockManagerTest, NoAuthenticatorKeepsTheHistoryLocked)
{
    LockManager bare(settings, clock, nullptr);
    require(true);
    bare.lockNow();
    std::optional<LockManager::Answer> got;
    bare.authenticate(Password(QStringLiteral("x")), [&](const LockManager::Answer& a) { got = a; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->outcome, Outcome::unavailable);
    EXPECT_FALSE(got->problem.isEmpty());
    EXPECT_TRUE(bare.isLocked());
    EXPECT_FALSE(bare.isAuthenticating());
}

// A lock that is gone before the check answers is not called back.
TEST_F(LockManagerTest, AnswerAfterTheLockIsGoneIsDropped)
{
    require(true);
    lock->lockNow();
    bool called = false;
    lock->authenticate(Password(QStringLiteral("x")), [&](const LockManager::Answer&) { called = true; });
    lock.reset();
    EXPECT_TRUE(authenticator.answer(Outcome::passed));
    EXPECT_FALSE(called);
}

TEST_F(LockManagerTest, ClosingTheOpenWindowRestartsTheIdleTime)
{
    require(true, 5);
    lock->windowClosed();
    EXPECT_EQ(lock->lastActive(), clock.now());
    clock.advanceSeconds(200);
    lock->lockNow();
    lock->windowClosed(); // closed while locked: the idle time stays in the distant past
    EXPECT_FALSE(lock->lastActive().isValid());
}

// Turning the lock on needs one passed check; a failed one leaves it off.
TEST_F(LockManagerTest, TurningTheLockOnNeedsAPassedCheck)
{
    std::optional<LockManager::Answer> got;
    const auto turnOn = [&] {
        got.reset();
        lock->turnOnUnlock(Password(QStringLiteral("pw")), [&](const LockManager::Answer& a) { got = a; });
    };
    turnOn();
    EXPECT_TRUE(lock->isAuthenticating());
    EXPECT_FALSE(settings.requireUnlock());
    authenticator.answer(Outcome::failed);
    ASSERT_TRUE(got);
    EXPECT_FALSE(settings.requireUnlock());
    EXPECT_FALSE(lock->isAuthenticating());

    turnOn();
    authenticator.answer(Outcome::unavailable);
    EXPECT_FALSE(settings.requireUnlock());

    turnOn();
    authenticator.answer(Outcome::passed);
    EXPECT_TRUE(settings.requireUnlock());
    EXPECT_FALSE(lock->isLocked());
    EXPECT_FALSE(lock->needsUnlock()); // the window that is open stays usable
    EXPECT_EQ(authenticator.reasons.last(), QStringLiteral("Turn on the Larkspan lock"));
}

TEST(PasswordTest, MovesWithoutCopies)
{
    Password first(QStringLiteral("pässword"));
    EXPECT_EQ(std::string(first.data(), first.size()), "p\xc3\xa4ssword");
    Password second(std::move(first));
    EXPECT_TRUE(first.isEmpty()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(second.size(), 9u);
    second = Password();
    EXPECT_TRUE(second.isEmpty());
}

} // namespace
} // namespace larkspan::test
