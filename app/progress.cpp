#include "app/mainwindow.h"

void MainWindow::ticTac() {}
