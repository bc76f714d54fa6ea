// The incremental hash over a compression kernel, and the selection of a kernel by tests and benchmarks.
#include "gost12_kernels.hpp"
#include "gost12_kernel.h"

#include <atomic>
#include <cstring>

namespace gost12
{
namespace
{

using detail::KernelEntry;

// Set by set_kernel; null for the default choice.
std::atomic<const KernelEntry *> selected { nullptr };

// The selection made by set_kernel wins; otherwise chosen_kernel() decides, and its first call in
// the process may time the kernels.
const KernelEntry *current()
{
    const KernelEntry *k = selected.load(std::memory_order_acquire);
    return k ? k : &detail::chosen_kernel();
}

} // namespace

void Hasher::init() noexcept
{
    for (int i = 0; i < 8; ++i) {
        // The starting value for the 256-bit digest has every byte equal to 0x01, so it reads the
        // same in either byte order.
        h_[i] = 0x0101010101010101ULL;
        n_[i] = 0;
        sigma_[i] = 0;
    }
    buffered_ = 0;
    // Keeping the pointer means a later set_kernel cannot switch kernels in the middle of a
    // message.
    kernel_ = current()->ops;
}

// Tops up a partial block first, then hashes whole blocks straight from the caller's memory and
// keeps the tail. With an empty buffer, 150 bytes give two blocks and leave 22 buffered.
void Hasher::update(const void *data, std::size_t size) noexcept
{
    if (size == 0)
        return;
    const auto *p = static_cast<const unsigned char *>(data);
    if (buffered_ > 0) {
        std::size_t take = block_size - buffered_;
        if (take > size)
            take = size;
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        size -= take;
        if (buffered_ < block_size)
            return;
        // A full buffer is compressed at once, so buffered_ stays below 64 between calls and
        // final() has room for the 0x01 byte.
        kernel_->blocks(h_, n_, sigma_, buffer_, 1);
        buffered_ = 0;
    }
    if (size >= block_size) {
        kernel_->blocks(h_, n_, sigma_, p, size / block_size);
        p += size / block_size * block_size;
        size %= block_size;
    }
    if (size > 0) {
        std::memcpy(buffer_, p, size);
        buffered_ = size;
    }
}

void Hasher::final(unsigned char digest[digest_size]) noexcept
{
    // The remainder, one 0x01 byte, zeros: 0...01 || remainder in the standard's notation.
    unsigned char last[block_size] = {};
    std::memcpy(last, buffer_, buffered_);
    last[buffered_] = 0x01;
    std::uint64_t m[8];
    for (int i = 0; i < 8; ++i)
        m[i] = detail::load_le64(last + 8 * i);

    const detail::KernelOps &k = *kernel_;
    static const std::uint64_t zero[8] = {};
    // This step needs n_ as it stood before the remainder; only then are its message bits added,
    // 176 for 22 bytes, without the padding. The closing steps take the finished n_ and sigma_.
    k.compress(h_, n_, m);
    detail::add_bits(n_, 8 * buffered_);
    detail::add512(sigma_, m);
    k.compress(h_, zero, n_);
    k.compress(h_, zero, sigma_);

    // The 256-bit digest is the most significant half of h.
    for (int i = 0; i < 4; ++i)
        detail::store_le64(digest + 8 * i, h_[4 + i]);
}

void hash(const void *data, std::size_t size, unsigned char digest[digest_size]) noexcept
{
    Hasher hasher;
    hasher.update(data, size);
    hasher.final(digest);
}

std::vector<Kernel> available_kernels()
{
    std::vector<Kernel> list;
    for (const KernelEntry &k : detail::kernel_table)
        if (k.supported())
            list.push_back(k.id);
    return list;
}

const char *kernel_name(Kernel kernel) noexcept
{
    const KernelEntry *k = detail::find_kernel(kernel);
    return k ? k->name : "unknown";
}

// On false the earlier selection stays in force.
bool set_kernel(Kernel kernel) noexcept
{
    const KernelEntry *k = detail::find_kernel(kernel);
    if (!k || !k->supported())
        return false;
    selected.store(k, std::memory_order_release);
    return true;
}

void reset_kernel() noexcept
{
    selected.store(nullptr, std::memory_order_release);
}

Kernel active_kernel() noexcept
{
    return current()->id;
}

} // namespace gost12
