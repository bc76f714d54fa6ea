#pragma once

#include "steps/mounttask.h"
#include "steps/umounttask.h"

// The process of a mount or unmount step, or null for any other step.
inline QProcess *commandProcess(Task *task)
{
    if (auto *mount = dynamic_cast<MountTask *>(task))
        return &mount->process;
    if (auto *umount = dynamic_cast<UMountTask *>(task))
        return &umount->process;
    return nullptr;
}
