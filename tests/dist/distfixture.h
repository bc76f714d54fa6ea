#pragma once

// Shared by the tests of tests/dist: a tool or the program run as a child
// process with its output collected, and the paths of the built files.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <map>

struct ToolRun {
    bool finished = false; // started and ended by itself in time
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return finished && exitCode == 0; }
    QByteArray describe() const
    {
        return "exit " + QByteArray::number(exitCode) + (finished ? "" : " (did not finish)")
            + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    }
};

// Runs program with args in workDir (the current directory when empty), with
// env set on top of this process's environment (an empty value removes the
// variable), messages in English.
inline ToolRun runTool(const QString &program, const QStringList &args,
    const std::map<QString, QString> &env = {}, const QString &workDir = QString(), int timeoutMs = 120000)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    for (const auto &pair : env) {
        if (pair.second.isEmpty())
            environment.remove(pair.first);
        else
            environment.insert(pair.first, pair.second);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    ToolRun run;
    if (!process.waitForStarted())
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else {
        run.finished = process.exitStatus() == QProcess::NormalExit;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline QString cliPath()
{
    return QStringLiteral(CLI_PATH);
}

inline QString sourcePath(const char *relative)
{
    return QStringLiteral(KAVU_SOURCE_DIR "/") + QLatin1String(relative);
}

inline QString distBuildPath(const char *relative)
{
    return QStringLiteral(DIST_BINARY_DIR "/") + QLatin1String(relative);
}

// The long options (with their leading dashes) that a --help text lists: the
// first long option of each option line.
inline QStringList optionsInHelp(const QByteArray &help)
{
    QStringList options;
    for (const QByteArray &line : help.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!line.startsWith(' ') || !trimmed.startsWith('-'))
            continue;
        const int at = trimmed.indexOf("--");
        if (at < 0)
            continue;
        int end = at + 2;
        while (end < trimmed.size() && (isalnum(uchar(trimmed[end])) || trimmed[end] == '-'))
            ++end;
        const QString option = QString::fromLatin1(trimmed.mid(at, end - at));
        if (option.size() > 2 && !options.contains(option))
            options.append(option);
    }
    return options;
}
