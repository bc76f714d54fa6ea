// Responsiveness of the window during a verification of many files, and its cost
// against the headless engine on the same list. Prints figures; asserts nothing.
//
//   cmake --build build --target bench_gui
//   build/bench/gui/bench_gui [FILES [DIR]]      (default 100000 files in /tmp/kavu-guibench)
//
// Makes FILES small files (1 to 4 KiB, deterministic content) and a checksum list
// for them, then: loads the list and verifies it headless once to warm the page
// cache; runs a whole verification from the window's Start button (offscreen
// unless QT_QPA_PLATFORM says otherwise) while a 10 ms probe timer and the
// window's own 1 s timer record the longest gaps of the GUI thread; times loading
// FILES rows into the table; and verifies the same list headless again. Last,
// five whole runs from the Start button, each against the command line's check
// of the same list right after it, and the ratio of the two.

#include "app/mainwindow.h"
#include "engine/list/listloader.h"
#include "engine/run/worker.h"
#include "engine/rundata.h"
#include "engine/system/cpucount.h"
#include "ui_mainwindow.h"

#include <gost12.hpp>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

QByteArray makeCorpus(const QByteArray &dir, int count)
{
    QDir().mkpath(QFile::decodeName(dir));
    QByteArray list;
    list.reserve(count * 120);
    uint32_t seed = 12345;
    QByteArray content;
    for (int i = 0; i < count; ++i) {
        const QByteArray sub = dir + "/d" + QByteArray::number(i / 1000);
        if (i % 1000 == 0)
            QDir().mkpath(QFile::decodeName(sub));
        seed = seed * 1664525u + 1013904223u;
        content.resize(1024 + int(seed % 3072));
        for (int k = 0; k < content.size(); ++k)
            content[k] = char((seed >> 16) + k * 31);
        const QByteArray path = sub + "/f" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, content.constData(), content.size()) != content.size()) {
            std::perror(path.constData());
            std::exit(1);
        }
        ::close(fd);
        unsigned char digest[32];
        gost12::hash(content.constData(), content.size(), digest);
        list += QByteArray(reinterpret_cast<const char *>(digest), 32).toHex() + "  " + path + "\n";
    }
    return list;
}

double headlessVerify(const QByteArray &listPath)
{
    resetAll();
    loadChecksumList(listPath.constData(), files);
    calcTotals();
    QElapsedTimer t;
    t.start();
    runVerification(cpuCount());
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("  headless: %zu intact of %zu\n", OK_files.size(), files.size());
    resetAll();
    return ms;
}

// Wall time of the command line's check of media's list, no filters, its
// output thrown away.
double cliRunMs(const QByteArray &media)
{
    QProcess cli;
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    cli.start(QStringLiteral(KAVU_CLI_PATH),
        { QStringLiteral("check"), QStringLiteral("--no-filters"),
            QStringLiteral("--media=") + QFile::decodeName(media) });
    cli.waitForFinished(-1);
    const double ms = t.nsecsElapsed() / 1e6;
    if (cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0)
        std::printf("  (the command line ended with status %d)\n", cli.exitCode());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config; // keep the window's settings away from the user's
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 100000;
    const QByteArray dir = argc > 2 ? QByteArray(argv[2]) : QByteArray("/tmp/kavu-guibench");

    std::printf("files: %d in %s, workers: %d\n", count, dir.constData(), cpuCount());
    QElapsedTimer t;
    t.start();
    const QByteArray media = dir + "/media";
    QDir().mkpath(QFile::decodeName(media));
    {
        QFile list(QFile::decodeName(media + "/gostsums.txt"));
        list.open(QIODevice::WriteOnly);
        list.write(makeCorpus(dir + "/tree", count));
    }
    std::printf("corpus made in %.1f s\n", t.elapsed() / 1000.0);
    const QByteArray listPath = media + "/gostsums.txt";
    headlessVerify(listPath); // warms the page cache

    MainWindow w(nullptr);
    w.show();
    w.ui->mediaLineEdit->setText(QFile::decodeName(media));
    w.ui->mountCheckBox->setChecked(false);
    w.ui->forceCheckBox->setChecked(true);
    w.ui->forceListWidget->clear();
    w.ui->ignoreListWidget->clear();
    w.ui->scrollCheckBox->setChecked(true);

    QElapsedTimer probeClock;
    qint64 lastProbe = -1, worstProbeGap = 0;
    qint64 verifyStart = -1, verifyEnd = -1;
    // One 10 ms probe both measures the gaps of the GUI thread and notes when the
    // verification phase starts and ends (the status label's text).
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        if (lastProbe >= 0)
            worstProbeGap = std::max(worstProbeGap, now - lastProbe);
        lastProbe = now;
        const bool verifying = w.statusLabel->text() == QLatin1String("Verifying integrity...");
        if (verifyStart < 0 && verifying)
            verifyStart = now;
        if (verifyStart >= 0 && verifyEnd < 0 && !verifying)
            verifyEnd = now;
    });
    qint64 lastTick = -1, worstTickGap = 0;
    int ticks = 0;
    QObject::connect(&w.timer, &QTimer::timeout, [&] {
        const qint64 now = probeClock.elapsed();
        if (lastTick >= 0)
            worstTickGap = std::max(worstTickGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });
    probeClock.start();
    probe.start(10);
    w.ui->startToolButton->click();
    const qint64 runMs = probeClock.elapsed();
    if (verifyEnd < 0)
        verifyEnd = runMs;
    probe.stop();

    std::printf("window run: %s, %lld ms in all, verification about %lld ms\n",
        qPrintable(w.statusLabel->text()), (long long)runMs, (long long)(verifyEnd - verifyStart));
    std::printf("  %zu intact of %zu; %d timer ticks, longest gap between ticks %lld ms\n", OK_files.size(),
        files.size(), ticks, (long long)worstTickGap);
    std::printf("  longest gap of the 10 ms probe timer: %lld ms\n", (long long)worstProbeGap);

    QElapsedTimer load;
    load.start();
    w.tableModel.setFileList(nullptr);
    w.tableModel.setFileList(&files);
    QCoreApplication::processEvents();
    std::printf("loading %zu rows into the table (model reset, proxy, view): %.1f ms\n", files.size(),
        load.nsecsElapsed() / 1e6);
    w.tableModel.setFileList(nullptr);
    resetAll();

    const double headlessMs = headlessVerify(listPath);
    std::printf("headless verification: %.0f ms; window verification / headless: %.2f\n", headlessMs,
        (verifyEnd - verifyStart) / headlessMs);

    // Whole runs, Start to "Check complete" against the command line's check of
    // the same list with the same (empty) filters, in turn.
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer window;
        window.start();
        w.ui->startToolButton->click();
        const double windowMs = window.nsecsElapsed() / 1e6;
        const bool complete = w.statusLabel->text() == QLatin1String("Check complete");
        const double cliMs = cliRunMs(media);
        ratios.push_back(windowMs / cliMs);
        std::printf("whole run %d: window %.0f ms%s, command line %.0f ms, window / command line %.3f\n",
            round + 1, windowMs, complete ? "" : " (not complete)", cliMs, windowMs / cliMs);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("window / command line: median %.3f, range %.3f-%.3f over %zu rounds (goal <= 1.10)\n",
        ratios[ratios.size() / 2], ratios.front(), ratios.back(), ratios.size());
    return 0;
}
