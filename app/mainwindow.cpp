#include "app/mainwindow.h"

#include "app/elidinglabel.h"
#include "app/quitonsignals.h"
#include "app/reportchoice.h"
#include "ui_mainwindow.h"

#include <kavuhelpmenu.h>

#include <QIcon>
#include <QLabel>

#include <unistd.h>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , tableModel(this)
    , elapsedLabel(nullptr)
    , leftLabel(nullptr)
    , statusLabel(nullptr)
    , currentTask(nullptr)
    , ui(nullptr)
{
    ui = new Ui::MainWindowClass;
    ui->setupUi(this);
    ui->tabWidget->setTabEnabled(1, false);

    // Paths and error texts show as they are, and a long one never widens the window.
    statusLabel = new ElidingLabel(ui->statusBar);
    // Published texts of the window: keep them byte for byte, misspellings included.
    statusLabel->setText(tr("No completed check"));
    elapsedLabel = new QLabel(ui->statusBar);
    elapsedLabel->setText(tr("Time elipsated: ") + tr("unknown"));
    leftLabel = new QLabel(ui->statusBar);
    leftLabel->setText(tr("Time left: ") + tr("unknown"));
    ui->statusBar->addPermanentWidget(statusLabel, 0);
    ui->statusBar->addPermanentWidget(elapsedLabel, 0);
    ui->statusBar->addPermanentWidget(leftLabel, 0);

    sortModel.setSourceModel(&tableModel);
    ui->tableView->setModel(&sortModel);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Each menu action shares the slot of its tool button.
    connect(ui->startCheckAction, &QAction::triggered, this, &MainWindow::on_startToolButton_clicked);
    connect(ui->actionAdd_to_force, &QAction::triggered, this, &MainWindow::on_add2ForceToolButton_clicked);
    connect(
        ui->actionDel_from_force, &QAction::triggered, this, &MainWindow::on_delFromForceToolButton_clicked);
    connect(ui->actionAdd_to_ignore, &QAction::triggered, this, &MainWindow::on_add2IgnoreToolButton_clicked);
    connect(ui->actionDel_from_ignore, &QAction::triggered, this,
        &MainWindow::on_delFromIgnoreToolButton_clicked);
    connect(&timer, &QTimer::timeout, this, &MainWindow::ticTac);
    connectReportBrowseButtons(this);

    // The menu bar owns the help menu from here on.
    QMenu *helpMenu = new KavuHelpMenu(ui->menuBar);
    ui->menuBar->addAction(helpMenu->menuAction());

    const QIcon exitIcon = QIcon::fromTheme(QStringLiteral("application-exit"));
    const QIcon runIcon = QIcon::fromTheme(QStringLiteral("system-run"));
    const QIcon addIcon = QIcon::fromTheme(QStringLiteral("list-add"));
    const QIcon removeIcon = QIcon::fromTheme(QStringLiteral("list-remove"));
    ui->exitAction->setIcon(exitIcon);
    ui->startCheckAction->setIcon(runIcon);
    ui->startToolButton->setIcon(runIcon);
    ui->actionAdd_to_force->setIcon(addIcon);
    ui->actionAdd_to_ignore->setIcon(addIcon);
    ui->add2ForceToolButton->setIcon(addIcon);
    ui->add2IgnoreToolButton->setIcon(addIcon);
    ui->actionDel_from_force->setIcon(removeIcon);
    ui->actionDel_from_ignore->setIcon(removeIcon);
    ui->delFromForceToolButton->setIcon(removeIcon);
    ui->delFromIgnoreToolButton->setIcon(removeIcon);

    // Last: the report check boxes are connected by now, so a restored check
    // enables its path field and browse button.
    restoreSettings();
}

MainWindow::~MainWindow()
{
    saveSettings();
    delete ui;
}

void MainWindow::exitLeavingStuckThreads()
{
    QuitOnSignals::endIfArrived();
    saveSettings();
    _exit(0);
}

QString MainWindow::messageCaption()
{
    return tr("Integrity verification");
}
