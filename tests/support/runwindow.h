#pragma once

#include <QtGlobal>

#include <functional>

class MainWindow;
class QString;

// Sets the window up for a run over the list in the media directory: no mount,
// filtering on with both filter lists empty, and the three reports written to
// report.txt, report.html and report.xml in reportDir (all three off when
// reportDir is empty).
void prepareRun(MainWindow &window, const QString &media, const QString &reportDir);

// Starts a run with the Start button and clicks Abort, from the run's own event
// loops, once ready() holds (polled every 20 ms). Returns when the run has
// ended: the milliseconds from the click to that end, or -1 when ready() never
// held. A hang guard of the caller's bounds it.
qint64 runAbortingWhen(MainWindow &window, const std::function<bool()> &ready);
