#pragma once

// True in a build with AddressSanitizer or ThreadSanitizer. Their runtimes
// reserve terabytes of address space, so tests of address-space limits cannot
// run there.
constexpr bool builtWithSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}
