/*
 * Runs the command-line program against a FakeConnector and follows the life of its access token.
 * The program reads the token from a file under `clients/` named after the client and sends it
 * with its request; when there is none, or the application answers that registration is needed, it
 * registers, saves the new token and sends the request again. The tests prepare token files and
 * server answers, run the program once or more, and then compare its output, the recorded requests
 * and the files left on disk. The recorded requests add up over the runs of one test.
 */
#include "CliRunner.h"
#include "common/TestEnv.h"
#include "common/Utf8.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The notice on standard error when the program asks for approval under its default name. Tests
// compare it exactly, so an empty error output also proves that no approval was asked for.
const QString kWaiting = q("Waiting for you to approve “Terminal” in Larkspan…\n");

// Permission bits only, without the file type. A failed stat gives 07777, which matches none of
// the expected modes.
mode_t modeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

// The marker keeps a missing file apart from an empty one.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates missing parent folders. The file is closed on return, so the bytes are there before the
// program is run. A failed ASSERT leaves only this function, not the calling test.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// One id:method:token item for each request. A request without a token shows `-`, while an empty
// token shows nothing after the last colon, as in `1:latest:`.
QString idsAndMethods(const std::vector<APIRequest>& requests)
{
    QStringList parts;
    for (const APIRequest& r : requests)
        parts << QString::number(r.id) + QLatin1Char(':') + r.method + QLatin1Char(':') + r.token.value_or(q("-"));
    return parts.join(QLatin1Char(' '));
}

// Every file below `dir`, relative to it.
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    // Hidden is needed to see `.token`, and System to see the socket. The order of iteration is
    // not defined, hence the sort.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// `home` is declared before `server`, so it is set up first and taken down last.
class RegistrationTest : public ::testing::Test {
protected:
    QString tokenFile(const char* name) const { return server.directory() + q("/clients/") + q(name); }

    ScopedHome home;
    FakeConnector server;
};

} // namespace

TEST_F(RegistrationTest, FirstUseRegistersAndSavesAPrivateTokenFile)
{
    server.setResult(q("status"), parsedJson(R"({"entries":2,"locked":false,"paused":false})"));
    // The child inherits the mask. With 0 nothing is taken away from the modes it asks for, so
    // 0600 and 0700 below can only come from the program itself.
    const mode_t oldMask = ::umask(0); // the token must be private whatever the caller's umask
    const CliRun run = runCli({q("status")}, server.directory());
    ::umask(oldMask);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kWaiting);
    EXPECT_EQ(run.out, q("Larkspan is running with 2 readable entries.\n"));
    const auto requests = server.requests();
    EXPECT_EQ(idsAndMethods(requests), q("1:register:- 2:status:token-1"));
    // The raw lines are compared, so the order of the keys counts as well. A registration carries
    // no token field at all.
    EXPECT_EQ(server.lines().at(0),
              QByteArray(R"({"id":1,"method":"register","params":{"name":"Terminal"},"client":"Terminal"})"));
    EXPECT_EQ(server.lines().at(1),
              QByteArray(R"({"id":2,"method":"status","params":{},"token":"token-1","client":"Terminal"})"));
    EXPECT_EQ(contents(tokenFile("terminal.token")), QByteArray("token-1"));
    EXPECT_EQ(modeOf(tokenFile("terminal.token")), 0600u);
    EXPECT_EQ(modeOf(server.directory() + q("/clients")), 0700u);
    EXPECT_EQ(filesBelow(server.directory() + q("/clients")), QStringList{q("terminal.token")}); // no temporary left

    // The next run reuses the token without asking.
    const CliRun again = runCli({q("status")}, server.directory());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, q(""));
    // The third item comes from the second run: a new process counts its ids from 1 again.
    EXPECT_EQ(idsAndMethods(server.requests()), q("1:register:- 2:status:token-1 1:status:token-1"));
}

TEST_F(RegistrationTest, ATokenNoLongerAcceptedIsReplacedOnce)
{
    // The server has not issued this token, so it refuses the first request.
    writeFile(tokenFile("terminal.token"), "revoked");
    CliRun run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kWaiting);
    EXPECT_EQ(run.out, q("No matching entries.\n"));
    // All three requests belong to one run: refused, registered, then the same method again with
    // the new token.
    EXPECT_EQ(idsAndMethods(server.requests()), q("1:latest:revoked 2:register:- 3:latest:token-1"));
    EXPECT_EQ(contents(tokenFile("terminal.token")), QByteArray("token-1"));

    // Still refused after a fresh registration: that answer is final, no third registration.
    server.setHandler([](const APIRequest& r) {
        if (r.method == q("register"))
            return APIResponse::success(r.id, parsedJson(R"({"token":"fresh"})"));
        return APIResponse::failure(r.id, q("needs_registration"),
                                    q("This approval was given to another app, so Larkspan has to ask you again."));
    });
    run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, kWaiting + q("This approval was given to another app, so Larkspan has to ask you again.\n"));
    const auto requests = server.requests();
    // Three requests from the first run and three from this one. The ASSERT protects the `begin()
    // + 3` below, which skips the first three.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(idsAndMethods({requests.begin() + 3, requests.end()}), q("1:latest:token-1 2:register:- 3:latest:fresh"));
}

TEST_F(RegistrationTest, RefusedRegistrationWritesNoToken)
{
    server.approveRegistrations(false, q("You chose not to allow Terminal."));
    CliRun run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, q(""));
    EXPECT_EQ(run.err, kWaiting + q("You chose not to allow Terminal.\n"));
    EXPECT_FALSE(QFileInfo::exists(tokenFile("terminal.token")));

    // Without a reason from the application, the program uses its own words.
    server.approveRegistrations(false);
    run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.err, kWaiting + q("Not approved.\n"));

    // An approval without a token is no approval; an existing token file stays as it was.
    writeFile(tokenFile("terminal.token"), "old");
    // The token is a number instead of a string, so the reply counts as a refusal although it
    // reports success.
    server.setHandler([](const APIRequest& r) {
        if (r.method == q("register"))
            return APIResponse::success(r.id, parsedJson(R"({"token":5})"));
        return APIResponse::failure(r.id, q("needs_registration"),
                                    q("This tool isn't approved yet, or its approval ran out."));
    });
    run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.err, kWaiting + q("Not approved.\n"));
    EXPECT_EQ(contents(tokenFile("terminal.token")), QByteArray("old"));
}

// Uses no fixture, because a FakeConnector would be listening.
TEST(RegistrationNoServerTest, ApplicationNotRunning)
{
    ScopedHome home;
    QTemporaryDir dir;
    // Nothing to wait for when nobody listens: no socket file, then a stale one left by an exit.
    CliRun run = runCli({q("latest")}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, q("Larkspan isn't running, or its connection is turned off\n"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    ::close(UnixSocket::listen(dir.path() + q("/api.sock")));
    // Closing the listening descriptor leaves the socket file in place, so the path exists but a
    // connection is refused. The message must be the same as without a socket file, and without
    // the waiting notice.
    run = runCli({q("propose"), q("text")}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, q("Larkspan isn't running, or its connection is turned off\n"));
    // A saved token changes nothing when the application can't be reached.
    writeFile(dir.path() + q("/clients/terminal.token"), "tok");
    run = runCli({q("latest")}, dir.path());
    EXPECT_EQ(run.err, q("Larkspan isn't running, or its connection is turned off\n"));
}

TEST_F(RegistrationTest, SavedTokensAreTrimmedAndEmptyOnesReplaced)
{
    server.acceptToken(q("tok"));
    // The spaces and the line break must not reach the server, which knows only `tok`.
    writeFile(tokenFile("terminal.token"), " tok \n");
    CliRun run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(idsAndMethods(server.requests()), q("1:latest:tok"));

    writeFile(tokenFile("terminal.token"), "");
    run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kWaiting);
    // The first item is from the run before. The empty token is sent as it is and refused, and
    // that refusal leads to the registration.
    EXPECT_EQ(idsAndMethods(server.requests()), q("1:latest:tok 1:latest: 2:register:- 3:latest:token-1"));
    EXPECT_EQ(contents(tokenFile("terminal.token")), QByteArray("token-1"));
}

TEST_F(RegistrationTest, ClientNamesChooseTheTokenFile)
{
    server.acceptToken(q("shared"));
    // “Claude Desktop” and “claude-desktop” both lead to this file, so one saved token serves both
    // names. The requests still carry each name as it was given.
    writeFile(tokenFile("claude-desktop.token"), "shared");
    CliRun run = runCli({q("--client"), q("Claude Desktop"), q("latest")}, server.directory());
    EXPECT_EQ(run.status, 0);
    run = runCli({q("latest")}, server.directory(), {}, envWith(q("LARKSPAN_CLIENT"), q("claude-desktop")));
    EXPECT_EQ(run.status, 0);
    // --client wins over the environment.
    run = runCli({q("--client"), q("Claude Desktop"), q("latest")}, server.directory(), {},
                 envWith(q("LARKSPAN_CLIENT"), q("Other")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, q(""));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].client, q("Claude Desktop"));
    EXPECT_EQ(requests[1].client, q("claude-desktop"));
    EXPECT_EQ(requests[2].client, q("Claude Desktop"));
    for (const APIRequest& r : requests)
        EXPECT_EQ(r.token, q("shared"));

    // An empty LARKSPAN_CLIENT is an empty name, with the token file ".token".
    run = runCli({q("latest")}, server.directory(), {}, envWith(q("LARKSPAN_CLIENT"), q("")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, q("Waiting for you to approve “” in Larkspan…\n"));
    EXPECT_EQ(server.requests().back().client, q(""));
    EXPECT_TRUE(QFileInfo::exists(tokenFile(".token")));
}

TEST_F(RegistrationTest, NamesCannotLeaveTheClientsFolder)
{
    QTemporaryDir outside;
    // Taken as a path from `clients/`, two steps up leave the application's folder. If that folder
    // lies beside `outside`, the name would lead to a file `x` in there.
    const QString escape = q("../../") + QFileInfo(outside.path()).fileName() + q("/x");
    const QStringList names{escape, q("a/b"), q(".."), q("."), q("line\nbreak\x01"), q("/etc/passwd")};
    for (const QString& name : names) {
        const CliRun run = runCli({q("--client"), name, q("latest")}, server.directory());
        EXPECT_EQ(run.status, 0) << name.toStdString() << run.err.toStdString();
    }
    // Exactly one slash means directly in `clients/`, with no folder made from a name such as
    // `a/b`.
    const QStringList files = filesBelow(server.directory());
    for (const QString& file : files)
        EXPECT_TRUE(file == q("api.sock") || (file.startsWith(q("clients/")) && file.count(QLatin1Char('/')) == 1))
            << file.toStdString();
    // The socket and one token file for each of the six names, seven in all: no two names share a
    // file.
    EXPECT_EQ(files.size(), 1 + names.size());
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty());
    // Each slash becomes a hyphen, and so do the line break and the control character in the name
    // below.
    EXPECT_TRUE(files.contains(q("clients/-etc-passwd.token")));
    EXPECT_TRUE(files.contains(q("clients/line-break-.token")));
}

TEST_F(RegistrationTest, ATokenThatCannotBeWrittenIsReported)
{
    // A plain file takes the place of the folder, so no token can be saved below it. The approval
    // has already been given by then, which is why the waiting notice comes before the error.
    writeFile(server.directory() + q("/clients"), "a file where the folder should be");
    const CliRun run = runCli({q("latest")}, server.directory());
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.startsWith(kWaiting));
    EXPECT_TRUE(run.err.contains(q("/clients"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(q("Not a directory"))) << run.err.toStdString();
    // The issued token was not used for a request.
    EXPECT_EQ(idsAndMethods(server.requests()), q("1:register:-"));
}
