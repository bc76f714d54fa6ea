/*
 * Decides whether values read from a report are ones a check could have written: a state name, an
 * exit status, a start time, and a status set against its counts. The functions share no state and
 * can be called in any order.
 */
#include "cli/jsonschema.h"

#include "cli/cliexit.h"
#include "cli/commandoptions.h"
#include "engine/run/outcome.h"

namespace JsonSchema
{

bool isEntryState(const QByteArray &name)
{
    return outcomeRowNamed(name.constData()) != nullptr;
}

bool isExitStatus(double value)
{
    // The value is a double, so a fraction such as 1.5 equals no status and is refused.
    for (const int status : { ExitIntact, ExitModified, ExitIncomplete, ExitFailure, ExitNothingChecked,
             ExitMalformed, ExitNotAuthentic, ExitInterrupted, ExitReaderGone }) {
        if (value == status)
            return true;
    }
    return false;
}

QString startedText(const QDateTime &started)
{
    // With a fixed offset Qt::ISODate prints that offset, such as +02:00; a plain local time would
    // be printed without one.
    return started.toOffsetFromUtc(started.offsetFromUtc()).toString(Qt::ISODate);
}

bool isStartedText(const QString &text)
{
    // Qt reads a time and ignores what may follow it: the time must be the
    // whole text.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() && startedText(time) == text;
}

bool countsAgreeWithStatus(const RunSummary &counts, int status)
{
    // Statuses that the counts do not decide: the run ended before its verdict.
    if (status == ExitFailure || status == ExitInterrupted || status == ExitReaderGone
        || status == ExitNotAuthentic)
        return true;
    // The order matters: once dropped is at most listed, the unsigned subtraction cannot wrap.
    if (counts.dropped > counts.listed || counts.checked > counts.listed - counts.dropped)
        return false;
    const uint64_t outcomes = counts.intact + counts.modified + counts.notFound + counts.errors;
    if (outcomes != counts.checked)
        return false;
    CheckOptions options;
    // The verdict depends on options that the counts do not carry, so the 2 x 2 x 2 = 8
    // combinations are tried.
    for (const bool strict : { false, true }) {
        for (const bool ignoreMissing : { false, true }) {
            for (const UnlistedMode unlisted : { UnlistedMode::Warn, UnlistedMode::Fail }) {
                options.strict = strict;
                options.ignoreMissing = ignoreMissing;
                options.unlisted = unlisted;
                if (checkVerdict(counts, options) == status)
                    return true;
            }
        }
    }
    return false;
}

} // namespace JsonSchema
