#pragma once
// The write turn of an account set held by a thread of the test until let go.
#include "server/AccountSetConnection.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// A holder that keeps the turn, through WriteTurn::run, until let go: the
// works queued meanwhile are run by its thread once its own work ends.
class HeldTurn {
public:
    explicit HeldTurn(const QString& path)
        : m_thread([this, path] {
            WriteTurn::run(WriteTurn::queueOf(path), 20000, {}, [this] {
                m_holding = true;
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_letGo; });
            });
        })
    {
        while (!m_holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldTurn() { letGo(); }
    void letGo()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_letGo = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_letGo = false;
    std::atomic<bool> m_holding{false};
    std::thread m_thread;
};
