#pragma once

#include "steps/commonthreadtask.h"

#include <QStringList>

// Drops from files every record whose path matches an ignore pattern and no
// force pattern.
class ApplyFiltersTask : public CommonThreadTask
{
    Q_OBJECT
public:
    explicit ApplyFiltersTask(MainWindow *window);

    // Takes the patterns from the window's two lists, then filters on the
    // step's thread.
    bool execute() override;

protected:
    void run() override;

private:
    QStringList forcePatterns;
    QStringList ignorePatterns;
};
