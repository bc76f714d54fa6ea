#include "cli/jsonschema.h"

#include "cli/cliexit.h"
#include "engine/run/outcome.h"

namespace JsonSchema
{

bool isEntryState(const QByteArray &name)
{
    return outcomeRowNamed(name.constData()) != nullptr;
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
