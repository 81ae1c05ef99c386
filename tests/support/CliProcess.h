#pragma once

// Runs the built quorvin-cli (its path in QUORVIN_CLI) as a process.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace fixtures {

struct CliRun {
    int status = -1; // the exit status; -1 when the process did not end normally
    QByteArray out;
    QByteArray err;
};

inline QString CliPath() {
    return qEnvironmentVariable("QUORVIN_CLI");
}

// Runs `program` with `args` in `folder`, standard input closed.
inline CliRun RunProcess(const QString& program, const QStringList& args, const QString& folder) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    CliRun run;
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << program.toStdString() << ": " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished();
    }
    if (process.exitStatus() == QProcess::NormalExit)
        run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline CliRun RunCli(const QStringList& args, const QString& folder) {
    EXPECT_FALSE(CliPath().isEmpty()) << "QUORVIN_CLI names no program";
    return RunProcess(CliPath(), args, folder);
}

} // namespace fixtures
