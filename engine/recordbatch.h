#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct IFI;

// The storage of the records of one loaded list: the records in large blocks
// of slots, and the text blocks that hold their names and first sums. A record
// of a batch has owner RecordStringsInBatch; deleting it ends its slot, and the
// batch frees every block with the last of its records, so whoever deletes the
// records (the run's reset, the filter, a test's own list) frees the batch.
//
// Records made one by one with new are 16-byte aligned; the slots of a batch
// are 8 bytes past a multiple of 16. That is how IFI's operator delete tells
// the two apart.
class RecordBatch
{
public:
    using TextBlocks = std::vector<std::unique_ptr<char[]>>;

    // A batch that keeps the given text blocks. The builder's reference, which
    // finish() drops, keeps the batch while its records are made.
    explicit RecordBatch(TextBlocks texts);
    RecordBatch(const RecordBatch &) = delete;
    RecordBatch &operator=(const RecordBatch &) = delete;

    // Hands out the slots of a batch one block at a time; one per thread.
    class Filler
    {
    public:
        explicit Filler(RecordBatch *batch)
            : batch(batch)
        {
        }
        Filler(Filler &&other) noexcept;
        Filler(const Filler &) = delete;
        Filler &operator=(const Filler &) = delete;
        // Gives back the slots left unused.
        ~Filler() { settle(); }

        // A record named name with the one sum sum, both strings kept by the
        // batch. Throws std::bad_alloc when no block can be had.
        IFI *make(const char *name, const char *sum);
        // The records made, in order.
        size_t size() const { return made; }
        IFI *at(size_t i) const;

    private:
        void settle();

        RecordBatch *batch;
        std::vector<char *> blocks;
        size_t made = 0;
    };

    // Drops the builder's reference: the batch goes with its last record, or
    // now when it has none.
    void finish();

    // Whether record lies in the slot of a batch (see above).
    static bool holds(const void *record) { return (reinterpret_cast<uintptr_t>(record) & 15) == 8; }
    // Called by IFI's operator delete for a record that holds() says is ours.
    static void release(void *record);

private:
    ~RecordBatch();
    void drop(size_t references);
    char *newBlock();

    std::atomic<size_t> references { 1 }; // the records and the builder
    std::mutex blocksMutex;
    std::vector<char *> recordBlocks;
    TextBlocks texts;
};
