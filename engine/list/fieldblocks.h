#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <sys/mman.h>
#include <utility>
#include <vector>

// Storage for the fields of a list's lines while it is read: large blocks, so
// that ten million lines cost ten million small copies and no allocations. A
// block is mapped on its own, so that releasing it gives its memory back at
// once, whichever thread releases it: memory that free() takes back stays
// with the allocator arena it came from, of no use to the other threads.
class FieldBlocks
{
public:
    FieldBlocks() = default;
    FieldBlocks(const FieldBlocks &) = delete;
    FieldBlocks &operator=(const FieldBlocks &) = delete;
    ~FieldBlocks()
    {
        for (size_t b = 0; b < blocks.size(); ++b)
            release(b);
    }

    // Copies the two fields of item number item (counted from 0), each with a NUL,
    // into the current block. Throws std::bad_alloc.
    std::pair<const char *, const char *> store(std::string_view first, std::string_view second, size_t item)
    {
        const size_t need = first.size() + second.size() + 2;
        if (blocks.empty() || used + need > blocks.back().size) {
            blocks.push_back({ nullptr, std::max(blockSize, need), item });
            blocks.back().data = map(blocks.back().size);
            used = 0;
        }
        char *at = blocks.back().data + used;
        used += need;
        return { fill(at, first), fill(at + first.size() + 1, second) };
    }

    size_t size() const { return blocks.size(); }
    // The items whose fields block b holds start with this one.
    size_t firstItem(size_t b) const { return blocks[b].firstItem; }
    // Unmaps block b; its fields are gone.
    void release(size_t b)
    {
        if (blocks[b].data)
            munmap(blocks[b].data, blocks[b].size);
        blocks[b].data = nullptr;
    }

private:
    static char *map(size_t size)
    {
        void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<char *>(block);
    }
    static const char *fill(char *at, std::string_view text)
    {
        memcpy(at, text.data(), text.size());
        at[text.size()] = '\0';
        return at;
    }

    static constexpr size_t blockSize = size_t(1) << 20;
    struct Block {
        char *data; // null once released
        size_t size;
        size_t firstItem;
    };
    std::vector<Block> blocks;
    size_t used = 0;
};
