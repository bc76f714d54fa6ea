#pragma once

// A checksum as lists, records and reports hold it: the 256-bit GOST R
// 34.11-2012 digest as lowercase hexadecimal digits, compared as text.
constexpr int checksumDigits = 64;

// Whether an expected sum matches the computed digits: its first checksumDigits
// characters equal them (a shorter sum ends at its NUL and never matches).
inline bool checksumMatches(const char *expected, const char *computed)
{
    for (int i = 0; i < checksumDigits; ++i) {
        if (expected[i] != computed[i])
            return false;
    }
    return true;
}
