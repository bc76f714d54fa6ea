#pragma once

class MainWindow;
class QString;

// Sets the window up for a run over the list in the media directory: no mount,
// filtering on with both filter lists empty, and the three reports written to
// report.txt, report.html and report.xml in reportDir (all three off when
// reportDir is empty).
void prepareRun(MainWindow &window, const QString &media, const QString &reportDir);
