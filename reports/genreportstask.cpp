#include "reports/genreportstask.h"

#include "app/mainwindow.h"
#include "engine/terminalescape.h"
#include "steps/stepending.h"
#include "ui_mainwindow.h"

#include <QLabel>

#include <cstdlib>
#include <cstring>

namespace
{

char *checkedPath(const QCheckBox *box, const QLineEdit *path)
{
    return box->isChecked() ? strdup(path->text().toLocal8Bit().constData()) : nullptr;
}

} // namespace

GenReportsTask::GenReportsTask(MainWindow *window)
    : CommonThreadTask(window)
    , txtPath(nullptr)
    , htmlPath(nullptr)
    , xmlPath(nullptr)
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
}

bool GenReportsTask::execute()
{
    window->statusLabel->setText(tr("Generating reports..."));
    const Ui::MainWindowClass *ui = window->ui;
    txtPath = checkedPath(ui->txtCheckBox, ui->txtPathLineEdit);
    htmlPath = checkedPath(ui->htmlCheckBox, ui->htmlPathLineEdit);
    xmlPath = checkedPath(ui->xmlCheckBox, ui->xmlPathLineEdit);
    if (!CommonThreadTask::execute())
        return false;
    if (failures.empty())
        return true;
    reportFailures();
    return false;
}

void GenReportsTask::run()
{
    resultCode = writeReports(txtPath, htmlPath, xmlPath, failures, &cancel);
}

void GenReportsTask::reportFailures()
{
    // An empty path names nothing, so its report is named by its kind. Every checked
    // kind with an empty path fails, in the order in which the reports are written.
    struct Named {
        QString name; // in the list of the reports that failed
        QString reason; // the line that says why
    };
    std::vector<Named> emptyKinds;
    if (txtPath && !*txtPath)
        emptyKinds.push_back({ tr("text report (empty path)"), tr("text report path is empty") });
    if (htmlPath && !*htmlPath)
        emptyKinds.push_back({ tr("HTML report (empty path)"), tr("HTML report path is empty") });
    if (xmlPath && !*xmlPath)
        emptyKinds.push_back({ tr("XML report (empty path)"), tr("XML report path is empty") });
    std::vector<Named> named;
    size_t emptySeen = 0;
    for (const ReportFailure &failure : failures) {
        if (failure.path.empty() && emptySeen < emptyKinds.size()) {
            named.push_back(emptyKinds[emptySeen++]);
            continue;
        }
        const QString path = shownName(QByteArray(failure.path.c_str()));
        const QString reason = QString::fromLocal8Bit(strerror(failure.error));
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
        names << report.name;
        reasons += QLatin1Char('\n') + report.reason;
    }
    stepFailed(
        window, tr("Check failed: cant write reports %1").arg(names.join(QLatin1String(", "))), reasons);
}
