#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

// The expected sums of a record: a doubly linked list of pointers to strings,
// in one word. A list of one sum, the common case, holds the pointer itself and
// costs no allocation, neither does the working copy made of it for every
// check; a longer list holds its first node, tagged in the lowest bit, and keeps
// every sum in a node. A lone sum at an odd address (never one from strdup) is
// kept in a node too, so that no pointer is mistaken for the tag. The list
// holds pointers only (never null ones): the strings belong to whoever made them.
class SumList
{
    struct Node {
        Node *prev; // the first node's prev is the last node
        Node *next; // null after the last node
        char *sum;
    };

public:
    template <bool Const> class Iterator
    {
        using List = std::conditional_t<Const, const SumList, SumList>;

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = char *;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, char *const *, char **>;
        using reference = std::conditional_t<Const, char *const &, char *&>;

        Iterator() = default;
        // An iterator converts to a const one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false> &other)
            : list(other.list)
            , node(other.node)
            , atEnd(other.atEnd)
        {
        }

        reference operator*() const { return node ? node->sum : list->word; }
        pointer operator->() const { return &**this; }
        Iterator &operator++()
        {
            if (node)
                node = node->next;
            atEnd = !node;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator &operator--()
        {
            if (atEnd) {
                atEnd = false;
                const Node *first = list->head();
                node = first ? first->prev : nullptr;
            } else {
                node = node->prev;
            }
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iterator &a, const Iterator &b)
        {
            return a.node == b.node && a.atEnd == b.atEnd;
        }
        friend bool operator!=(const Iterator &a, const Iterator &b) { return !(a == b); }

    private:
        friend class SumList;
        template <bool> friend class Iterator;
        Iterator(List *list, Node *node, bool atEnd)
            : list(list)
            , node(node)
            , atEnd(atEnd)
        {
        }

        List *list = nullptr;
        Node *node = nullptr; // null: the lone sum of the list's word, or the end
        bool atEnd = true;
    };

    using value_type = char *;
    using reference = char *&;
    using const_reference = char *const &;
    using size_type = std::size_t;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    SumList() = default;
    // Throws std::bad_alloc when sum needs a node and none can be had.
    explicit SumList(char *sum) { push_front(sum); }
    // New nodes holding the same pointers.
    SumList(const SumList &other) { copyFrom(other); }
    SumList &operator=(const SumList &other)
    {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    SumList(SumList &&other) noexcept
        : word(other.word)
    {
        other.word = nullptr;
    }
    SumList &operator=(SumList &&other) noexcept
    {
        if (this != &other) {
            clear();
            word = other.word;
            other.word = nullptr;
        }
        return *this;
    }
    ~SumList() { clear(); }

    bool empty() const { return !word; }
    size_type size() const
    {
        const Node *first = head();
        if (!first)
            return word ? 1 : 0;
        size_type n = 0;
        for (const Node *node = first; node; node = node->next)
            ++n;
        return n;
    }

    iterator begin() { return iterator(this, head(), empty()); }
    iterator end() { return iterator(this, nullptr, true); }
    const_iterator begin() const { return const_iterator(this, head(), empty()); }
    const_iterator end() const { return const_iterator(this, nullptr, true); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    reference front() { return head() ? head()->sum : word; }
    const_reference front() const { return head() ? head()->sum : word; }
    reference back() { return head() ? head()->prev->sum : word; }
    const_reference back() const { return head() ? head()->prev->sum : word; }

    // Throws std::bad_alloc, leaving the list as it was, when no node can be had.
    void push_front(char *sum)
    {
        if (!word && !tagged(sum)) {
            word = sum;
            return;
        }
        Node *first = head();
        if (!first && word) {
            // The lone sum moves into a node of its own, behind the new one.
            first = new Node { nullptr, nullptr, word };
            first->prev = first;
        }
        Node *node;
        try {
            node = new Node { first ? first->prev : nullptr, first, sum };
        } catch (...) {
            if (!head())
                delete first;
            throw;
        }
        if (first)
            first->prev = node;
        else
            node->prev = node;
        setHead(node);
    }

    // Releases the nodes; the strings stay.
    void clear()
    {
        for (Node *node = head(); node;) {
            Node *next = node->next;
            delete node;
            node = next;
        }
        word = nullptr;
    }

    friend bool operator==(const SumList &a, const SumList &b)
    {
        const_iterator i = a.begin(), j = b.begin();
        for (; i != a.end() && j != b.end(); ++i, ++j) {
            if (*i != *j)
                return false;
        }
        return i == a.end() && j == b.end();
    }
    friend bool operator!=(const SumList &a, const SumList &b) { return !(a == b); }

private:
    static bool tagged(const char *bits) { return reinterpret_cast<uintptr_t>(bits) & 1; }
    Node *head() const
    {
        return tagged(word) ? reinterpret_cast<Node *>(reinterpret_cast<uintptr_t>(word) - 1) : nullptr;
    }
    void setHead(Node *node) { word = reinterpret_cast<char *>(reinterpret_cast<uintptr_t>(node) | 1); }

    void copyFrom(const SumList &other)
    {
        const Node *from = other.head();
        if (!from) {
            word = other.word;
            return;
        }
        Node *first = nullptr, *tail = nullptr;
        try {
            for (; from; from = from->next) {
                Node *node = new Node { tail, nullptr, from->sum };
                if (tail)
                    tail->next = node;
                else
                    first = node;
                tail = node;
                first->prev = tail;
            }
        } catch (...) {
            for (Node *node = first; node;) {
                Node *next = node->next;
                delete node;
                node = next;
            }
            throw;
        }
        setHead(first);
    }

    // The lone sum, or the first node tagged in its lowest bit, or null.
    char *word = nullptr;
};
