// Registration at the address service: the schedule with a test clock, the
// worker against the small address service on 127.0.0.1, the account page.
#include "HubStartupTestSupport.h"

#include "AddressService.h"
#include "SettingsStore.h"
#include "address/AddressRegistration.h"
#include "address/LocalAccountPage.h"
#include "address/NetValues.h"
#include "address/VQEApp.h"
#include "ui/TFrmRuvServer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace hubtest;
using namespace std::chrono_literals;

namespace {

void saveAccount(const TestDir&)
{
    writeServerAccount(ServerAccount{"shop", "s3cret", "Kelta"});
}

void pointAtService(const TestDir& dir, quint16 port)
{
    SettingsStore(dir.registryPath()).writeString(RegKeys::Net, "AddrService", QStringLiteral("127.0.0.1:%1").arg(port));
}

} // namespace

TEST(AddressSchedule, FirstAfterTwentySecondsThenEveryMinute)
{
    TestClock clock;
    std::vector<std::chrono::milliseconds> runs;
    // The callback records the clock at the moment of each run, so the vector holds times since
    // the start and not just a count.
    RegistrationSchedule schedule(clock.factory(), [] { return true; }, [&] { runs.push_back(clock.now); });
    schedule.start();
    clock.advance(19s);
    EXPECT_TRUE(runs.empty());
    clock.advance(1s);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], 20s);
    // The clock now stands at 220 s. Runs are due at 20, 80, 140 and 200 s, and the next would
    // come at 260 s.
    clock.advance(200s);
    EXPECT_EQ(runs, (std::vector<std::chrono::milliseconds>{20s, 80s, 140s, 200s}));
}

TEST(AddressSchedule, GuardSkipsTicksAndTheFirstWaitsForIt)
{
    TestClock clock;
    bool ready = false;
    std::vector<std::chrono::milliseconds> runs;
    RegistrationSchedule schedule(clock.factory(), [&] { return ready; }, [&] { runs.push_back(clock.now); });
    schedule.start();
    clock.advance(100s);
    EXPECT_TRUE(runs.empty());
    // Ticks refused by the guard do not count as the first registration, so the short first timer
    // keeps ticking.
    EXPECT_FALSE(schedule.firstDone());
    ready = true;
    clock.advance(20s);   // the first timer's next tick at 120 s
    EXPECT_EQ(runs, (std::vector<std::chrono::milliseconds>{120s}));
    ready = false;        // e.g. a maintenance dialog opens
    // This reaches 180 s, where the minute tick counted from the run at 120 s falls due and is
    // refused. It is not made up when the guard opens again: the next run is at 240 s.
    clock.advance(60s);
    EXPECT_EQ(runs.size(), 1u);
    ready = true;
    clock.advance(60s);
    EXPECT_EQ(runs, (std::vector<std::chrono::milliseconds>{120s, 240s}));
}

TEST(AddressSchedule, LoginRegistersAtOnceAndCountsAsTheFirst)
{
    TestClock clock;
    std::vector<std::chrono::milliseconds> runs;
    RegistrationSchedule schedule(clock.factory(), [] { return true; }, [&] { runs.push_back(clock.now); });
    schedule.start();
    clock.advance(5s);
    schedule.registerAtOnce();
    // The clock ends at 70 s. The run at 5 s replaces the first one due at 20 s, and the minute is
    // counted from it, which gives 65 s.
    clock.advance(65s);
    EXPECT_EQ(runs, (std::vector<std::chrono::milliseconds>{5s, 65s}));
}

// The guard of the program: port open, no maintenance dialog, saved account complete.
TEST(AddressRegistrationGuard, PortDialogAndSavedValues)
{
    TestDir dir;
    makeAccountSet(dir);
    configurePort(dir);
    AddressService service;
    service.listen(QHostAddress::LocalHost, 0);
    pointAtService(dir, service.port());

    TestClock clock;
    HubStartup core(false, {});
    core.setListenAddress("127.0.0.1");
    // With the test clock in place before the hub starts, scheduled registrations come only from
    // advance().
    core.setScheduleTimers(clock.factory());
    ASSERT_TRUE(core.create());
    ASSERT_TRUE(core.initialise());
    AddressRegistration& reg = *core.registration();
    // Waits for the worker to end, then runs the event loop once more so that results queued for
    // this thread arrive. It returns quickly when no registration was started, so it also serves
    // the cases that expect none.
    auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !reg.worker().isRunning(); }, 10000));
        QCoreApplication::processEvents();
    };

    // Nothing saved: no registration.
    clock.advance(20s);
    settle();
    EXPECT_EQ(service.accountCount(), 0);

    // From here the account is complete, so the open dialog alone can hold the registration back.
    // Since none has run yet, the first timer still ticks every 20 s, and each advance below
    // reaches exactly one tick.
    saveAccount(dir);
    core.setDialogOpen(true);
    clock.advance(20s);
    settle();
    EXPECT_EQ(service.accountCount(), 0) << "a maintenance dialog holds it back";

    core.setDialogOpen(false);
    // The dialog is closed again, which leaves the closed port as the only obstacle.
    core.closeSelectedPort();
    clock.advance(20s);
    settle();
    EXPECT_EQ(service.accountCount(), 0) << "a closed port holds it back";

    core.openSelectedPort();
    clock.advance(20s);
    // Checked before settle(), while the registration started by this tick is still under way.
    EXPECT_TRUE(reg.worker().isRunning());
    settle();
    EXPECT_EQ(service.accountCount(), 1);
    EXPECT_EQ(reg.statusText(), "[本地]127.0.0.1");
}

TEST(AddressRegistrationWorker, OneAtATimeAndBounded)
{
    TestDir dir;
    // A service that accepts and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    VQEApp worker;
    // The 300 ms bound is what ends a call here, as the service never answers.
    worker.setService(VqeService{"127.0.0.1", silent.serverPort(), 300ms});
    // A starting text that no registration reports, so a missing signal can be told from one with
    // an empty address.
    QString status = "unset";
    QObject::connect(&worker, &VQEApp::registered, [&](const QString& s) { status = s; });

    EXPECT_FALSE(worker.start(ServerAccount{"a", "", "c"})) << "an empty value starts nothing";
    ASSERT_TRUE(worker.start(ServerAccount{"a", "p", "c"}));
    EXPECT_FALSE(worker.start(ServerAccount{"a", "p", "c"})) << "one registration at a time";
    // The main thread stays free while the worker waits for the service.
    int turns = 0;
    while (worker.isRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ++turns;
    }
    // If start() did the waiting itself, the worker would already be idle at the loop and turns
    // would stay 0.
    EXPECT_GT(turns, 1);
    QCoreApplication::processEvents();
    // Without an address only the prefix is left.
    EXPECT_EQ(status, "[本地]");
}

// "登陆" while a registration (perhaps of the old values) is still waiting for
// the service is not lost: one more runs right after it, never two at once.
TEST(AddressRegistrationWorker, LoginDuringARegistrationRegistersAgainAfterIt)
{
    TestDir dir;
    QTcpServer silent;   // accepts and never answers: each call waits out its bound
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    int calls = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // One newConnection signal may stand for several waiting connections, so all are taken.
        // Each counts as one call.
        while (QTcpSocket* s = silent.nextPendingConnection()) {
            s->setParent(&silent);
            ++calls;
        }
    });
    AddressRegistration reg([] { return true; });
    reg.worker().setService(VqeService{"127.0.0.1", silent.serverPort(), 300ms});
    int finished = 0;
    // Counts finished registrations by their status signal, which must come even when the service
    // gave no address.
    QObject::connect(&reg, &AddressRegistration::statusTextChanged, [&] { ++finished; });
    saveAccount(dir);
    ASSERT_TRUE(reg.StartIPRegistration());
    // The worker is busy with the first registration, so this request has to be remembered until
    // it ends. A direct StartIPRegistration is still refused and leaves nothing waiting.
    reg.registerAtOnce();
    EXPECT_FALSE(reg.StartIPRegistration()) << "still one at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 10000)) << finished;
    EXPECT_FALSE(reg.worker().isRunning());
    // Keeps the event loop going a little longer, so that a third registration ending in that time
    // would show in the count.
    QTest::qWait(50);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(calls, 4);   // refresh and get, twice
}

TEST(AddressRegistrationWorker, UnreachableServiceLeavesAnEmptyAddress)
{
    TestDir dir;
    // No server of this test listens on this port, so the connection fails, unlike with the silent
    // server, which accepts it.
    const quint16 closed = freePort();
    pointAtService(dir, closed);
    saveAccount(dir);
    QString status = "unset";
    {
        // The block ends the registration object before status is read; status is declared outside
        // because the connected lambda writes to it.
        AddressRegistration reg([] { return true; });
        QObject::connect(&reg, &AddressRegistration::statusTextChanged, [&](const QString& s) { status = s; });
        ASSERT_TRUE(reg.StartIPRegistration());
        ASSERT_TRUE(QTest::qWaitFor([&] { return status != "unset"; }, 20000));
    }
    EXPECT_EQ(status, "[本地]");
}

TEST(AddressRegistrationWorker, NoneOutlivesItsOwner)
{
    TestDir dir;
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto reg = std::make_unique<AddressRegistration>([] { return true; });
    reg->worker().setService(VqeService{"127.0.0.1", silent.serverPort(), 300ms});
    saveAccount(dir);
    ASSERT_TRUE(reg->StartIPRegistration());
    // Used only to see that the worker is running. The pointer must not be used after reset().
    VQEApp* worker = &reg->worker();
    ASSERT_TRUE(worker->isRunning());
    reg.reset();   // waits for the bounded call instead of leaving a thread behind
    // There is no value to compare: the test passes by getting past reset() without hanging or
    // crashing.
    SUCCEED();
}

// A started hub with its window, its schedule on the test clock and its registrations sent to a
// local AddressService.
class AccountPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeAccountSet(dir);
        configurePort(dir);
        service.listen(QHostAddress::LocalHost, 0);
        // The service's address is saved before the hub is created, so no registration can start
        // without it.
        pointAtService(dir, service.port());
        core = std::make_unique<HubStartup>(false, HubMessageSink{});
        core->setListenAddress("127.0.0.1");
        core->setScheduleTimers(clock.factory());
        ASSERT_TRUE(core->create());
        ASSERT_TRUE(core->initialise());
        window = std::make_unique<TFrmRuvServer>(*core);
        window->setTrayAvailable(false);
        window->setQuit([] {});
        // Messages go into a list, where tests can compare them and no dialog waits for a click.
        window->setMessageSink([this](const QString& m) { messages << m; });
        window->initialiseWindow();
        // Borrowed from the window, so it is valid only until TearDown resets the window.
        page = window->accountPage;
    }
    void TearDown() override
    {
        // The window was built on a reference to the hub, so it has to go first.
        window.reset();
        core.reset();
    }
    // Only types into the fields; nothing is saved until a test clicks the login button.
    void fill(const QString& account, const QString& password, const QString& company)
    {
        page->Edit1->setText(account);
        page->Edit2->setText(password);
        page->Edit3->setText(company);
    }

    // Declared first and so destroyed last, after the members that work with its files.
    TestDir dir;
    AddressService service;
    TestClock clock;
    std::unique_ptr<HubStartup> core;
    std::unique_ptr<TFrmRuvServer> window;
    LocalAccountPage* page = nullptr;
    QStringList messages;
};

TEST_F(AccountPage, LoginStoresProtectedAndRegistersAtOnce)
{
    EXPECT_EQ(page->Edit2->echoMode(), QLineEdit::Password);
    fill("shop", "s3cret", "Kelta");
    page->loginButton->click();
    EXPECT_TRUE(messages.isEmpty());

    const SettingsStore store(dir.registryPath());
    EXPECT_EQ(store.readString(RegKeys::Net, "ServerFBServer"), "shop");
    EXPECT_EQ(store.readString(RegKeys::Net, "ServerFBCompany"), "Kelta");
    const QString stored = store.readString(RegKeys::Net, "ServerFBPWD");
    // An empty value would also pass the next check, so it is ruled out first. readProtected then
    // shows that the password can be recovered from what was stored.
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains("s3cret")) << "the password is not stored in clear";
    EXPECT_EQ(store.readProtected(RegKeys::Net, "ServerFBPWD"), "s3cret");

    // The test clock never moves in this test, so the registration can come only from the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText(2) == "[本地]127.0.0.1"; }, 20000))
        << window->statusText(2).toStdString();
    EXPECT_EQ(service.get("Kelta", "shop", "s3cret"), "127.0.0.1");
}

TEST_F(AccountPage, AnEmptyValueWritesNothing)
{
    // Each row leaves out a different one of the three values.
    const QStringList fields[] = {{"", "p", "c"}, {"a", "", "c"}, {"a", "p", ""}};
    for (const QStringList& f : fields) {
        // Cleared for each row, so the comparison below demands exactly one message per click.
        messages.clear();
        fill(f[0], f[1], f[2]);
        page->loginButton->click();
        EXPECT_EQ(messages, QStringList{"请输入账户，密码，公司信息！"});
    }
    const SettingsStore store(dir.registryPath());
    for (const char* name : {"ServerFBServer", "ServerFBPWD", "ServerFBCompany"})
        EXPECT_FALSE(store.valueExists(RegKeys::Net, name)) << name;
    EXPECT_FALSE(core->registration()->worker().isRunning());
}

TEST_F(AccountPage, RegistrationUsesTheSavedValuesNotUnsavedEdits)
{
    saveAccount(dir);
    fill("other", "unsaved", "Elsewhere");   // typed, not saved with "登陆"
    // Reaches the first scheduled tick, which has to take the account from the settings and not
    // from the fields.
    clock.advance(20s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText(2) == "[本地]127.0.0.1"; }, 20000));
    EXPECT_EQ(service.get("Kelta", "shop", "s3cret"), "127.0.0.1");
    // An empty answer means the service knows no such account, so the typed values were never
    // sent.
    EXPECT_EQ(service.get("Elsewhere", "other", "unsaved"), "");
}

TEST_F(AccountPage, ClearEmptiesAllSixValues)
{
    fill("shop", "s3cret", "Kelta");
    page->loginButton->click();
    // Lets the registration started by the login finish before the values are cleared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->statusText(2).isEmpty(); }, 20000));
    page->clearButton->click();
    EXPECT_TRUE(page->Edit1->text().isEmpty() && page->Edit2->text().isEmpty() && page->Edit3->text().isEmpty());
    const SettingsStore store(dir.registryPath());
    for (const char* name : {"ServerFBServer", "ServerFBPWD", "ServerFBCompany", "LSServer", "LSPWD", "LSCompany"}) {
        // Clearing stores empty values and does not remove them. The LS values must exist too,
        // though this test never filled them in.
        EXPECT_TRUE(store.valueExists(RegKeys::Net, name)) << name;
        EXPECT_EQ(store.readString(RegKeys::Net, name), QString()) << name;
    }
}

TEST_F(AccountPage, SavedValuesFillThePage)
{
    saveAccount(dir);
    // The fixture's window was built before the account was saved, so a second one is made; its
    // constructor alone has to fill the fields.
    TFrmRuvServer second(*core);
    EXPECT_EQ(second.accountPage->Edit1->text(), "shop");
    EXPECT_EQ(second.accountPage->Edit2->text(), "s3cret");
    EXPECT_EQ(second.accountPage->Edit3->text(), "Kelta");
}
