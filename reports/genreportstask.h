#pragma once

#include "reports/reports.h"
#include "steps/commonthreadtask.h"

#include <vector>

// Last step of a run: writes the selected reports on a thread of its own. A report
// that cannot be written is named with the system's reason in the status label and
// a critical box after the others are written, and ends the run without "Check
// complete".
class GenReportsTask : public CommonThreadTask
{
    Q_OBJECT
public:
    explicit GenReportsTask(MainWindow *window);
    ~GenReportsTask() override;

    bool execute() override;

    // Local 8-bit paths, strdup'ed; null when that report is not wanted.
    char *txtPath;
    char *htmlPath;
    char *xmlPath;

protected:
    void run() override;

private:
    void reportFailures();
    // Where the kind's path is kept: one of the three above, or laterPaths.
    char *&path(ReportKind kind);

    // The paths of the kinds after XML in the table, in its order, as the three above.
    std::vector<char *> laterPaths;
    std::vector<ReportFailure> failures;
};
