#pragma once

struct GenerateOptions;

// Writes a checksum list for the regular files under the given paths. Returns
// the exit status.
int runGenerate(const GenerateOptions &options);
