#pragma once

#include "steps/commonthreadtask.h"

// Measures every record of files and sets total_size and total_count.
class CalcTotalsTask : public CommonThreadTask
{
    Q_OBJECT
public:
    explicit CalcTotalsTask(MainWindow *window);

    bool execute() override;

protected:
    void run() override;
};
