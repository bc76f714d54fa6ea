#pragma once

#include <QMenu>

// The desktop's help menu: "&Help" with About and About Qt.
class KavuHelpMenu : public QMenu {
    Q_OBJECT
public:
    explicit KavuHelpMenu(QWidget *parent = nullptr);
};
