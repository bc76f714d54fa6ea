#pragma once

#include "view/sortfilterproxymodel.h"
#include "view/vertablemodel.h"

#include <QMainWindow>
#include <QTime>
#include <QTimer>

class QLabel;
class Task;
struct IFI;

namespace Ui
{
class MainWindowClass;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Caption of every message box and input dialog.
    static QString messageCaption();

    // Runs one step and deletes it; returns its result.
    bool runTask(Task *task);
    // true: idle state of the controls; false: running state.
    void enableControls(bool idle);
    // True when the record's path matches an ignore pattern and no force pattern.
    bool isIgnored(const IFI *record) const;
    // For a quit during which a step's thread could not be ended (a read the
    // kernel does not let go of): saves the settings and ends the process at
    // once, leaving the thread behind; a quit on a signal ends by that signal
    // and saves nothing.
    [[noreturn]] void exitLeavingStuckThreads();

    VerTableModel tableModel;
    SortFilterProxyModel sortModel;
    QTimer timer;
    QLabel *elapsedLabel;
    QLabel *leftLabel;
    QLabel *statusLabel;
    QTime startTime;
    Task *currentTask;
    Ui::MainWindowClass *ui;

protected slots:
    void on_mediaBrowseToolButton_clicked();
    void on_txtBrowseToolButton_clicked();
    void on_htmlBrowseToolButton_clicked();
    void on_xmlBrowseToolButton_clicked();
    void on_startToolButton_clicked();
    void on_add2ForceToolButton_clicked();
    void on_delFromForceToolButton_clicked();
    void on_add2IgnoreToolButton_clicked();
    void on_delFromIgnoreToolButton_clicked();
    void on_abortButtonBox_rejected();
    void on_forceListWidget_currentRowChanged(int row);
    void on_ignoreListWidget_currentRowChanged(int row);
    void ticTac();

private:
    // The chain of steps of one run, from mounting to the reports.
    void runSteps();
    // Saved settings: read as the last act of the constructor, written first in the destructor.
    void restoreSettings();
    void saveSettings();
};
