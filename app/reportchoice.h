#pragma once

#include "reports/reportkinds.h"

class QCheckBox;
class QLineEdit;
namespace Ui
{
class MainWindowClass;
}

// The settings tab's controls of one report kind: whether it is written, and where.
struct ReportControls {
    QCheckBox *chosen;
    QLineEdit *path;
};

ReportControls reportControls(const Ui::MainWindowClass *ui, ReportKind kind);

// Whether any report kind is checked.
bool anyReportChosen(const Ui::MainWindowClass *ui);
