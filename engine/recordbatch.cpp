#include "engine/recordbatch.h"

#include "engine/ifi.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KAVU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVU_ASAN 1
#endif
#endif
#ifdef KAVU_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace
{

// A block of record slots, aligned to its size so that a slot finds the block's
// head: the batch, then the slots from 8 bytes past a multiple of 16.
constexpr size_t blockSize = size_t(256) << 10;
constexpr size_t slotsOffset = 24;
constexpr size_t slotsPerBlock = (blockSize - slotsOffset) / sizeof(IFI);
static_assert(sizeof(IFI) % 16 == 0, "every slot stays 8 bytes past a multiple of 16");
static_assert(slotsOffset % 16 == 8 && slotsOffset >= sizeof(void *), "the head holds the batch");

RecordBatch *&batchOf(char *block)
{
    return *reinterpret_cast<RecordBatch **>(block);
}

char *blockOf(void *record)
{
    return reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(record) & ~uintptr_t(blockSize - 1));
}

char *slot(char *block, size_t index)
{
    return block + slotsOffset + index * sizeof(IFI);
}

} // namespace

RecordBatch::RecordBatch(TextBlocks texts)
    : texts(std::move(texts))
{
}

RecordBatch::~RecordBatch()
{
    for (char *block : recordBlocks)
        std::free(block);
}

void RecordBatch::finish()
{
    drop(1);
}

void RecordBatch::release(void *record)
{
#ifdef KAVU_ASAN
    // A record used or deleted again after its delete is reported as such.
    ASAN_POISON_MEMORY_REGION(record, sizeof(IFI));
#endif
    batchOf(blockOf(record))->drop(1);
}

void RecordBatch::drop(size_t count)
{
    if (count > 0 && references.fetch_sub(count, std::memory_order_acq_rel) == count)
        delete this;
}

char *RecordBatch::newBlock()
{
    char *block = static_cast<char *>(std::aligned_alloc(blockSize, blockSize));
    if (!block)
        throw std::bad_alloc();
    batchOf(block) = this;
    try {
        std::lock_guard<std::mutex> lock(blocksMutex);
        recordBlocks.push_back(block);
    } catch (...) {
        std::free(block);
        throw;
    }
    return block;
}

RecordBatch::Filler::Filler(Filler &&other) noexcept
    : batch(other.batch)
    , blocks(std::move(other.blocks))
    , made(other.made)
{
    other.blocks.clear();
    other.made = 0;
}

IFI *RecordBatch::Filler::make(const char *name, const char *sum)
{
    if (made == blocks.size() * slotsPerBlock) {
        blocks.reserve(blocks.size() + 1);
        blocks.push_back(batch->newBlock());
        // Every slot of the block is counted at once; settle() gives back the
        // ones left unused.
        batch->references.fetch_add(slotsPerBlock, std::memory_order_relaxed);
    }
    IFI *record = ::new (slot(blocks.back(), made % slotsPerBlock)) IFI;
    record->owner = RecordStringsInBatch;
    record->fileName = const_cast<char *>(name);
    record->sums.push_front(const_cast<char *>(sum)); // the list's own element: no node
    ++made;
    return record;
}

IFI *RecordBatch::Filler::at(size_t i) const
{
    return reinterpret_cast<IFI *>(slot(blocks[i / slotsPerBlock], i % slotsPerBlock));
}

void RecordBatch::Filler::settle()
{
    const size_t unused = blocks.size() * slotsPerBlock - made;
    blocks.clear();
    made = 0;
    batch->drop(unused);
}
