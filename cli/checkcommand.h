#pragma once

struct CheckOptions;

// The window's run without a window: mount, list loading, unmount, filtering,
// totals, verification, reports. Returns the exit status.
int runCheck(const CheckOptions &options);
