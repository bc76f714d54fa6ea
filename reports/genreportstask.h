#pragma once

#include "reports/reports.h"
#include "steps/commonthreadtask.h"

#include <vector>

// Last step of a run: writes the selected text, HTML and XML reports on a thread of
// its own. A report that cannot be written is named with the system's reason in the
// status label and a critical box after the others are written, and ends the run
// without "Check complete".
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

    std::vector<ReportFailure> failures;
};
