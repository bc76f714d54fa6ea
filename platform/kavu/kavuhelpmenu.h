#pragma once

#include <QMenu>

// The desktop's help menu: "&Help" with an About entry for the application (its
// name, version and the description given to kavuInit) and "About Qt".
class KavuHelpMenu : public QMenu
{
    Q_OBJECT
public:
    explicit KavuHelpMenu(QWidget *parent = nullptr);

    QAction *aboutAction() const { return about; }
    QAction *aboutQtAction() const { return aboutQt; }

private slots:
    void showAbout();
    void showAboutQt();

private:
    // The window the dialogs belong to: the one holding the menu bar.
    QWidget *dialogParent() const;

    QAction *about;
    QAction *aboutQt;
};
