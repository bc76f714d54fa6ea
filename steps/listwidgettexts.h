#pragma once

#include <QStringList>

class QListWidget;

// The texts of a list widget's items, in list order.
QStringList listWidgetTexts(const QListWidget *list);
