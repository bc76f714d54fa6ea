/*
 * Handles the settings tab's browse buttons and the editing of the force and ignore pattern lists.
 * The two lists share the same helpers, which differ only in the widget they are given, and the
 * report buttons hand over to chooseReportFile. The list widgets themselves hold the patterns:
 * isIgnored and saveSettings read their texts from there.
 */
#include "app/mainwindow.h"

#include "app/reportchoice.h"
#include "engine/list/pathfilter.h"
#include "ui_mainwindow.h"

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

namespace
{

bool isAcceptedPattern(const QString &pattern)
{
    // An empty pattern does not get here: askAndAddPattern turns it away first.
    return filterExpression(pattern).isValid();
}

// Asks until the user enters a valid pattern (appended to list) or cancels.
void askAndAddPattern(MainWindow *window, QListWidget *list)
{
    QString text;
    QString prompt = MainWindow::tr("Reg exp for add:");
    for (;;) {
        bool accepted = false;
        text = QInputDialog::getText(
            window, MainWindow::messageCaption(), prompt, QLineEdit::Normal, text, &accepted);
        // A cancelled dialog returns a null string, so Cancel lands here too. The flag tells it
        // from OK on an empty field, which asks again.
        if (text.isEmpty()) {
            prompt = MainWindow::tr("Reg exp is null\nEnter not null POSIX reg exp");
            if (accepted)
                continue;
            return;
        }
        if (isAcceptedPattern(text)) {
            if (accepted)
                list->addItem(text);
            return;
        }
        // The rejected text is offered again for correction.
        prompt = MainWindow::tr("Invalid reg exp\nEnter valid POSIX reg exp");
        if (!accepted)
            return;
    }
}

void removeCurrentPattern(QListWidget *list)
{
    // The row is -1 when the list is empty or has no current item. takeItem hands the item's
    // ownership to the caller, hence the delete.
    const int row = list->currentRow();
    if (row == -1)
        return;
    // The list moves its current row itself, which updates the delete controls.
    delete list->takeItem(row);
}

} // namespace

void MainWindow::on_mediaBrowseToolButton_clicked()
{
    // Always starts at the working directory, not at the field's value.
    const QString dir = QFileDialog::getExistingDirectory(
        this, tr("Media mount point"), QStringLiteral("./"), QFileDialog::ShowDirsOnly);
    // Cancelling returns a null string, which leaves the field as it was.
    if (!dir.isNull())
        ui->mediaLineEdit->setText(dir);
}

void MainWindow::on_txtBrowseToolButton_clicked()
{
    chooseReportFile(this, ReportKindText);
}

void MainWindow::on_htmlBrowseToolButton_clicked()
{
    chooseReportFile(this, ReportKindHtml);
}

void MainWindow::on_xmlBrowseToolButton_clicked()
{
    chooseReportFile(this, ReportKindXml);
}

void MainWindow::on_add2ForceToolButton_clicked()
{
    askAndAddPattern(this, ui->forceListWidget);
}

void MainWindow::on_delFromForceToolButton_clicked()
{
    removeCurrentPattern(ui->forceListWidget);
}

void MainWindow::on_add2IgnoreToolButton_clicked()
{
    askAndAddPattern(this, ui->ignoreListWidget);
}

void MainWindow::on_delFromIgnoreToolButton_clicked()
{
    removeCurrentPattern(ui->ignoreListWidget);
}

// The form connects this slot by its name. Row -1 means no pattern is current, so there is nothing
// to delete; enableControls applies the same test when a run ends.
void MainWindow::on_forceListWidget_currentRowChanged(int row)
{
    ui->actionDel_from_force->setEnabled(row != -1);
    ui->delFromForceToolButton->setEnabled(row != -1);
}

void MainWindow::on_ignoreListWidget_currentRowChanged(int row)
{
    ui->actionDel_from_ignore->setEnabled(row != -1);
    ui->delFromIgnoreToolButton->setEnabled(row != -1);
}
