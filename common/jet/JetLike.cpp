#include "JetLike.h"

#include "JetSql.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <new>
#include <sqlite3.h>

namespace JetSql {

namespace {
std::atomic<std::int64_t> g_work{0};
constexpr qsizetype TickEvery = 64 * 1024;
// Lists longer than this are sorted once and looked up by halves.
constexpr std::uint32_t ShortList = 8;
} // namespace

namespace LikeMemory {

void* take(std::size_t bytes)
{
    void* p = sqlite3_malloc64(bytes);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void give(void* p) { sqlite3_free(p); }

} // namespace LikeMemory

std::optional<LikePattern> LikePattern::read(QStringView pattern, const std::function<void()>& tick)
{
    LikePattern out;
    const qsizetype n = pattern.size();
    qsizetype nextTick = TickEvery;
    for (qsizetype i = 0; i < n; ++i) {
        if (i >= nextTick) {
            nextTick = i + TickEvery;
            if (tick)
                tick();
        }
        const QChar c = pattern[i];
        if (c == u'%') {
            out.m_anyRun = true;
        } else if (c == u'[') {
            const qsizetype close = pattern.indexOf(u']', i + 1);
            if (close < 0)
                return std::nullopt;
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
            Element e{Element::List};
            e.first = std::uint32_t(m_ranges.size());
            qsizetype j = 0;
            if (body.size() > 1 && body[0] == u'!') {
                e.negate = true;
                j = 1;
            }
            for (; j < body.size(); ++j) {
                const char16_t lo = body[j].toCaseFolded().unicode();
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
    g_work += n;
}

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
            const Range* r = std::upper_bound(begin, end, x, [](char16_t v, Range a) { return v < a.lo; });
            in = r != begin && (r - 1)->lo <= x && x <= (r - 1)->hi;
        } else {
            for (const Range* r = begin; r != end && !in; ++r)
                in = x >= r->lo && x <= r->hi;
        }
        return in != e.negate;
    }
    }
    return false;
}

bool LikePattern::matches(QStringView text) const
{
    ++g_work;
    if (!mayMatch(text.size()))
        return false;
    const QString t = text.toString().toCaseFolded();
    const auto& p = m_elements;
    const auto size = p.size();
    // Greedy, with one point to go back to: the last run (%) met. A later
    // run can stand for whatever an earlier one would have taken, so going
    // back further is never needed.
    std::size_t pi = 0, star = SIZE_MAX;
    qsizetype ti = 0, mark = 0;
    std::int64_t steps = 0;
    while (ti < t.size()) {
        ++steps;
        if (pi < size && p[pi].kind == Element::AnyRun) {
            star = pi++;
            mark = ti;
        } else if (pi < size && elementMatches(p[pi], t[ti].unicode())) {
            ++pi;
            ++ti;
        } else if (star != SIZE_MAX) {
            pi = star + 1;
            ti = ++mark;
        } else {
            break;
        }
    }
    g_work += steps;
    if (ti < t.size())
        return false;
    while (pi < size && p[pi].kind == Element::AnyRun)
        ++pi;
    return pi == size;
}

std::int64_t LikePattern::work() { return g_work.load(); }

std::optional<bool> likeMatch(const QString& pattern, const QString& text)
{
    std::optional<LikePattern> p = LikePattern::read(pattern);
    if (!p)
        return std::nullopt;
    if (p->mayMatch(text.size()))
        p->build(pattern);
    return p->matches(text);
}

} // namespace JetSql
