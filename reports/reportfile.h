#pragma once

#include "engine/cancel.h"

#include <cstddef>
#include <cstdio>
#include <string>

// A report being written. The content goes into a new temporary file in the target's
// directory, which replaces the target by rename() only once it is complete; the target
// itself is never opened, so a half-written report never shows and a symbolic link
// planted at the target is replaced, not followed. After a failure or a cancel the
// temporary file is removed and the target keeps its previous content.
//
// The first failure (open, write, flush, sync, close, rename) is remembered with its
// errno; every write after it is skipped, so a writer can go on unconditionally and
// ask for the verdict once at the end.
class ReportFile
{
public:
    explicit ReportFile(const CancelFlag *cancel = nullptr);
    ~ReportFile();
    ReportFile(const ReportFile &) = delete;
    ReportFile &operator=(const ReportFile &) = delete;

    // Creates the temporary file for target. False (with error() set) on failure.
    bool open(const char *target);

    // False once writing has failed or was cancelled; checks the cancel flag.
    // Writers call it between records.
    bool next();

    void write(const char *bytes, size_t size);
    template <size_t N> void write(const char (&text)[N]) { write(text, N - 1); }
    void print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    // Runs a part that writes to the stream itself and returns a negative value on failure.
    void writePart(int (*part)(FILE *stream));

    // Completes the report: 0 when it replaced the target; -1 with errno set when any
    // step failed; -2 with errno ECANCELED when cancelled. The temporary file is gone
    // in every case.
    int finish();

    int error() const { return failure; }

private:
    void fail(int error);
    void discard();

    const CancelFlag *cancel;
    FILE *stream;
    std::string target;
    std::string temporary;
    int failure;
    bool cancelled;
};
