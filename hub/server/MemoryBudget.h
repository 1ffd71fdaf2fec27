#pragma once
// One memory budget for the whole server process: the large call blocks being
// received (with what decoding them builds), the rows being encoded past
// their first block's room, and SQLite's large allocations (the values a
// statement builds, its sort buffers) draw from the same sum, so 64 desks
// sending the largest calls the limits allow cannot take the process past it
// together. What does not fit is refused with a message to the call that
// asked; nothing that already holds its share loses it.
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace MemoryBudget {

// The process's sum (MemoryBytes); from the first call on, SQLite's large
// allocations are refused past what the server's own shares leave of it.
void setLimit(std::int64_t bytes);
std::int64_t limit();
// The server's own shares now held (without SQLite's allocations).
std::int64_t sharesInUse();
// All that counts against the sum now: the shares and SQLite's large allocations.
std::int64_t inUse();
// Takes bytes for the server's own use; false when the sum has no room.
bool tryTake(std::int64_t bytes);
void give(std::int64_t bytes);
// Gives back what this thread holds for a value a SQL function was building
// (a function that failed before handing its value over).
void releaseValues();

// After a call that held this much: what it freed goes back to the system
// (giveBackFreedMemory), else each serving thread's heap would keep its own
// peak and the process the sum of them.
constexpr std::int64_t LargeCallBytes = 4 * 1024 * 1024;
void giveBackFreedMemory();

// The message of a result or statement refused for memory.
extern const QString ResultRefused;
extern const QString StatementRefused;

} // namespace MemoryBudget

// A refusal for memory: the call fails with the message, the connection goes on.
class MemoryRefused : public std::runtime_error {
public:
    explicit MemoryRefused(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A holder's share of the budget, grown as its use grows and given back whole
// when the holder ends (or calls release()).
class MemoryShare {
public:
    MemoryShare() = default;
    ~MemoryShare() { release(); }
    MemoryShare(const MemoryShare&) = delete;
    MemoryShare& operator=(const MemoryShare&) = delete;
    // Holds at least `bytes`; false (the share unchanged) when the budget has no room.
    bool growTo(std::int64_t bytes);
    // Holds at most `bytes` (gives back the rest).
    void shrinkTo(std::int64_t bytes);
    void release();
    std::int64_t held() const { return m_held; }

    // The share of the call the current thread is serving, if any: what a
    // call's rows take past their first block is drawn through it.
    static MemoryShare* current();
    class Scope {
    public:
        explicit Scope(MemoryShare* share);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        MemoryShare* m_previous;
    };
    // Work this thread does for a call whose own thread waits meanwhile (its
    // place in the write turn): what it takes is drawn from that call's share
    // and what it holds for a SQL function's value is given back at its end,
    // this thread's own left as they were.
    class ServingFor {
    public:
        explicit ServingFor(MemoryShare* share);
        ~ServingFor();
        ServingFor(const ServingFor&) = delete;
        ServingFor& operator=(const ServingFor&) = delete;

    private:
        Scope m_scope;
        std::int64_t m_valueHeld;
    };

private:
    std::int64_t m_held = 0;
};
