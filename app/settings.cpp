#include "app/mainwindow.h"

void MainWindow::restoreSettings() {}

void MainWindow::saveSettings() {}
