/*
 * Copies the text of each item from row 0 down; an empty list gives an empty result.
 */
#include "steps/listwidgettexts.h"

#include <QListWidget>

QStringList listWidgetTexts(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}
