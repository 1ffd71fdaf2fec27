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
// twice as many as the text has characters.
//
// A match splits the pattern at its runs (%): the first piece must match at
// the text's start, the last at its end, each other piece where it first
// occurs after the one before (the leftmost place leaves the most room for
// the rest, so nothing is ever tried again). A piece of plain characters is
// found in one pass over the text (KMP); a longer piece with _ or a list in
// one pass that keeps, 64 to a word, which of its elements match so far
// (shift-and: the piece's length / 64 words per character of the text, and
// the piece's length for each kind of character met first: characters that
// every element of the piece treats alike are one kind); a short one is
// tried at each place. The match asks its stop as it goes.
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
    // The same, asking `stop` every 64 Ki steps: a non-zero answer ends the
    // match with nullopt.
    struct Stop {
        int (*check)(void*) = nullptr;
        void* arg = nullptr;
    };
    std::optional<bool> matches(QStringView text, const Stop& stop) const;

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
    // The elements between two runs; a piece of plain characters has its
    // KMP table, one entry per element, from `table` in m_fallback.
    // A long piece with _ or a list has the places in m_bounds where any of
    // its elements changes its answer, from `bounds` on: the characters
    // between two of them are one kind to the piece, and share one mask.
    struct Piece {
        std::uint32_t begin = 0, end = 0;
        bool plain = true;
        std::uint32_t table = 0;
        std::uint32_t bounds = 0, boundCount = 0;
        qsizetype size() const { return qsizetype(end - begin); }
    };
    class Steps;
    // Which elements of a piece each kind of character matches, one bit
    // each, for the kinds met last (a few MiB at most, in SQLite's memory). A
    // pattern serves one statement on one thread at a time.
    struct Masks {
        std::size_t words = 0, places = 0;
        std::vector<std::uint64_t, LikeMemory::Allocator<std::uint64_t>> bits;
        std::vector<std::uint64_t, LikeMemory::Allocator<std::uint64_t>> tags;   // piece << 32 | kind, + 1
    };
    const std::uint64_t* maskOf(std::size_t pieceIndex, char16_t c, Steps& steps) const;
    qsizetype shiftAnd(std::size_t pieceIndex, const char16_t* t, qsizetype from, qsizetype limit, Steps& steps) const;
    bool elementMatches(const Element& e, char16_t x) const;
    bool matchesAt(const Piece& piece, const char16_t* t) const;
    // Where `piece` first matches wholly inside t[from, limit); -1 if nowhere.
    qsizetype find(std::size_t pieceIndex, const char16_t* t, qsizetype from, qsizetype limit, Steps& steps) const;

    qsizetype m_fixed = 0;
    bool m_anyRun = false;
    bool m_built = false;
    std::vector<Element, LikeMemory::Allocator<Element>> m_elements;
    std::vector<Range, LikeMemory::Allocator<Range>> m_ranges;
    std::vector<Piece, LikeMemory::Allocator<Piece>> m_pieces;
    std::vector<std::uint32_t, LikeMemory::Allocator<std::uint32_t>> m_fallback;
    std::vector<std::uint32_t, LikeMemory::Allocator<std::uint32_t>> m_bounds;
    mutable Masks m_masks;
};

} // namespace JetSql
