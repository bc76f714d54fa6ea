#pragma once

#include "signing/verifiedlist.h"
#include "steps/commonthreadtask.h"

// Reads the checksum list gostsums.txt under the media point into files.
class LoadListTask : public CommonThreadTask
{
    Q_OBJECT
public:
    explicit LoadListTask(MainWindow *window);

    bool execute() override;
    // Appends the records of the list under mediaPoint to files: 0, -1 when the
    // list cannot be opened, -2 when reading it failed, -3 when cancelled, -5
    // when a trust anchor is set up and no trusted signature holds for it.
    int loadList(const char *mediaPoint);

    // What is known of the list's signature once loadList has run.
    ListAuthenticity authenticity;

    // The media point in the local 8-bit encoding; valid while execute() runs.
    const char *mediaPoint;

protected:
    void run() override;
};
