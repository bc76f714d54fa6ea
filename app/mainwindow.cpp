#include "app/mainwindow.h"
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), tableModel(this), currentTask(nullptr), ui(nullptr) {}
MainWindow::~MainWindow() {}
QString MainWindow::messageCaption() { return tr("Integrity verification"); }
