/*
 * Ties each row of reportKinds to its widgets by building object names from the row's option, so
 * the form and the table must agree on names. The other functions look their widgets up afresh
 * through kindWidget on each call and keep no pointers.
 */
#include "app/reportchoice.h"

#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMetaObject>
#include <QToolButton>

namespace
{

// The form's widget of the kind named option + suffix ("txt" + "CheckBox").
template <typename Widget> Widget *kindWidget(const QWidget *form, ReportKind kind, const char *suffix)
{
    // The table is indexed by the kind's value, so its rows must stand in enum order. The search
    // covers nested children and gives null for a missing name, which the assertion reports in
    // debug builds.
    auto *widget = form->findChild<Widget *>(QLatin1String(reportKinds[kind].option) + QLatin1String(suffix));
    Q_ASSERT_X(widget, "kindWidget", "a report kind without its control in the window's form");
    return widget;
}

} // namespace

ReportControls reportControls(const Ui::MainWindowClass *ui, ReportKind kind)
{
    return { kindWidget<QCheckBox>(ui->centralWidget, kind, "CheckBox"),
        kindWidget<QLineEdit>(ui->centralWidget, kind, "PathLineEdit") };
}

bool anyReportChosen(const Ui::MainWindowClass *ui)
{
    for (const ReportKindRow &row : reportKinds) {
        if (reportControls(ui, row.kind).chosen->isChecked())
            return true;
    }
    return false;
}

void chooseReportFile(MainWindow *window, ReportKind kind)
{
    QLineEdit *pathEdit = reportControls(window->ui, kind).path;
    // The dialog opens at the path now in the field; Cancel returns a null string and keeps it.
    const QString fileName = QFileDialog::getSaveFileName(window, MainWindow::tr("Select report file"),
        pathEdit->text(), QCoreApplication::translate("MainWindow", reportKinds[kind].browseFilter));
    if (!fileName.isNull())
        pathEdit->setText(fileName);
}

void connectReportBrowseButtons(MainWindow *window)
{
    for (const ReportKindRow &row : reportKinds) {
        // For "txt" the slot on_txtBrowseToolButton_clicked() exists, so the kind is skipped: a
        // second connection would open the dialog twice per click.
        const QByteArray button = QByteArray(row.option) + "BrowseToolButton";
        // Such a slot is connected by the form's own connectSlotsByName.
        if (window->metaObject()->indexOfSlot("on_" + button + "_clicked()") != -1)
            continue;
        const ReportKind kind = row.kind;
        QObject::connect(kindWidget<QToolButton>(window->ui->centralWidget, kind, "BrowseToolButton"),
            &QToolButton::clicked, window, [window, kind] { chooseReportFile(window, kind); });
    }
}
