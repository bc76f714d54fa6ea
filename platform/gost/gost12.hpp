// GOST R 34.11-2012 (256-bit): the incremental C++ interface of libgost.so.2. The
// choice of compression kernel, for tests and benchmarks, is in gost12_kernels.hpp,
// which is not installed.
#ifndef GOST12_HPP
#define GOST12_HPP

#include "gost12.h"

#include <cstddef>
#include <cstdint>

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

// One hash in progress: init (or construct), update with any chunk sizes, final.
// Neither allocates; the kernel is the one active when init() ran (see
// gost12_kernels.hpp).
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

} // namespace gost12

#endif
