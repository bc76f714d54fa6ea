#include "app/mainwindow.h"

bool MainWindow::isIgnored(const IFI *) const
{
    return false;
}
