// The chain account, the connection to headquarters, the branch's
// registration and the clock check, against the headquarters server.
#include "support/TransferFixture.h"

#include "ProtectedValue.h"
#include "accountsets/AccountSetManager.h"
#include "address/NetValues.h"

// These tests drive connectHeadquarters through its stages: looking up the address, opening the
// connection, comparing the clocks, and registering the branch or checking its stored GUID. The
// fixture answers the lookup and the registration window, and counts both in `lookups` and
// `regOpened`, so a test can tell which stage was reached. Registration and account data are read
// back with ReadNetValue, and message texts are collected in `messages`. A refused step has to
// leave no registration behind, since a stored GUID decides whether the next call registers or
// checks.
class ChainConnectionTest : public TransferFixture {};

// The branch's own data is the main set of the account-set catalogue, as the
// manager marks it; with no main set nothing is read or written anywhere.
TEST_F(ChainConnectionTest, TheBranchWorksOnTheMainAccountSet)
{
    // The row Z9 serves as a marker: an engine that finds it is working on the branch's set, one
    // that does not is working elsewhere.
    branch().exec("INSERT INTO L_FD (L_ID, L_Name) VALUES ('Z9', '九分店')");
    EXPECT_TRUE(engine->localRowExists("L_ID", "L_FD", QString(), "Z9"));

    AccountSetManager manager(accountSets, dir->path());
    const auto sets = manager.list();
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[1].dbName, branchSet);
    manager.setMain(sets[0].id);
    // The next server start works on the new main set.
    auto restarted = makeEngine();
    EXPECT_FALSE(restarted->localRowExists("L_ID", "L_FD", QString(), "Z9"));

    // The flag is cleared on all sets, so no main set is left. The engine must then throw instead
    // of answering false, which would look like a row that is merely absent.
    manager.connection().exec("UPDATE public.account SET is_Pos = false");
    auto noMain = makeEngine();
    EXPECT_THROW(noMain->localRowExists("L_ID", "L_FD", QString(), "Z9"), PgError);
}

TEST_F(ChainConnectionTest, NewBranchRegistersOnceAndIsKnownAfterwards)
{
    connectRegistered();
    EXPECT_EQ(regOpened, 1);
    EXPECT_EQ(engine->branchName(), QStringLiteral("一分店"));
    EXPECT_EQ(engine->groupCaption(), QStringLiteral("日志记录--一分店"));
    const QString guid = ReadNetValue(QStringLiteral("FDGUID"));
    // The braces are part of the stored value, and the same text must stand at headquarters in
    // L_FD.GUID, as the count below checks.
    ASSERT_FALSE(guid.isEmpty());
    EXPECT_TRUE(guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}')));
    EXPECT_EQ(ReadNetValue(QStringLiteral("FDID")), QStringLiteral("A01"));
    // The registration password is not kept in clear.
    const QString storedPwd = ReadNetValue(QStringLiteral("FDPWD"));
    EXPECT_TRUE(ProtectedValue::isProtected(storedPwd));
    EXPECT_EQ(ProtectedValue::unprotect(storedPwd), QStringLiteral("pw-A01"));
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_FD WHERE L_ID='A01' AND isReg AND GUID=$1", {guid}), 1);
    const PgResult inf = branch().exec("SELECT F_ID, L_Name, L_ID FROM B_AccountInf");
    EXPECT_EQ(inf.text(0, 0), QStringLiteral("A01"));
    EXPECT_EQ(inf.text(0, 1), QStringLiteral("一分店"));
    EXPECT_EQ(inf.text(0, 2), QStringLiteral("A01"));

    // Still connected: no address lookup, no new check.
    const int lookupsBefore = lookups;
    EXPECT_TRUE(engine->connectHeadquarters());
    // The lookup counter stands still because an open connection is reused as it is.
    EXPECT_EQ(lookups, lookupsBefore);

    // A new start of the branch server: known branch, no registration window.
    engine = makeEngine();
    // The new engine finds the stored GUID, so regOpened stays at 1 over both engines.
    connectRegistered();
    EXPECT_EQ(regOpened, 1);
    EXPECT_EQ(engine->branchName(), QStringLiteral("一分店"));
}

TEST_F(ChainConnectionTest, RegistrationRefusesWrongPasswordTakenNumberAndEmptyFields)
{
    engine->loadTransferSettings();
    struct Case {
        QString number, password;
        QString message;
    } cases[] = {
        {"A01", "wrong", "分店编号或密码错误，或此店编号已经给注册，请确认！"},
        {"B02", "pw-B02", "分店编号或密码错误，或此店编号已经给注册，请确认！"},  // already registered
        {"A01' OR '1'='1", "x' OR '1'='1", "分店编号或密码错误，或此店编号已经给注册，请确认！"},
        {"", "pw", "请输入分店编号！"},
        {"A01", "", "请输入店注册密码！"},
    };
    // Comparing `messages` with a list of one proves that a refusal shows exactly one text. No
    // GUID may be stored either, or the next case would be checked as a known branch instead of
    // opening the window.
    for (const Case& c : cases) {
        regNumber = c.number;
        regPassword = c.password;
        messages.clear();
        EXPECT_FALSE(engine->connectHeadquarters()) << c.number.toStdString();
        EXPECT_EQ(messages, QStringList{c.message}) << c.number.toStdString();
        EXPECT_TRUE(ReadNetValue(QStringLiteral("FDGUID")).isEmpty());
    }
    // The one registered row is B02, which was taken beforehand; none of the attempts added
    // another.
    EXPECT_EQ(hqCount("SELECT count(*) FROM L_FD WHERE isReg"), 1);
    // Number and password are right here, so it is the empty GUID alone that is refused. The text
    // comes back as the return value; an empty one means success.
    EXPECT_EQ(engine->registerBranch("A01", "pw-A01", ""), QStringLiteral("没有唯一ID不可以注册，请尝试重新启动软件！"));
}

TEST_F(ChainConnectionTest, WrongGuidClearsTheRegistrationAndTheNextCallRegistersAgain)
{
    // With a GUID stored the branch counts as registered, so the call checks it at headquarters
    // and does not open the window.
    WriteNetValue(QStringLiteral("FDGUID"), QStringLiteral("{NOT-KNOWN-AT-HEADQUARTERS}"));
    EXPECT_FALSE(engine->connectHeadquarters());
    EXPECT_EQ(messages, QStringList{QStringLiteral("注册信息检查错误，不可以连接服务器，请重新登陆注册！")});
    EXPECT_TRUE(ReadNetValue(QStringLiteral("FDGUID")).isEmpty());
    EXPECT_FALSE(engine->headquarters().isConnected());
    // The failing call only clears the registration; the window opens on the call after it.
    EXPECT_EQ(regOpened, 0);
    connectRegistered();
    EXPECT_EQ(regOpened, 1);
}

TEST_F(ChainConnectionTest, RegistrationWithdrawnAtHeadquartersIsNoticedOnTheNextNewConnection)
{
    connectRegistered();
    hq().exec("UPDATE L_FD SET isReg=false WHERE L_ID='A01'");
    EXPECT_TRUE(engine->connectHeadquarters());  // the open connection is not checked again
    // Closing forces a new connection, and only there is the withdrawn registration noticed.
    engine->headquarters().close();
    EXPECT_FALSE(engine->connectHeadquarters());
    EXPECT_TRUE(ReadNetValue(QStringLiteral("FDGUID")).isEmpty());
}

TEST_F(ChainConnectionTest, UnreachableHeadquartersIsLoggedWithoutMessageBox)
{
    // A host name as the lookup's answer counts as no connection and leaves a single log line.
    lookupAnswer = QStringLiteral("hq.example");
    EXPECT_FALSE(engine->connectHeadquarters());
    EXPECT_EQ(engine->logLines(), QStringList{QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！")});
    engine->clearLog();
    lookupAnswer = QStringLiteral("127.0.0.1");
    // Now the address is usable but the port is not, so the attempt itself fails and three lines
    // are logged. The log was cleared before, so the indexes start at this attempt.
    WriteNetValue(QStringLiteral("LSPort"), QStringLiteral("1"));
    engine->loadTransferSettings();
    EXPECT_FALSE(engine->connectHeadquarters());
    ASSERT_EQ(engine->logLines().size(), 3);
    EXPECT_EQ(engine->logLines()[0], QStringLiteral("无法连接总部服务器,请询问总店或稍后再重试！"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(regOpened, 0);
}

TEST_F(ChainConnectionTest, ConnectionFailureGivesTimer22BackItsState)
{
    // A failed connection leaves the timer on as it was, whereas a successful one leaves it off.
    engine->setTimer22Enabled(true);
    lookupAnswer = QString();
    EXPECT_FALSE(engine->connectHeadquarters());
    EXPECT_TRUE(engine->timer22Enabled());
    lookupAnswer = QStringLiteral("127.0.0.1");
    connectRegistered();
    EXPECT_FALSE(engine->timer22Enabled());  // the schedulers switch it on again
}

TEST(ClockCheck, BoundsAreExact)
{
    const QDateTime server(QDate(2026, 12, 17), QTime(10, 0, 0));
    struct Case {
        qint64 localMinusServerMs;
        bool inStep;
    } cases[] = {
        {0, true},           {259200, true},  {-259200, true},  {259201, false},
        {-259201, false},    {267840, false}, {-267840, false},  // 0.0031 day
    };
    // The limit is 0.003 day, which is 0.003 × 86,400,000 = 259,200 ms. It is inclusive and holds
    // in both directions, so one millisecond more is out of step.
    for (const Case& c : cases)
        EXPECT_EQ(BranchTransfer::clocksInStep(server.addMSecs(c.localMinusServerMs), server), c.inStep)
            << c.localMinusServerMs;
}

TEST_F(ChainConnectionTest, ClocksOutOfStepRefuseTheTransfer)
{
    struct Case {
        qint64 offsetSeconds;
        bool connects;
    } cases[] = {{0, true}, {600, false}, {-600, false}};
    for (const Case& c : cases) {
        // The branch's clock, shifted against headquarters'.
        BranchTransfer::Options o;
        // The options are filled in by hand because `now` has to return a shifted clock; 600
        // seconds is 600,000 ms, well beyond the limit of 259,200.
        o.programFolder = dir->path();
        o.accountSets = accountSets;
        o.connectionKey = key;
        o.lookup = [](const QString&, const QString&, const QString&) { return QStringLiteral("127.0.0.1"); };
        o.registerWindow = [this](BranchTransfer& t, const QString& guid) {
            return t.registerBranch(regNumber, regPassword, guid).isEmpty();
        };
        o.now = [&c] { return QDateTime::currentDateTime().addSecs(c.offsetSeconds); };
        engine = std::make_unique<BranchTransfer>(TransferGate::openForTests(), o);
        engine->chainAccount() = {"c", "a", "p", "211"};
        engine->loadTransferSettings();
        EXPECT_EQ(engine->connectHeadquarters(), c.connects) << c.offsetSeconds;
        if (!c.connects) {
            ASSERT_EQ(engine->logLines().size(), 3);
            EXPECT_EQ(engine->logLines()[0], QStringLiteral("服务器的时间不符合，不可以传输数据！"));
            EXPECT_TRUE(engine->logLines()[1].startsWith(QStringLiteral("服务器的时间是：")));
            EXPECT_TRUE(engine->logLines()[2].startsWith(QStringLiteral("本机器的时间是: ")));
            // The clocks are compared over an open connection, so a refusal has to close it again.
            EXPECT_FALSE(engine->headquarters().isConnected());
        }
    }
}

TEST_F(ChainConnectionTest, ChainAccountIsCheckedAndStoredProtected)
{
    // The last case below repeats these three values as a chain account and must be refused,
    // whatever its port.
    writeServerAccount({QStringLiteral("local"), QStringLiteral("local-pw"), QStringLiteral("本店")});
    struct Case {
        ChainAccount account;
        QString message;
    } refused[] = {
        {{"", "a", "p", "211"}, "公司不能为空"},
        {{"c", "", "p", "211"}, "账号不能为空"},
        {{"c", "a", "", "211"}, "密码不能为空"},
        {{"c", "a", "p", ""}, "端口不能为空"},
        {{"本店", "local", "local-pw", "211"}, "本地账号和连锁账号不能一样！"},
    };
    for (const Case& c : refused) {
        messages.clear();
        EXPECT_EQ(engine->saveChainAccount(c.account), c.message);
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_FALSE(engine->running());
    }
    // Five refusals have stored nothing, not even the fields that were filled in.
    EXPECT_TRUE(ReadNetValue(QStringLiteral("LSServer")).isEmpty());

    // Two of three equal to the local account is another account; a host name is "not connected".
    lookupAnswer = QStringLiteral("hq.example");
    // Company and account equal the local ones and only the password differs, which is enough. The
    // account is saved although the connection then fails.
    EXPECT_EQ(engine->saveChainAccount({"本店", "local", "other-pw", "3000"}), QString());
    EXPECT_EQ(engine->statusText(), QStringLiteral("无法连接连锁账号！"));
    EXPECT_EQ(ReadNetValue(QStringLiteral("LSServer")), QStringLiteral("local"));
    EXPECT_EQ(ReadNetValue(QStringLiteral("LSPort")), QStringLiteral("3000"));
    EXPECT_EQ(ReadNetValue(QStringLiteral("LSCompany")), QStringLiteral("本店"));
    const QString pwd = ReadNetValue(QStringLiteral("LSPWD"));
    EXPECT_TRUE(ProtectedValue::isProtected(pwd));
    EXPECT_EQ(ProtectedValue::unprotect(pwd), QStringLiteral("other-pw"));

    lookupAnswer = QStringLiteral("127.0.0.1");
    engine->checkChainAccount();
    EXPECT_EQ(engine->statusText(), QStringLiteral("连锁账号连接成功！"));
    // An empty answer changes nothing.
    lookupAnswer = QString();
    // The empty return value means only that no message was due: with no address found, the old
    // account stays stored.
    EXPECT_EQ(engine->saveChainAccount({"x", "y", "z", "1"}), QString());
    EXPECT_EQ(ReadNetValue(QStringLiteral("LSServer")), QStringLiteral("local"));
}
