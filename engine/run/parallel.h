#pragma once

#include "engine/system/cpucount.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// Helpers that spread one pass over a large array across the processors. Small
// inputs run on the calling thread.

// The number of threads for count items when each should get at least
// minPerThread of them.
inline size_t parallelThreads(size_t count, size_t minPerThread)
{
    const size_t processors = size_t(std::max(1, usableProcessors()));
    return std::max<size_t>(1, std::min(processors, count / std::max<size_t>(1, minPerThread)));
}

// Calls work(begin, end) for contiguous ranges that cover [0, count), one per
// thread; the calling thread takes the first range, and every range for which
// no thread could be created. An exception thrown by work (std::bad_alloc) on
// any thread is thrown again on the calling thread once all ranges are done.
template <typename Work> void parallelRanges(size_t count, size_t minPerThread, Work work)
{
    const size_t threads = parallelThreads(count, minPerThread);
    if (threads <= 1) {
        work(size_t(0), count);
        return;
    }
    const size_t chunk = (count + threads - 1) / threads;
    std::vector<std::exception_ptr> failures(threads);
    const auto guarded = [&](size_t t) {
        try {
            work(t * chunk, std::min(count, (t + 1) * chunk));
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    size_t started = 1;
    try {
        pool.reserve(threads);
        for (; started < threads && started * chunk < count; ++started)
            pool.emplace_back(guarded, started);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    guarded(0);
    for (size_t t = started; t < threads && t * chunk < count; ++t)
        guarded(t);
    for (std::thread &thread : pool)
        thread.join();
    for (const std::exception_ptr &failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
}

// Calls work(state, first, last) for ranges of at most chunk items that cover
// [0, count), handed to the threads one at a time as each becomes free, so
// that a stretch of costly items is shared out; each thread makes its state
// with makeState() first. The threads are as many as parallelThreads gives.
template <typename MakeState, typename Work>
void parallelChunks(size_t count, size_t minPerThread, size_t chunk, MakeState makeState, Work work)
{
    std::atomic<size_t> next(0);
    const size_t chunks = (count + chunk - 1) / chunk;
    parallelRanges(parallelThreads(count, minPerThread), 1, [&](size_t, size_t) {
        decltype(auto) state = makeState();
        for (size_t c; (c = next++) < chunks;)
            work(state, c * chunk, std::min(count, (c + 1) * chunk));
    });
}

// The same over the count elements of [begin, end) of a list: work(state,
// first, last, index), index being the position of first from begin.
template <typename Iterator, typename MakeState, typename Work>
void parallelIteratorChunks(Iterator begin, Iterator end, size_t count, size_t minPerThread, size_t chunk,
    MakeState makeState, Work work)
{
    std::vector<Iterator> bounds { begin };
    size_t walked = 0;
    for (Iterator it = begin; it != end; ++it) {
        if (++walked % chunk == 0)
            bounds.push_back(std::next(it));
    }
    if (bounds.back() != end)
        bounds.push_back(end);
    parallelChunks(count, minPerThread, chunk, makeState, [&](auto &state, size_t first, size_t) {
        const size_t c = first / chunk;
        work(state, bounds[c], bounds[c + 1], first);
    });
}

// The number of items of a that the first k items of the stable merge of the
// sorted ranges a and b hold (the rest of the k come from b).
template <typename Iterator, typename Less>
size_t mergeSplit(Iterator a, size_t aCount, Iterator b, size_t bCount, size_t k, Less less)
{
    size_t low = k > bCount ? k - bCount : 0, high = std::min(k, aCount);
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        // Equal items of a come first: a[middle] is among the k when it does
        // not come after the b item that would otherwise be the k-th.
        if (!less(b[ptrdiff_t(k - middle - 1)], a[ptrdiff_t(middle)]))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// std::stable_sort of items: runs sorted on several threads, then merged
// pairwise, every merge cut into pieces for all threads at the points where
// a stable merge would be (std::merge keeps equal items of the left run first,
// so the whole sort stays stable).
template <typename T, typename Less> void parallelStableSort(std::vector<T> &items, Less less)
{
    const size_t count = items.size();
    const size_t threads = parallelThreads(count, 50000);
    if (threads <= 1) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    // Runs of at most 64 KiB: the buffer std::stable_sort takes for a run is
    // then small enough for the allocator to reuse, where one of a large run
    // would stay resident after the sort.
    const size_t chunk = std::min((count + threads - 1) / threads, std::max<size_t>(1, 65536 / sizeof(T)));
    std::vector<size_t> bounds;
    for (size_t at = 0; at < count; at += chunk)
        bounds.push_back(at);
    bounds.push_back(count);
    parallelRanges(bounds.size() - 1, 1, [&](size_t first, size_t last) {
        for (size_t run = first; run < last; ++run)
            std::stable_sort(
                items.begin() + ptrdiff_t(bounds[run]), items.begin() + ptrdiff_t(bounds[run + 1]), less);
    });

    struct Piece {
        size_t aBegin, aEnd, bBegin, bEnd, out;
        bool lastOfPair;
    };
    std::vector<T> merged(count);
    while (bounds.size() > 2) {
        const size_t runs = bounds.size() - 1;
        const size_t piecesPerPair = std::max<size_t>(1, 2 * threads / ((runs + 1) / 2));
        std::vector<Piece> pieces;
        for (size_t run = 0; run < runs; run += 2) {
            const size_t begin = bounds[run], middle = bounds[run + 1];
            const size_t end = run + 2 < bounds.size() ? bounds[run + 2] : middle;
            for (size_t p = 0; p < piecesPerPair; ++p)
                pieces.push_back({ begin, middle, middle, end, (end - begin) * p / piecesPerPair,
                    p + 1 == piecesPerPair });
        }
        // The cut points of every piece, then the pieces themselves.
        parallelRanges(pieces.size(), 1, [&](size_t first, size_t last) {
            for (size_t i = first; i < last; ++i) {
                Piece &piece = pieces[i];
                const size_t k = piece.out;
                const size_t fromA
                    = mergeSplit(items.begin() + ptrdiff_t(piece.aBegin), piece.aEnd - piece.aBegin,
                        items.begin() + ptrdiff_t(piece.bBegin), piece.bEnd - piece.bBegin, k, less);
                piece.out = piece.aBegin + k;
                piece.aBegin += fromA;
                piece.bBegin += k - fromA;
            }
        });
        parallelRanges(pieces.size(), 1, [&](size_t first, size_t last) {
            for (size_t i = first; i < last; ++i) {
                const Piece &piece = pieces[i];
                const Piece *next = piece.lastOfPair ? nullptr : &pieces[i + 1];
                const size_t aEnd = next ? next->aBegin : piece.aEnd;
                const size_t bEnd = next ? next->bBegin : piece.bEnd;
                std::merge(std::make_move_iterator(items.begin() + ptrdiff_t(piece.aBegin)),
                    std::make_move_iterator(items.begin() + ptrdiff_t(aEnd)),
                    std::make_move_iterator(items.begin() + ptrdiff_t(piece.bBegin)),
                    std::make_move_iterator(items.begin() + ptrdiff_t(bEnd)),
                    merged.begin() + ptrdiff_t(piece.out), less);
            }
        });
        items.swap(merged);
        std::vector<size_t> next;
        for (size_t i = 0; i < bounds.size(); i += 2)
            next.push_back(bounds[i]);
        if (next.back() != count)
            next.push_back(count);
        bounds.swap(next);
    }
}
