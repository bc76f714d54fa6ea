/*
 * Stores list elements in chunks whose used slots form one window, which grows up from slot 0 when
 * appending at the back and down from the last slot when appending at the front, and never
 * shrinks. Erasing only sets a bit in the chunk's mask, so no element ever moves; iterators, which
 * hold a chunk and a slot index, step over the set bits. All of that rests on one rule: a chunk in
 * the list has at least one live slot, so every scan for one ends. Nothing here locks.
 */
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <type_traits>
#include <utility>

// A doubly linked list of pointers as the run's lists use it: appending at
// either end takes constant time, and erasing an element leaves every other
// element, and every iterator to one, valid. The elements sit in doubly linked
// chunks of slots instead of a node each, about 8 bytes an element instead of
// 32: an erased slot stays empty until all of its chunk is, and the chunk is
// freed then. The interface is the part of std::list's that the run uses.
template <typename T> class RecordList
{
    // Erasing runs no destructor and leaves the old value in its slot, and filling a slot must not
    // throw, because by then the chunk may already be linked.
    static_assert(std::is_trivially_copyable<T>::value, "elements are pointers");

    static constexpr unsigned slotsPerChunk = 500; // a chunk of 4088 bytes
    // Rounded up: (500 + 63) / 64 = 8 words, 512 bits for 500 slots.
    static constexpr unsigned maskWords = (slotsPerChunk + 63) / 64;

    struct Chunk {
        Chunk *prev;
        Chunk *next;
        uint16_t first; // slots [first, last) have been used
        uint16_t last;
        uint16_t live; // used slots not erased; a chunk in the list has one at least
        uint64_t erased[maskWords];
        T items[slotsPerChunk];

        // Slot 130, for example, is bit 2 of word 2.
        bool isErased(unsigned i) const { return (erased[i / 64] >> (i % 64)) & 1; }
    };

public:
    template <bool Const> class Iterator
    {
        using List = std::conditional_t<Const, const RecordList, RecordList>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T *, T *>;
        using reference = std::conditional_t<Const, const T &, T &>;

        // Equal to any list's end, but without a list it cannot be stepped back.
        Iterator() = default;
        // An iterator converts to a const one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false> &other)
            : list(other.list)
            , chunk(other.chunk)
            , index(other.index)
        {
        }

        reference operator*() const { return chunk->items[index]; }
        pointer operator->() const { return &chunk->items[index]; }
        Iterator &operator++()
        {
            for (;;) {
                // last is read afresh at each step, so an iterator on the last element also
                // reaches elements appended later. Slots from last on were never written and must
                // not be read.
                if (++index >= chunk->last) {
                    chunk = chunk->next;
                    // At the end the index keeps a leftover value, which comparison ignores.
                    if (!chunk)
                        return *this;
                    // The chunk's first used slot may itself be erased, hence the check below
                    // before stopping.
                    index = chunk->first;
                }
                if (!chunk->isErased(index))
                    return *this;
            }
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator &operator--()
        {
            // The end has no chunk, so the way back starts from the list's tail; this is the one
            // use of the list pointer. The list must not be empty.
            if (!chunk) {
                chunk = list->tail;
                index = chunk->last;
            }
            for (;;) {
                // The window is used up, so go on from the end of the previous chunk's. Stepping
                // back from the first element would follow a null prev here.
                if (index == chunk->first) {
                    chunk = chunk->prev;
                    index = chunk->last;
                }
                --index;
                if (!chunk->isErased(index))
                    return *this;
            }
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iterator &a, const Iterator &b)
        {
            return a.chunk == b.chunk && (!a.chunk || a.index == b.index);
        }
        friend bool operator!=(const Iterator &a, const Iterator &b) { return !(a == b); }

    private:
        friend class RecordList;
        template <bool> friend class Iterator;
        Iterator(List *list, Chunk *chunk, unsigned index)
            : list(list)
            , chunk(chunk)
            , index(index)
        {
        }

        List *list = nullptr;
        Chunk *chunk = nullptr; // null at the end
        unsigned index = 0;
    };

    using value_type = T;
    using reference = T &;
    using const_reference = const T &;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    RecordList() = default;
    RecordList(std::initializer_list<T> items)
        : RecordList(items.begin(), items.end())
    {
    }
    template <typename InputIterator,
        typename = typename std::iterator_traits<InputIterator>::iterator_category>
    RecordList(InputIterator first, InputIterator last)
    {
        // The destructor does not run for an object whose constructor throws, so the chunks made
        // so far are freed here.
        try {
            for (; first != last; ++first)
                push_back(*first);
        } catch (...) {
            clear();
            throw;
        }
    }
    // The copy is packed anew: slots erased in other are not carried over.
    RecordList(const RecordList &other)
        : RecordList(other.begin(), other.end())
    {
    }
    RecordList(RecordList &&other) noexcept { swap(other); }
    RecordList &operator=(const RecordList &other)
    {
        if (this != &other) {
            // Copying before the swap leaves this list untouched when memory runs out.
            RecordList copy(other);
            swap(copy);
        }
        return *this;
    }
    RecordList &operator=(RecordList &&other) noexcept
    {
        if (this != &other) {
            clear();
            swap(other);
        }
        return *this;
    }
    ~RecordList() { clear(); }

    bool empty() const { return count == 0; }
    size_type size() const { return count; }

    // The head's first slots may be erased, so the first element has to be searched for, within
    // one chunk.
    iterator begin() { return iterator(this, head, head ? firstLive(head) : 0); }
    iterator end() { return iterator(this, nullptr, 0); }
    const_iterator begin() const { return const_iterator(this, head, head ? firstLive(head) : 0); }
    const_iterator end() const { return const_iterator(this, nullptr, 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    // A reverse iterator holds the position after its element, so erasing the element at that
    // position can leave it on a freed chunk.
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The list must not be empty, here as for back and both pops.
    reference front() { return *begin(); }
    const_reference front() const { return *begin(); }
    reference back() { return *std::prev(end()); }
    const_reference back() const { return *std::prev(end()); }

    // Both throw std::bad_alloc, leaving the list as it was, when a new chunk
    // cannot be had.
    void push_back(const T &item)
    {
        // Only the window's edge counts: with slot 499 used and erased, the next item still gets a
        // new chunk. A chunk begun by push_front has last at 500 and so never takes items at the
        // back.
        if (!tail || tail->last == slotsPerChunk)
            link(newChunk(0), tail, nullptr);
        tail->items[tail->last++] = item;
        ++tail->live;
        ++count;
    }
    void push_front(const T &item)
    {
        if (!head || head->first == 0)
            link(newChunk(slotsPerChunk), nullptr, head);
        head->items[--head->first] = item;
        ++head->live;
        ++count;
    }
    template <typename... Args> reference emplace_back(Args &&...args)
    {
        push_back(T(std::forward<Args>(args)...));
        return back();
    }
    template <typename... Args> reference emplace_front(Args &&...args)
    {
        push_front(T(std::forward<Args>(args)...));
        return front();
    }
    void pop_front() { erase(begin()); }
    void pop_back() { erase(std::prev(end())); }

    // Returns the iterator to the element that followed.
    iterator erase(const_iterator position)
    {
        Chunk *chunk = position.chunk;
        const unsigned index = position.index;
        const_iterator following = position;
        // Stepped before the erasure, since the chunk, and its next pointer with it, may be
        // deleted below.
        ++following;
        chunk->erased[index / 64] |= uint64_t(1) << (index % 64);
        --count;
        if (--chunk->live == 0) {
            (chunk->prev ? chunk->prev->next : head) = chunk->next;
            (chunk->next ? chunk->next->prev : tail) = chunk->prev;
            delete chunk;
        }
        return iterator(this, following.chunk, following.index);
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        // last stays valid throughout, as its own element is not erased and so keeps its chunk
        // alive.
        while (first != last)
            first = erase(first);
        return iterator(this, last.chunk, last.index);
    }

    void clear()
    {
        // Frees the chunks only, not what the elements point to.
        while (head) {
            Chunk *next = head->next;
            delete head;
            head = next;
        }
        tail = nullptr;
        count = 0;
    }

    void swap(RecordList &other) noexcept
    {
        // Iterators stay on their elements but keep the pointer to their former list, which
        // stepping back from the end uses; take new ones after a swap or a move.
        std::swap(head, other.head);
        std::swap(tail, other.tail);
        std::swap(count, other.count);
    }

    friend bool operator==(const RecordList &a, const RecordList &b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const RecordList &a, const RecordList &b) { return !(a == b); }

private:
    static Chunk *newChunk(unsigned at)
    {
        Chunk *chunk = new Chunk;
        chunk->first = chunk->last = uint16_t(at);
        chunk->live = 0;
        // new leaves the members unset, and a stray bit would hide an element. The item slots may
        // stay unset, being outside the window.
        std::fill(std::begin(chunk->erased), std::end(chunk->erased), 0);
        return chunk;
    }

    // A null neighbour means that end of the list: with both null the chunk becomes head and tail
    // at once.
    void link(Chunk *chunk, Chunk *prev, Chunk *next)
    {
        chunk->prev = prev;
        chunk->next = next;
        (prev ? prev->next : head) = chunk;
        (next ? next->prev : tail) = chunk;
    }

    static unsigned firstLive(const Chunk *chunk)
    {
        unsigned i = chunk->first;
        // Needs no bound, because a linked chunk has a live slot.
        while (chunk->isErased(i))
            ++i;
        return i;
    }

    Chunk *head = nullptr;
    Chunk *tail = nullptr;
    size_type count = 0;
};
