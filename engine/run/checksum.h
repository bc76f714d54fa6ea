#pragma once

// A checksum as lists, records and reports hold it: the 256-bit GOST R
// 34.11-2012 digest as lowercase hexadecimal digits, compared as text.
constexpr int checksumDigits = 64;
