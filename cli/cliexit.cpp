/*
 * Compares two exit statuses by their index in exitPrecedence; rank's fallback recursion ends
 * because ExitFailure is in that table.
 */
#include "cli/cliexit.h"

#include <iterator>

namespace
{

int rank(int status)
{
    for (size_t i = 0; i < std::size(exitPrecedence); ++i) {
        if (exitPrecedence[i] == status)
            return int(i);
    }
    return rank(ExitFailure);
}

} // namespace

int morePressingExitStatus(int a, int b)
{
    return rank(b) < rank(a) ? b : a;
}
