// The choice of compression kernel of libgost.so.2, for tests and benchmarks. Not
// installed: programs use the kernel the library chooses.
#ifndef GOST12_KERNELS_HPP
#define GOST12_KERNELS_HPP

#include "gost12.hpp"

#include <vector>

namespace gost12
{

// Compression kernels. Portable is always built and always available; a kernel added
// for particular processors is used only where the processor supports it.
//   Avx: x86-64 assembly for processors with AVX; built on x86-64 Linux.
//   AvxSplit: the same with the table xors shared between the integer and the vector
//     unit, for processors whose integer unit is the bound (AMD Zen 3); built with Avx.
//   Gfni: C++ with AVX-512 and GFNI intrinsics, the state in one vector register and no
//     table; built on x86-64 with GCC or Clang, used where the processor has AVX-512 F, BW,
//     VBMI and GFNI.
// Hashers use, unless set_kernel selected one, the kernel chosen at the first hasher in the
// process: the one the environment variable GOST12_KERNEL names (portable, avx,
// avx-split, gfni) if the processor runs it, otherwise the fastest the processor runs, timed then
// on a small buffer (well under a millisecond).
enum class Kernel { Portable, Avx, AvxSplit, Gfni };

// Kernels this processor can run, Portable first.
GOST12_API std::vector<Kernel> available_kernels();
GOST12_API const char *kernel_name(Kernel kernel) noexcept;
// Selects the kernel for hashers initialised from now on, in every thread. Returns
// false, and changes nothing, when the processor cannot run it. Meant for tests and
// benchmarks.
GOST12_API bool set_kernel(Kernel kernel) noexcept;
// Back to the default choice.
GOST12_API void reset_kernel() noexcept;
// The kernel hashers initialised now use: the selected one, or the default choice (made
// by this call if no hasher made it before).
GOST12_API Kernel active_kernel() noexcept;

} // namespace gost12

#endif
