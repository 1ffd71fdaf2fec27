#pragma once
// Jet's LIKE (ANSI-92 wildcards) read once and matched against many texts:
// % any run, _ one character, [abc] one of a list, [!abc] none of it, [a-z]
// a range; [%], [_] and [[] stand for the character itself; case-insensitive.
//
// A pattern may be as long as a call (16 MiB): reading it is one pass that
// holds nothing, and tells how many characters a matching text has at least.
// A text shorter than that is refused at once, so a long pattern costs its
// statement one pass, not one per row. Only a text long enough to match has
// the pattern's elements built (once, in SQLite's counted memory, which the
// server's budget may refuse with std::bad_alloc): there are then at most
// twice as many as the text has characters, and a match takes at most their
// number times the text's length.
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace JetSql {

namespace LikeMemory {
void* take(std::size_t bytes);   // throws std::bad_alloc
void give(void* p);

// Hands std::vector its blocks from SQLite's allocator.
template <class T>
struct Allocator {
    using value_type = T;
    Allocator() = default;
    template <class U>
    Allocator(const Allocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { give(p); }
    template <class U>
    bool operator==(const Allocator<U>&) const noexcept { return true; }
};
} // namespace LikeMemory

class LikePattern {
public:
    // One pass over the pattern, asking `tick` (which may throw) every 64 Ki
    // characters; nullopt for a '[' that is never closed.
    static std::optional<LikePattern> read(QStringView pattern, const std::function<void()>& tick = {});

    // Whether a text of `length` characters could match at all.
    bool mayMatch(qsizetype length) const { return length == m_fixed || (m_anyRun && length > m_fixed); }
    // Builds the elements from the pattern read (again: nothing).
    void build(QStringView pattern);
    bool built() const { return m_built; }
    // Whether `text` matches; a text that may match needs the elements built.
    bool matches(QStringView text) const;

    // The characters a matching text has at least (one per _, list and
    // other character), and whether it may have more (a % somewhere).
    qsizetype fixedLength() const { return m_fixed; }
    bool anyRun() const { return m_anyRun; }

    // Pattern characters read and match steps taken by every pattern of the
    // process so far: the work LIKE costs, for tests and the benchmark.
    static std::int64_t work();

private:
    struct Element {
        enum Kind : std::uint8_t { AnyRun, One, List, Literal };
        Kind kind = Literal;
        bool negate = false;
        bool sorted = false;     // ranges sorted and merged: looked up by halves
        char16_t c = 0;          // Literal
        std::uint32_t first = 0; // List: its ranges in m_ranges
        std::uint32_t count = 0;
    };
    struct Range {
        char16_t lo, hi;
    };
    bool elementMatches(const Element& e, char16_t x) const;

    qsizetype m_fixed = 0;
    bool m_anyRun = false;
    bool m_built = false;
    std::vector<Element, LikeMemory::Allocator<Element>> m_elements;
    std::vector<Range, LikeMemory::Allocator<Range>> m_ranges;
};

} // namespace JetSql
