#pragma once

#include <cstddef>
#include <cstdint>

// Builds the four result lists from data (paths and sums of arbitrary bytes, any
// error number), writes one report and reads it back. A broken invariant aborts
// (fuzzcheck.h).
//
// HTML: no '<' of a value reaches the page unescaped, every table cell decodes
// back to its value, and (with libxml2) the HTML parser reads the page without a
// complaint and finds the same cells.
// XML: the document is well-formed, has the sections of the non-empty lists in
// order, and every attribute decodes back to the bytes of its value (paths and
// sums whole, expected sums cut to 64 bytes).
void checkHtmlReportInput(const uint8_t *data, size_t size);
void checkXmlReportInput(const uint8_t *data, size_t size);
