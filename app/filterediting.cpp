#include "app/mainwindow.h"

void MainWindow::on_mediaBrowseToolButton_clicked() {}
void MainWindow::on_txtBrowseToolButton_clicked() {}
void MainWindow::on_htmlBrowseToolButton_clicked() {}
void MainWindow::on_xmlBrowseToolButton_clicked() {}
void MainWindow::on_add2ForceToolButton_clicked() {}
void MainWindow::on_delFromForceToolButton_clicked() {}
void MainWindow::on_add2IgnoreToolButton_clicked() {}
void MainWindow::on_delFromIgnoreToolButton_clicked() {}
void MainWindow::on_forceListWidget_currentRowChanged(int) {}
void MainWindow::on_ignoreListWidget_currentRowChanged(int) {}
