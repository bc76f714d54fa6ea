#pragma once

#include "engine/system/cancel.h"

#include <functional>

class QObject;

// After an abort: wakes the blocked readers of cancel now and every 100 ms on
// the GUI thread until ended() is true or context is destroyed.
void keepWakingReaders(QObject *context, const CancelFlag *cancel, std::function<bool()> ended);
