#pragma once
// Helpers of the start-up, main-window and address tests: an account set of a
// given schema kind, the port configured to a free port in the test's
// settings store, a message collector and timers driven by a test clock.
#include "ui/HubStartup.h"
#include "Schema.h"
#include "SettingsStore.h"
#include "SqliteDb.h"
#include "TestDir.h"
#include "address/RegistrationSchedule.h"

#include <QDir>
#include <QTcpServer>

#include <memory>
#include <vector>

namespace hubtest {

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Data/QXData.db with S_Sys holding the kind (no S_Sys at all for kind < 0).
inline void makeAccountSet(const TestDir& dir, int kind = HubStartup::ExpectedSchemaKind)
{
    QDir().mkpath(dir.file("Data"));
    SqliteDb::Options o;
    o.create = true;
    SqliteDb db(dir.file("Data/QXData.db"), o);
    db.exec("CREATE TABLE B_Emp(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, EName VARCHAR(20));");
    // Already holding its indexes and memberhub's own tables: opening it logs nothing of its own.
    Schema::ensureAddedTables(db, Schema::accountSet());
    Schema::ensureIndexes(db, Schema::accountSet());
    if (kind >= 0) {
        db.exec("CREATE TABLE S_Sys(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, IIT INTEGER);");
        db.execute("INSERT INTO S_Sys(IIT) VALUES(?)", {Value(kind)});
    }
}

// The single listener of the store on a free port.
inline quint16 configurePort(const TestDir& dir)
{
    const quint16 port = freePort();
    SettingsStore(dir.registryPath()).writeInt(RegKeys::SocketServer + QStringLiteral("\\Settings"),
                                               QStringLiteral("Port"), port);
    return port;
}

// tmp/Temp.db with one DBOEM row.
inline void makeBranding(const TestDir& dir, const QString& title, const QString& http)
{
    QDir().mkpath(dir.file("tmp"));
    SqliteDb::Options o;
    o.create = true;
    SqliteDb db(dir.file("tmp/Temp.db"), o);
    db.exec("CREATE TABLE DBOEM(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, Title VARCHAR(100), Version VARCHAR(50),"
            " Http VARCHAR(255), About TEXT, AboutImg BLOB, TImg BLOB);");
    db.execute("INSERT INTO DBOEM(Title, Version, Http, About) VALUES(?, ?, ?, ?)",
               {Value(title), Value(QStringLiteral("1.0")), Value(http), Value(QStringLiteral("关于本软件"))});
}

struct Messages {
    std::vector<HubMessage> seen;
    HubMessageSink sink()
    {
        return [this](const HubMessage& m) { seen.push_back(m); };
    }
    QStringList texts() const
    {
        QStringList t;
        for (const HubMessage& m : seen)
            t << m.text;
        return t;
    }
};

// Timers that fire only when the test advances its clock.
class TestClock {
public:
    class Timer : public ScheduleTimer {
    public:
        explicit Timer(TestClock* clock) : m_clock(clock) {}
        void start(std::chrono::milliseconds interval, std::function<void()> onTick) override
        {
            m_interval = interval;
            m_onTick = std::move(onTick);
            m_due = m_clock->now + interval;
            m_active = true;
        }
        void stop() override { m_active = false; }
        bool isActive() const override { return m_active; }

    private:
        friend class TestClock;
        TestClock* m_clock;
        std::chrono::milliseconds m_interval{0};
        std::chrono::milliseconds m_due{0};
        std::function<void()> m_onTick;
        bool m_active = false;
    };

    ScheduleTimerFactory factory()
    {
        return [this] {
            auto t = std::make_unique<Timer>(this);
            m_timers.push_back(t.get());
            return t;
        };
    }

    // Moves the clock on, firing every due tick in time order.
    void advance(std::chrono::milliseconds by)
    {
        const auto end = now + by;
        for (;;) {
            Timer* next = nullptr;
            for (Timer* t : m_timers)
                if (t->m_active && t->m_due <= end && (!next || t->m_due < next->m_due))
                    next = t;
            if (!next)
                break;
            now = next->m_due;
            next->m_due += next->m_interval;
            next->m_onTick();
        }
        now = end;
    }

    std::chrono::milliseconds now{0};

private:
    std::vector<Timer*> m_timers;   // owned by the schedule, which outlives every advance
};

} // namespace hubtest
