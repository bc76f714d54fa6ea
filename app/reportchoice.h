#pragma once

#include "reports/reportkinds.h"

class MainWindow;
class QCheckBox;
class QLineEdit;
namespace Ui
{
class MainWindowClass;
}

// The settings tab's controls of one report kind, found by the names its row gives:
// whether it is written, and where.
struct ReportControls {
    QCheckBox *chosen;
    QLineEdit *path;
};

ReportControls reportControls(const Ui::MainWindowClass *ui, ReportKind kind);

// Whether any report kind is checked.
bool anyReportChosen(const Ui::MainWindowClass *ui);

// Lets the user pick the kind's report file, which then replaces the text of its path field.
void chooseReportFile(MainWindow *window, ReportKind kind);

// Connects the browse button of each kind that has no slot of the window's own
// (on_<option>BrowseToolButton_clicked) to chooseReportFile.
void connectReportBrowseButtons(MainWindow *window);
