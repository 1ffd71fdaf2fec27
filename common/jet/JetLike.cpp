/*
 * Decides whether texts match a LIKE pattern, leaving the costly preparation until a text is long
 * enough to match. read checks the brackets and adds up the least length, build turns the same
 * pattern into elements and cuts them into pieces at the runs, and matches folds the text and
 * places the pieces from left to right, the middle ones through find. The calls must come in that
 * order: an unbuilt pattern has no pieces and answers false. The character masks fill up during
 * matches and stay for later texts. A Steps object carries the work count and the caller's stop
 * through one match.
 */
#include "JetLike.h"

#include "JetSql.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <new>
#include <sqlite3.h>

namespace JetSql {

namespace {
// Added to in lumps: read and build add the pattern's length when they finish, and a match adds
// its steps when its Steps object ends, so the steps of a match still running do not show yet.
std::atomic<std::int64_t> g_work{0};
constexpr qsizetype TickEvery = 64 * 1024;
// Lists longer than this are sorted once and looked up by halves.
constexpr std::uint32_t ShortList = 8;
// A piece with _ or a list longer than this is searched bit-parallel, with
// the masks of up to MaskSlots characters in at most MaskBytes (or one mask).
constexpr qsizetype ShortPiece = 16;
constexpr std::size_t MaskSlots = 4096;
constexpr std::size_t MaskBytes = 4 * 1024 * 1024;
} // namespace

namespace LikeMemory {

void* take(std::size_t bytes)
{
    // sqlite3_malloc64 reports failure with null, but std::vector relies on an exception and would
    // go on to construct elements at the null address.
    void* p = sqlite3_malloc64(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Blocks from take have to come back here, since sqlite3_free accepts only memory from SQLite's
// own allocator.
void give(void* p) { sqlite3_free(p); }

} // namespace LikeMemory

std::optional<LikePattern> LikePattern::read(QStringView pattern, const std::function<void()>& tick)
{
    LikePattern out;
    const qsizetype n = pattern.size();
    qsizetype nextTick = TickEvery;
    for (qsizetype i = 0; i < n; ++i) {
        // A list moves i on by its whole length, so i can jump past nextTick: hence >= and a next
        // tick counted from where i now stands.
        if (i >= nextTick) {
            nextTick = i + TickEvery;
            if (tick)
                tick();
        }
        const QChar c = pattern[i];
        if (c == u'%') {
            out.m_anyRun = true;
        } else if (c == u'[') {
            // The first ] closes the list, so "[]]" is an empty list followed by a plain ].
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0)
                return std::nullopt;
            // "a%[bc]_" counts a, the list and _, giving 3 with m_anyRun set: mayMatch then
            // refuses texts of fewer than 3 characters.
            if (close > i + 1)
                ++out.m_fixed;   // "[]" is the empty string
            i = close;
        } else {
            ++out.m_fixed;
        }
    }
    g_work += n;
    return out;
}

// Needs the very pattern that read accepted: the ] looked up below is used without a test, and
// m_fixed has to agree with the elements made here. Elements and pieces refer to the other vectors
// by index, because pointers would go stale when a vector grows.
void LikePattern::build(QStringView pattern)
{
    if (m_built)
        return;
    m_built = true;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern[i].toCaseFolded().unicode();
        if (c == u'%') {
            // A run after a run adds nothing.
            if (m_elements.empty() || m_elements.back().kind != Element::AnyRun)
                m_elements.push_back({Element::AnyRun});
        } else if (c == u'_') {
            m_elements.push_back({Element::One});
        } else if (c == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            const QStringView body = pattern.mid(i + 1, close - i - 1);
            i = close;
            if (body.isEmpty())
                continue;
            // Brackets around one character take away its special meaning: "[%]" is a literal %,
            // and "[!]" a literal ! rather than a negated list of nothing. Being a literal, it
            // also leaves its piece plain and open to KMP.
            if (body.size() == 1) {
                // "[a]" is the character itself.
                Element e{Element::Literal};
                e.c = body[0].toCaseFolded().unicode();
                m_elements.push_back(e);
                continue;
            }
            Element e{Element::List};
            e.first = std::uint32_t(m_ranges.size());
            qsizetype j = 0;
            if (body.size() > 1 && body[0] == u'!') {
                e.negate = true;
                j = 1;
            }
            for (; j < body.size(); ++j) {
                const char16_t lo = body[j].toCaseFolded().unicode();
                // A - makes a range only with a character on either side of it: "[a-c]" gives one
                // range, "[a-]" the two entries a and -.
                if (j + 2 < body.size() && body[j + 1] == u'-') {
                    m_ranges.push_back({lo, body[j + 2].toCaseFolded().unicode()});
                    j += 2;
                } else {
                    m_ranges.push_back({lo, lo});
                }
            }
            const auto begin = m_ranges.begin() + e.first;
            if (m_ranges.end() - begin > qsizetype(ShortList)) {
                // Sorted and merged: each character is then found in a few steps.
                std::sort(begin, m_ranges.end(), [](Range a, Range b) { return a.lo < b.lo; });
                // out is the last range kept, r the one being read. Touching ranges join as well
                // as overlapping ones: a-c, d-f, h-h become a-f, h-h. If the first range is empty,
                // the next usable one replaces it; if all are, a single empty range stays and
                // matches nothing.
                auto out = begin;
                for (auto r = begin + 1; r != m_ranges.end(); ++r) {
                    if (r->lo > r->hi)
                        continue;   // "[z-a]": matches nothing
                    if (out->lo > out->hi)
                        *out = *r;
                    else if (std::uint32_t(r->lo) <= std::uint32_t(out->hi) + 1)
                        out->hi = std::max(out->hi, r->hi);
                    else
                        *++out = *r;
                }
                m_ranges.erase(out + 1, m_ranges.end());
                e.sorted = true;
            }
            e.count = std::uint32_t(m_ranges.size()) - e.first;
            m_elements.push_back(e);
        } else {
            Element e{Element::Literal};
            e.c = c;
            m_elements.push_back(e);
        }
    }
    // The pieces between runs, and each plain piece's KMP table: where to go
    // on after k of its characters matched and the next did not.
    const auto count = std::uint32_t(m_elements.size());
    // The <= yields a piece after a closing run too: "a%" gives the piece a and an empty one, and
    // an empty pattern gives one empty piece, which only an empty text matches. Runs were merged
    // above, so a piece between two runs is never empty, which find depends on.
    for (std::uint32_t b = 0; b <= count;) {
        std::uint32_t e = b;
        while (e < count && m_elements[e].kind != Element::AnyRun)
            ++e;
        Piece piece{b, e};
        for (std::uint32_t k = b; k < e && piece.plain; ++k)
            piece.plain = m_elements[k].kind == Element::Literal;
        if (piece.plain && e > b) {
            piece.table = std::uint32_t(m_fallback.size());
            m_fallback.push_back(0);
            // border is the length of the longest proper prefix that also ends at element k. For
            // "abab" the table is 0, 0, 1, 2: after "aba" and a mismatch, the search goes on with
            // the final a already matched.
            std::uint32_t border = 0;
            for (std::uint32_t k = 1; k < e - b; ++k) {
                const char16_t c = m_elements[b + k].c;
                while (border > 0 && m_elements[b + border].c != c)
                    border = m_fallback[piece.table + border - 1];
                if (m_elements[b + border].c == c)
                    ++border;
                m_fallback.push_back(border);
            }
        }
        if (!piece.plain && piece.size() > ShortPiece) {
            // Each literal or range adds the code where it starts and the one just after its end.
            // A literal a and the list [c-e] give a, b, c, f, so c, d and e fall between the same
            // two bounds. Negating a list flips its answers but not the places where they change,
            // and _ never changes its answer. The bounds are 32 bits wide because the end after
            // 0xFFFF is 0x10000.
            piece.bounds = std::uint32_t(m_bounds.size());
            for (std::uint32_t k = b; k < e; ++k) {
                const Element& el = m_elements[k];
                if (el.kind == Element::Literal) {
                    m_bounds.push_back(el.c);
                    m_bounds.push_back(std::uint32_t(el.c) + 1);
                } else if (el.kind == Element::List) {
                    for (std::uint32_t r = el.first; r < el.first + el.count; ++r) {
                        if (m_ranges[r].lo > m_ranges[r].hi)
                            continue;
                        m_bounds.push_back(m_ranges[r].lo);
                        m_bounds.push_back(std::uint32_t(m_ranges[r].hi) + 1);
                    }
                }
            }
            const auto first = m_bounds.begin() + piece.bounds;
            std::sort(first, m_bounds.end());
            m_bounds.erase(std::unique(first, m_bounds.end()), m_bounds.end());
            piece.boundCount = std::uint32_t(m_bounds.size()) - piece.bounds;
        }
        m_pieces.push_back(piece);
        b = e + 1;
    }
    g_work += n;
}

// x must be folded already, as the elements are: codes are compared as they stand.
bool LikePattern::elementMatches(const Element& e, char16_t x) const
{
    switch (e.kind) {
    case Element::AnyRun:
    case Element::One:
        return true;
    case Element::Literal:
        return e.c == x;
    case Element::List: {
        const Range* begin = m_ranges.data() + e.first;
        const Range* end = begin + e.count;
        bool in = false;
        if (e.sorted) {
            // The sorted ranges do not overlap, so only the last one starting at or before x can
            // hold it. upper_bound gives the range after that one.
            const Range* r = std::upper_bound(begin, end, x, [](char16_t v, Range a) { return v < a.lo; });
            in = r != begin && (r - 1)->lo <= x && x <= (r - 1)->hi;
        } else {
            for (const Range* r = begin; r != end && !in; ++r)
                in = x >= r->lo && x <= r->hi;
        }
        // Negation comes after the search, so "[!z-a]", whose range is empty, matches every
        // character.
        return in != e.negate;
    }
    }
    return false;
}

// Counts a match's steps and asks its stop every TickEvery of them.
class LikePattern::Steps {
public:
    explicit Steps(const Stop& stop) : m_stop(stop) {}
    ~Steps() { g_work += m_done + m_since; }
    // False once the stop has answered.
    bool take(std::int64_t n)
    {
        m_since += n;
        if (m_since < TickEvery)
            return !m_stopped;
        // The count starts again even when the stop says no, so it is asked about once per
        // TickEvery steps. m_stopped is never reset: a caller may ignore one result and still
        // learn of the stop at its next call.
        m_done += m_since;
        m_since = 0;
        if (m_stop.check && m_stop.check(m_stop.arg))
            m_stopped = true;
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    const Stop& m_stop;
    std::int64_t m_done = 0, m_since = 0;
    bool m_stopped = false;
};

// Reads piece.size() characters from t without checking a limit, so the caller must know that they
// are there.
bool LikePattern::matchesAt(const Piece& piece, const char16_t* t) const
{
    for (std::uint32_t k = piece.begin; k < piece.end; ++k, ++t)
        if (!elementMatches(m_elements[k], *t))
            return false;
    return true;
}

// Returns the mask for c, with bit k set if element k of the piece matches it. The pointer holds
// only until the next call, which may refill the same slot. The masks are written even though the
// method is const, so two threads must not match with one pattern at once.
const std::uint64_t* LikePattern::maskOf(std::size_t pieceIndex, char16_t c, Steps& steps) const
{
    const Piece& piece = m_pieces[pieceIndex];
    if (m_masks.places == 0) {
        // Room for the longest such piece's masks; as many characters as fit in MaskBytes.
        std::size_t longest = 0;
        for (const Piece& p : m_pieces)
            if (!p.plain)
                longest = std::max(longest, std::size_t(p.size()));
        m_masks.words = (longest + 63) / 64;
        // A piece of 100 elements needs 2 words, and the slot count is capped at 4096. One of
        // 65536 needs 1024 words, or 8 KiB, which leaves 512 slots. The lower limit of 1 keeps a
        // slot for a mask larger than MaskBytes.
        m_masks.places = std::clamp<std::size_t>(MaskBytes / (m_masks.words * 8), 1, MaskSlots);
        m_masks.bits.assign(m_masks.places * m_masks.words, 0);
        m_masks.tags.assign(m_masks.places, 0);
    }
    const std::uint32_t* bounds = m_bounds.data() + piece.bounds;
    // The kind is the number of bounds at or below c. With bounds a, b, c, f, both d and e are
    // kind 3 and z is kind 4.
    const auto kind = std::uint32_t(std::upper_bound(bounds, bounds + piece.boundCount, std::uint32_t(c)) - bounds);
    // The + 1 keeps 0 free to mean an unused slot, as piece 0 and kind 0 would otherwise give that
    // tag.
    const std::uint64_t tag = (std::uint64_t(pieceIndex) << 32 | kind) + 1;
    const std::size_t slot = std::size_t((tag * 0x9E3779B97F4A7C15ull) >> 32) % m_masks.places;
    std::uint64_t* mask = m_masks.bits.data() + slot * m_masks.words;
    // Each tag has just one slot, so another tag landing there simply overwrites the mask, which
    // is worked out again when next needed.
    if (m_masks.tags[slot] != tag) {
        m_masks.tags[slot] = tag;
        std::fill(mask, mask + m_masks.words, 0);
        for (std::uint32_t k = piece.begin; k < piece.end; ++k)
            if (elementMatches(m_elements[k], c))
                mask[(k - piece.begin) / 64] |= std::uint64_t(1) << ((k - piece.begin) % 64);
        steps.take(piece.size());
    }
    return mask;
}

qsizetype LikePattern::shiftAnd(std::size_t pieceIndex, const char16_t* t, qsizetype from, qsizetype limit,
                                Steps& steps) const
{
    const Piece& piece = m_pieces[pieceIndex];
    const std::size_t words = (std::size_t(piece.size()) + 63) / 64;
    const std::size_t top = std::size_t(piece.size() - 1) / 64;
    // The bit of the piece's last element within word top: 17 elements give bit 16 of word 0, and
    // 65 give bit 0 of word 1.
    const std::uint64_t done = std::uint64_t(1) << ((piece.size() - 1) % 64);
    // Bit k of the state: the piece's first k + 1 elements match the text
    // ending at the character read last.
    std::vector<std::uint64_t, LikeMemory::Allocator<std::uint64_t>> state(words, 0);
    for (qsizetype i = from; i < limit; ++i) {
        const std::uint64_t* mask = maskOf(pieceIndex, t[i], steps);
        // The 1 shifted in lets a new attempt begin at every character. After that, carry takes
        // bit 63 of each word into bit 0 of the next, and must be read before state[w] is
        // overwritten.
        std::uint64_t carry = 1;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t shifted = state[w] << 1 | carry;
            carry = state[w] >> 63;
            state[w] = shifted & mask[w];
        }
        if (state[top] & done)
            return i - piece.size() + 1;
        if (!steps.take(std::int64_t(words)))
            return -1;
    }
    return -1;
}

// Returns -1 both when the piece is not found and when the stop ended the search: the caller tells
// them apart with steps.stopped(). The piece must not be empty.
qsizetype LikePattern::find(std::size_t pieceIndex, const char16_t* t, qsizetype from, qsizetype limit, Steps& steps) const
{
    const Piece& piece = m_pieces[pieceIndex];
    const qsizetype m = piece.size();
    if (!piece.plain && m > ShortPiece)
        return shiftAnd(pieceIndex, t, from, limit, steps);
    if (piece.plain) {
        const Element* p = m_elements.data() + piece.begin;
        const std::uint32_t* fallback = m_fallback.data() + piece.table;
        qsizetype matched = 0;
        for (qsizetype i = from; i < limit; ++i) {
            std::int64_t taken = 1;
            // Falls back without moving i, so no text character is read again from an earlier
            // place. For "abab" in "abaabab", the a at index 3 drops matched from 3 to 1 to 0,
            // then matches as a new start, and the piece is found at 3.
            while (matched > 0 && p[matched].c != t[i]) {
                matched = fallback[matched - 1];
                ++taken;
            }
            if (p[matched].c == t[i] && ++matched == m)
                return i - m + 1;
            if (!steps.take(taken))
                return -1;
        }
        return -1;
    }
    for (qsizetype at = from; at + m <= limit; ++at) {
        std::uint32_t k = piece.begin;
        while (k < piece.end && elementMatches(m_elements[k], t[at + (k - piece.begin)]))
            ++k;
        if (k == piece.end)
            return at;
        if (!steps.take(k - piece.begin + 1))
            return -1;
    }
    return -1;
}

// Without a check function the match cannot be stopped, so the optional always holds a value.
bool LikePattern::matches(QStringView text) const { return *matches(text, Stop{}); }

std::optional<bool> LikePattern::matches(QStringView text, const Stop& stop) const
{
    ++g_work;
    // The length is checked before the text is folded, so a text too short costs no copy.
    if (!mayMatch(text.size()) || m_pieces.empty())
        return false;
    const QString folded = text.toString().toCaseFolded();
    const auto* t = reinterpret_cast<const char16_t*>(folded.utf16());
    const qsizetype n = folded.size();
    Steps steps(stop);
    const Piece& first = m_pieces.front();
    steps.take(n + first.size());
    // The length is compared first because matchesAt would otherwise read past a shorter text.
    if (m_pieces.size() == 1)
        return n == first.size() && matchesAt(first, t);
    // The first piece at the start, the last at the end (mayMatch saw that
    // the text holds both), the others each where it first occurs between.
    const Piece& last = m_pieces.back();
    // Middle pieces have to end before this place, so that they cannot use characters the last
    // piece needs. For "a%bc%d" on "axbcbcd" end is 6, bc is found at 2 and the search would go on
    // from 4.
    const qsizetype end = n - last.size();
    if (!matchesAt(first, t) || !matchesAt(last, t + end))
        return false;
    qsizetype at = first.size();
    for (std::size_t k = 1; k + 1 < m_pieces.size(); ++k) {
        at = find(k, t, at, end, steps);
        if (at < 0)
            return steps.stopped() ? std::nullopt : std::optional<bool>(false);
        at += m_pieces[k].size();
    }
    return true;
}

std::int64_t LikePattern::work() { return g_work.load(); }

std::optional<bool> likeMatch(const QString& pattern, const QString& text)
{
    std::optional<LikePattern> p = LikePattern::read(pattern);
    if (!p)
        return std::nullopt;
    // A text that cannot match skips build, and matches then refuses it by the same length test
    // without needing any elements.
    if (p->mayMatch(text.size()))
        p->build(pattern);
    return p->matches(text);
}

} // namespace JetSql
