#pragma once

// The texts of --help, printed on standard output.
extern const char mainUsage[];
extern const char checkUsage[];
extern const char generateUsage[];
extern const char summarizeUsage[];
