/*
 * Collects the report paths from the window, has the chosen reports written on the task's thread,
 * and turns failures into one message for the user. execute() copies the paths out of the widgets
 * before it hands over to the base class, so run() works on plain strings. run() leaves its
 * outcome in resultCode and failures, and execute() reads failures once the base call has returned
 * true.
 */
#include "reports/genreportstask.h"

#include "app/mainwindow.h"
#include "app/reportchoice.h"
#include "engine/system/terminalescape.h"
#include "steps/stepending.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include <cstdlib>
#include <cstring>

namespace
{

// The caller owns the copy and must free() it. Null means the box is unchecked; a checked box with
// a blank field gives an empty string, so that report still counts as wanted.
char *checkedPath(const Ui::MainWindowClass *ui, ReportKind kind)
{
    const ReportControls controls = reportControls(ui, kind);
    return controls.chosen->isChecked() ? strdup(controls.path->text().toLocal8Bit().constData()) : nullptr;
}

QString kindName(ReportKind kind)
{
    return QCoreApplication::translate("GenReportsTask", reportKinds[kind].name);
}

} // namespace

// laterPaths gets its full size here, one null slot per kind after XML, because path() indexes it
// without growing it. free() accepts null, so destruction works even if execute() never ran.
GenReportsTask::GenReportsTask(MainWindow *window)
    : CommonThreadTask(window)
    , txtPath(nullptr)
    , htmlPath(nullptr)
    , xmlPath(nullptr)
    , laterPaths(reportKindCount - ReportKindXml - 1, nullptr)
{
}

GenReportsTask::~GenReportsTask()
{
    // The thread reads the paths: it must be gone before they are.
    cancel.store(1);
    waitForEnd(-1);
    free(txtPath);
    free(htmlPath);
    free(xmlPath);
    for (char *later : laterPaths)
        free(later);
}

// Returns a reference so that execute() can store through it. The first kind after XML maps to
// slot 0, the next to slot 1.
char *&GenReportsTask::path(ReportKind kind)
{
    switch (kind) {
    case ReportKindText:
        return txtPath;
    case ReportKindHtml:
        return htmlPath;
    case ReportKindXml:
        return xmlPath;
    default:
        return laterPaths[kind - ReportKindXml - 1];
    }
}

bool GenReportsTask::execute()
{
    window->statusLabel->setText(tr("Generating reports..."));
    const Ui::MainWindowClass *ui = window->ui;
    for (const ReportKindRow &row : reportKinds)
        path(row.kind) = checkedPath(ui, row.kind);
    if (!CommonThreadTask::execute())
        return false;
    if (failures.empty())
        return true;
    reportFailures();
    return false;
}

void GenReportsTask::run()
{
    // chosenReports() covers the three named paths; the loop adds later kinds, skipping null ones.
    std::vector<ReportRequest> reports = chosenReports(txtPath, htmlPath, xmlPath);
    for (const ReportKindRow &row : reportKinds) {
        if (row.kind > ReportKindXml && path(row.kind))
            reports.push_back({ row.kind, path(row.kind) });
    }
    resultCode = writeReports(reports, failures, &cancel);
}

void GenReportsTask::reportFailures()
{
    // An empty path names nothing, so its report is named by its kind.
    struct Named {
        QString name; // in the list of the reports that failed
        QString reason; // the line that says why
    };
    std::vector<Named> named;
    for (const ReportFailure &failure : failures) {
        if (failure.path.empty()) {
            const QString kind = kindName(failure.kind);
            named.push_back({ tr("%1 (empty path)").arg(kind), tr("%1 path is empty").arg(kind) });
            continue;
        }
        const QString path = shownName(QByteArray(failure.path.c_str()));
        const QString reason = QString::fromLocal8Bit(strerror(failure.error));
        // The two-argument arg() substitutes both at once, so a "%2" inside a path stays as it is.
        named.push_back({ path, tr("%1: %2").arg(path, reason) });
    }

    // Published texts, "cant" included: keep them byte for byte.
    if (failures.size() == 1) {
        if (failures[0].path.empty()) {
            stepFailed(window, tr("Check failed: cant write report: %1").arg(named[0].reason));
            return;
        }
        stepFailed(window,
            tr("Check failed: cant write report %1: %2")
                .arg(shownName(QByteArray(failures[0].path.c_str())),
                    QString::fromLocal8Bit(strerror(failures[0].error))));
        return;
    }
    QStringList names;
    QString reasons;
    for (const Named &report : named) {
        // Each reason brings its own leading newline, so the list follows the summary line
        // directly.
        names << report.name;
        reasons += QLatin1Char('\n') + report.reason;
    }
    stepFailed(
        window, tr("Check failed: cant write reports %1").arg(names.join(QLatin1String(", "))), reasons);
}
