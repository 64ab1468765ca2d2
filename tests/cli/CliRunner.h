#pragma once

#include "FakeConnector.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace larkspan::test {

// One run of the real larkspan-cli program.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs larkspan-cli with `arguments`, its API folder set to `apiDir`, `input` on standard input
// (closed afterwards), and `env` added to the current environment (HOME and XDG folders are the
// test's private ones). LARKSPAN_CLIENT is removed unless `env` sets it.
inline CliRun runCli(const QStringList& arguments, const QString& apiDir, const QByteArray& input = QByteArray(),
                     const QProcessEnvironment& env = QProcessEnvironment())
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LARKSPAN_CLIENT"));
    environment.insert(QStringLiteral("LARKSPAN_API_DIR"), apiDir);
    environment.insert(env);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(LARKSPAN_CLI_PATH), arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    CliRun run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline QProcessEnvironment envWith(const QString& name, const QString& value)
{
    QProcessEnvironment env;
    env.insert(name, value);
    return env;
}

inline JSONValue parsedJson(const char* text)
{
    return JSONValue::parse(QString::fromUtf8(text)).value_or(JSONValue(QStringLiteral("<bad fixture>")));
}

} // namespace larkspan::test
