#pragma once

#include <QEventLoop>

class MainWindow;

// One step of a verification run. Created for one run, executed once on the GUI
// thread by MainWindow::runTask, then deleted.
class Task
{
public:
    explicit Task(MainWindow *window);
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;

    // Performs the step, waiting in loop while the work proceeds elsewhere.
    // True lets the run go on.
    virtual bool execute();
    // Asks the step to stop soon; called on the GUI thread while execute waits.
    virtual void abort();
    virtual ~Task();

    MainWindow *window;
    QEventLoop loop;
};
