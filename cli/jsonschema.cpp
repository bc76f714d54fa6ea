#include "cli/jsonschema.h"

#include "cli/cliexit.h"
#include "engine/outcome.h"

namespace JsonSchema
{

bool isEntryState(const QByteArray &name)
{
    for (const StateRow &row : stateRows()) {
        if (row.results && name == row.jsonName)
            return true;
    }
    return false;
}

bool isExitStatus(double value)
{
    for (const int status : { ExitIntact, ExitModified, ExitIncomplete, ExitFailure, ExitNothingChecked,
             ExitMalformed, ExitInterrupted, ExitReaderGone }) {
        if (value == status)
            return true;
    }
    return false;
}

} // namespace JsonSchema
