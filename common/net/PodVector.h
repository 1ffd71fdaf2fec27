#pragma once
// A vector of plain values (numbers, flags, characters) for the columns of a
// client data set. A large one lives in pages of its own and grows by
// remapping them: its values are never copied to grow, the old and the new
// buffer never exist at once, and room reserved but not yet written costs no
// memory. Small ones use the heap. The subset of std::vector the column
// store needs.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

template <class T>
class PodVector {
    static_assert(std::is_trivially_copyable_v<T>, "plain values only");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    PodVector() = default;
    PodVector(const PodVector& o) { append(o.begin(), o.end()); }
    PodVector(PodVector&& o) noexcept { swap(o); }
    PodVector& operator=(const PodVector& o)
    {
        if (this != &o) {
            PodVector copy(o);
            swap(copy);
        }
        return *this;
    }
    PodVector& operator=(PodVector&& o) noexcept
    {
        PodVector gone(std::move(o));
        swap(gone);
        return *this;
    }
    ~PodVector() { release(); }

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_cap; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }

    void reserve(std::size_t n)
    {
        if (n > m_cap)
            reallocate(n);
    }
    void push_back(const T& v)
    {
        if (m_size == m_cap)
            reallocate(m_cap ? m_cap * 2 : 16);
        m_data[m_size++] = v;
    }
    void emplace_back() { push_back(T{}); }
    // New values are zero (as std::vector's value-initialised ones).
    void resize(std::size_t n)
    {
        const std::size_t old = m_size;
        resizeUninitialized(n);
        if (n > old)
            std::memset(static_cast<void*>(m_data + old), 0, (n - old) * sizeof(T));
    }
    // New values are left as they are, for a writer that fills them next.
    void resizeUninitialized(std::size_t n)
    {
        if (n > m_cap)
            reallocate(std::max(n, m_cap + m_cap / 2));
        m_size = n;
    }
    void append(const T* first, const T* last)
    {
        const std::size_t n = std::size_t(last - first);
        const std::size_t at = m_size;
        resizeUninitialized(m_size + n);
        if (n)
            std::memcpy(static_cast<void*>(m_data + at), first, n * sizeof(T));
    }
    iterator erase(iterator pos)
    {
        const std::size_t i = std::size_t(pos - m_data);
        std::memmove(static_cast<void*>(m_data + i), m_data + i + 1, (m_size - i - 1) * sizeof(T));
        --m_size;
        return m_data + i;
    }
    void clear() { m_size = 0; }
    void shrink_to_fit()
    {
        if (m_size == 0)
            release();
        else if (m_cap > m_size)
            reallocate(m_size);
    }
    void swap(PodVector& o) noexcept
    {
        std::swap(m_data, o.m_data);
        std::swap(m_size, o.m_size);
        std::swap(m_cap, o.m_cap);
        std::swap(m_mapped, o.m_mapped);
    }

private:
    // From this size on a buffer has pages of its own.
    static constexpr std::size_t MapFrom = 256 * 1024;

    static std::size_t pageRounded(std::size_t bytes)
    {
        static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }
    std::size_t bytesHeld() const { return m_mapped ? pageRounded(m_cap * sizeof(T)) : m_cap * sizeof(T); }

    void reallocate(std::size_t cap)
    {
        const std::size_t want = cap * sizeof(T);
        void* p = nullptr;
        bool mapped = false;
        if (want >= MapFrom) {
            const std::size_t bytes = pageRounded(want);
            if (m_mapped) {
                p = mremap(m_data, bytesHeld(), bytes, MREMAP_MAYMOVE);
            } else {
                p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p != MAP_FAILED && m_size)
                    std::memcpy(p, m_data, m_size * sizeof(T));
                if (p != MAP_FAILED)
                    std::free(m_data);
            }
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            mapped = true;
            cap = bytes / sizeof(T);
        } else if (m_mapped) {
            p = std::malloc(want);
            if (!p)
                throw std::bad_alloc();
            std::memcpy(p, m_data, std::min(m_size, cap) * sizeof(T));
            munmap(m_data, bytesHeld());
        } else {
            p = std::realloc(m_data, want);
            if (!p)
                throw std::bad_alloc();
        }
        m_data = static_cast<T*>(p);
        m_cap = cap;
        m_mapped = mapped;
        if (m_size > m_cap)
            m_size = m_cap;
    }
    void release()
    {
        if (m_mapped)
            munmap(m_data, bytesHeld());
        else
            std::free(m_data);
        m_data = nullptr;
        m_size = m_cap = 0;
        m_mapped = false;
    }

    T* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_cap = 0;
    bool m_mapped = false;
};
