// GOST R 34.11-2012 (256-bit): the incremental C++ interface of libgost.so.2 and the
// choice of compression kernel.
#ifndef GOST12_HPP
#define GOST12_HPP

#include "gost12.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#ifndef GOST12_API
#define GOST12_API __attribute__((visibility("default")))
#endif

namespace gost12
{
namespace detail
{
struct KernelOps;
}

inline constexpr std::size_t digest_size = GOST12_DIGEST_SIZE;
inline constexpr std::size_t block_size = 64;

// Compression kernels. Portable is always built and always available; a kernel added
// for particular processors is used only where the processor supports it.
//   Avx: x86-64 assembly for processors with AVX; built on x86-64 Linux.
//   AvxSplit: the same with the table xors shared between the integer and the vector
//     unit, for processors whose integer unit is the bound (AMD Zen 3); built with Avx.
// Hashers use, unless set_kernel selected one, the kernel chosen at the first hasher in the
// process: the one the environment variable GOST12_KERNEL names (portable, avx,
// avx-split) if the processor runs it, otherwise the fastest the processor runs, timed then
// on a small buffer (well under a millisecond).
enum class Kernel { Portable, Avx, AvxSplit };

// One hash in progress: init (or construct), update with any chunk sizes, final.
// Neither allocates; the kernel is the one active when init() ran.
class GOST12_API Hasher
{
public:
    Hasher() noexcept { init(); }

    void init() noexcept;
    void update(const void *data, std::size_t size) noexcept;
    // Writes the digest in the byte order the checksum lists carry. The hasher must
    // be initialised again before it is reused.
    void final(unsigned char digest[digest_size]) noexcept;

private:
    std::uint64_t h_[8];
    std::uint64_t n_[8];
    std::uint64_t sigma_[8];
    unsigned char buffer_[block_size];
    std::size_t buffered_;
    const detail::KernelOps *kernel_;
};

// The digest of one buffer.
GOST12_API void hash(const void *data, std::size_t size, unsigned char digest[digest_size]) noexcept;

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
