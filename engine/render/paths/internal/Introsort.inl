#pragma once
// The introsort of RenderQueueOrder.h. Every inner loop checks its bound, so
// a comparator that is not a strict weak order only gives an unsorted range,
// never a step outside it.

#include <cstdint>
#include <utility>

namespace engine {
namespace introsort_detail {

// Insertion with a binary search for the place: the comparator is the cost,
// and a block of 32 takes about half the comparisons of a linear walk.
template <typename T, typename Less>
void insertionSort(T* first, T* end, Less& less) {
    for (T* i = first + 1; i < end; ++i) {
        if (!less(*i, *(i - 1))) continue;
        T value = std::move(*i);
        // The first place in [first, i - 1) that value goes before; i - 1 is
        // known to be one.
        T* low = first;
        T* high = i - 1;
        while (low < high) {
            T* middle = low + (high - low) / 2;
            if (less(value, *middle))
                high = middle;
            else
                low = middle + 1;
        }
        for (T* j = i; j > low; --j) *j = std::move(*(j - 1));
        *low = std::move(value);
    }
}

template <typename T, typename Less>
void siftDown(T* base, intptr_t root, intptr_t count, Less& less) {
    T value = std::move(base[root]);
    for (;;) {
        intptr_t child = 2 * root + 1;
        if (child >= count) break;
        if (child + 1 < count && less(base[child], base[child + 1])) ++child;
        if (!less(value, base[child])) break;
        base[root] = std::move(base[child]);
        root = child;
    }
    base[root] = std::move(value);
}

template <typename T, typename Less>
void heapSort(T* first, T* end, Less& less) {
    const intptr_t count = end - first;
    for (intptr_t i = count / 2; i-- > 0;) siftDown(first, i, count, less);
    for (intptr_t last = count - 1; last > 0; --last) {
        std::swap(first[0], first[last]);
        siftDown(first, 0, last, less);
    }
}

// Puts the median of a, b and c into a.
template <typename T, typename Less>
void medianToFront(T* a, T* b, T* c, Less& less) {
    if (less(*b, *a)) std::swap(*a, *b);
    if (less(*c, *b)) {
        std::swap(*b, *c);
        if (less(*b, *a)) std::swap(*a, *b);
    }
    std::swap(*a, *b);
}

template <typename T, typename Less>
void introsortLoop(T* first, T* end, intptr_t budget, Less& less) {
    while (end - first > kIntrosortInsertionThreshold) {
        if (budget == 0) {
            heapSort(first, end, less);
            return;
        }
        budget = budget * 3 / 4;
        medianToFront(first, first + (end - first) / 2, end - 1, less);
        // The pivot stays at *first while [first + 1, end) is split.
        T* i = first + 1;
        T* j = end - 1;
        for (;;) {
            while (i <= j && less(*i, *first)) ++i;
            while (i <= j && less(*first, *j)) --j;
            if (i >= j) break;
            std::swap(*i, *j);
            ++i;
            --j;
        }
        T* cut = i - 1;
        std::swap(*first, *cut);
        // The smaller side recursively, the larger one in this loop: the stack
        // stays logarithmic.
        if (cut - first < end - (cut + 1)) {
            introsortLoop(first, cut, budget, less);
            first = cut + 1;
        } else {
            introsortLoop(cut + 1, end, budget, less);
            end = cut;
        }
    }
    if (end - first > 1) insertionSort(first, end, less);
}

}  // namespace introsort_detail

template <typename T, typename Less>
void introsortRange(T* first, T* end, Less less) {
    if (end - first < 2) return;
    introsort_detail::introsortLoop(first, end, end - first, less);
}

}  // namespace engine
