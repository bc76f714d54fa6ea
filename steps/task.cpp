/*
 * Gives a step its defaults: execute() fails and abort() does nothing.
 */
#include "steps/task.h"

Task::Task(MainWindow *window)
    : window(window)
{
}

bool Task::execute()
{
    return false;
}

void Task::abort() { }

Task::~Task() = default;
