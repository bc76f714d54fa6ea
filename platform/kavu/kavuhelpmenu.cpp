#include "kavuhelpmenu.h"

KavuHelpMenu::KavuHelpMenu(QWidget *parent) : QMenu(parent)
{
    setTitle(tr("&Help"));
}
