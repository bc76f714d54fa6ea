#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

// The expected sums of a record: a doubly linked list of pointers to strings.
// Its last element, the sum a record is constructed with, is kept in the list
// object itself; only the sums added in front of it take a node. A record with
// one sum, the common case, thus costs no allocation for its list, and neither
// does the working copy made of it for every check. The list holds pointers
// only (never null ones): the strings belong to whoever made them.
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

        reference operator*() const { return node ? node->sum : list->lastSum; }
        pointer operator->() const { return &**this; }
        Iterator &operator++()
        {
            if (node)
                node = node->next; // past the last node: the list's own element
            else
                atEnd = true;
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
            if (atEnd)
                atEnd = false;
            else if (node)
                node = node->prev;
            else
                node = list->head->prev;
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
        Node *node = nullptr; // null: the list's own element, or the end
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
    explicit SumList(char *sum)
        : lastSum(sum)
    {
    }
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
        : head(other.head)
        , lastSum(other.lastSum)
    {
        other.head = nullptr;
        other.lastSum = nullptr;
    }
    SumList &operator=(SumList &&other) noexcept
    {
        if (this != &other) {
            clear();
            head = other.head;
            lastSum = other.lastSum;
            other.head = nullptr;
            other.lastSum = nullptr;
        }
        return *this;
    }
    ~SumList() { clear(); }

    bool empty() const { return !lastSum; }
    size_type size() const
    {
        size_type n = lastSum ? 1 : 0;
        for (const Node *node = head; node; node = node->next)
            ++n;
        return n;
    }

    iterator begin() { return head ? iterator(this, head, false) : iterator(this, nullptr, !lastSum); }
    iterator end() { return iterator(this, nullptr, true); }
    const_iterator begin() const
    {
        return head ? const_iterator(this, head, false) : const_iterator(this, nullptr, !lastSum);
    }
    const_iterator end() const { return const_iterator(this, nullptr, true); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    reference front() { return head ? head->sum : lastSum; }
    const_reference front() const { return head ? head->sum : lastSum; }
    reference back() { return lastSum; }
    const_reference back() const { return lastSum; }

    // Throws std::bad_alloc, leaving the list as it was, when no node can be had.
    void push_front(char *sum)
    {
        if (!lastSum) {
            lastSum = sum;
            return;
        }
        Node *node = new Node { head ? head->prev : nullptr, head, sum };
        if (head)
            head->prev = node;
        else
            node->prev = node;
        head = node;
    }

    // Releases the nodes; the strings stay.
    void clear()
    {
        while (head) {
            Node *next = head->next;
            delete head;
            head = next;
        }
        lastSum = nullptr;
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
    void copyFrom(const SumList &other)
    {
        lastSum = other.lastSum;
        Node *tail = nullptr;
        try {
            for (const Node *from = other.head; from; from = from->next) {
                Node *node = new Node { tail, nullptr, from->sum };
                if (tail)
                    tail->next = node;
                else
                    head = node;
                tail = node;
                head->prev = tail;
            }
        } catch (...) {
            clear();
            throw;
        }
    }

    Node *head = nullptr;
    char *lastSum = nullptr;
};
