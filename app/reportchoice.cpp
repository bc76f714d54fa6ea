#include "app/reportchoice.h"

#include "ui_mainwindow.h"

ReportControls reportControls(const Ui::MainWindowClass *ui, ReportKind kind)
{
    switch (kind) {
    case ReportKindHtml:
        return { ui->htmlCheckBox, ui->htmlPathLineEdit };
    case ReportKindXml:
        return { ui->xmlCheckBox, ui->xmlPathLineEdit };
    default:
        return { ui->txtCheckBox, ui->txtPathLineEdit };
    }
}

bool anyReportChosen(const Ui::MainWindowClass *ui)
{
    for (const ReportKindRow &row : reportKinds) {
        if (reportControls(ui, row.kind).chosen->isChecked())
            return true;
    }
    return false;
}
