// Port settings in "HKLM\SOFTWARE\Stelcor\Socket Server", the port property
// page and the port menu entries.
#include "ListenerTestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace listenertest;

namespace {
// Checks how PortList turns registry sections into listeners and back, and what survives an
// invalid edit or a port that cannot open. Values go from the store through loadPortSettings into
// the dispatchers and the property page. Edits go through setPage, which holds them as pending,
// and then save, which applies them to the selected listener; savePortSettings writes the
// sections. Most actions work on the selected port, so the selection has to be right before they
// are called. Loading with false builds the list without opening ports, which lets tests use fixed
// numbers such as 211.
const QString SettingsKey = RegKeys::SocketServer + "\\Settings";

// Sections are named by the port number: 3000 gives the key "3000" beside "Settings".
QString section(quint16 port) { return RegKeys::SocketServer + "\\" + QString::number(port); }
} // namespace

TEST(ListenerSettings, EmptyKeyMeansOneListenerOnPort211AndTheFirstSaveWritesItsSection)
{
    Hub hub;
    // Reads straight from the store without a PortList object, so the defaults checked here come
    // from the reading itself.
    const PortSettings s = PortList::readPortSettings(hub.store);
    ASSERT_EQ(s.listeners.size(), 1);
    EXPECT_EQ(s.listeners[0].port, 211);
    EXPECT_EQ(s.listeners[0].threadCacheSize, 10);
    EXPECT_EQ(s.listeners[0].timeoutMinutes, 0);
    EXPECT_TRUE(s.listeners[0].interceptGuid.isEmpty());
    EXPECT_FALSE(s.showHost);
    EXPECT_TRUE(s.registeredOnly);

    hub.ports.loadPortSettings(false);   // port 211 is not bound by the test
    ASSERT_EQ(hub.ports.count(), 1);
    EXPECT_EQ(hub.ports.portTexts(), QStringList{"211"});
    EXPECT_EQ(hub.ports.selectedIndex(), 0);
    EXPECT_EQ(hub.ports.page().portNo, "211");
    EXPECT_TRUE(hub.ports.page().enabled);

    hub.ports.savePortSettings();
    // Comparing the whole list also proves that no section besides these two was created.
    EXPECT_EQ(hub.store.subKeys(RegKeys::SocketServer), (QStringList{"211", "Settings"}));
    EXPECT_EQ(hub.store.readInt(section(211), "Port"), 211);
    EXPECT_EQ(hub.store.readInt(section(211), "ThreadCacheSize"), 10);
    EXPECT_EQ(hub.store.readInt(section(211), "Timeout"), 0);
    // Just the two flags belong under Settings; the values of a port stay in its own section.
    EXPECT_EQ(hub.store.valueNames(SettingsKey), (QStringList{"ShowHost", "RegisteredOnly"}));
}

TEST(ListenerSettings, NumberedSectionsEachGetAListenerAndSettingsPortIsIgnored)
{
    Hub hub;
    // A decoy: were this value honoured, 4321 would turn up as a further listener and the size
    // below would not be 2.
    hub.store.writeInt(SettingsKey, "Port", 4321);
    hub.store.writeInt(section(211), "Port", 211);
    // Section 211 holds no more than its port, while 3000 gets values that differ from the
    // defaults, so a value read from the wrong section would show.
    hub.store.writeInt(section(3000), "Port", 3000);
    hub.store.writeInt(section(3000), "Timeout", 30);
    hub.store.writeString(section(3000), "InterceptGUID", "{ABC}");
    hub.store.writeInt(section(3000), "ThreadCacheSize", 3);
    PortSettings s = PortList::readPortSettings(hub.store);
    ASSERT_EQ(s.listeners.size(), 2);
    EXPECT_EQ(s.listeners[0].port, 211);
    EXPECT_EQ(s.listeners[1].port, 3000);
    EXPECT_EQ(s.listeners[1].timeoutMinutes, 30);
    EXPECT_EQ(s.listeners[1].interceptGuid, "{ABC}");
    EXPECT_EQ(s.listeners[1].threadCacheSize, 3);

    // The same on real ports: both open and accept.
    Hub live;
    // freePort has released its probe socket by the time it returns, which is what lets the
    // listener bind the number. The list is expected in the order the sections are written,
    // whichever number is larger.
    const quint16 a = freePort(), b = freePort();
    live.writePorts({a, b});
    live.store.writeInt(SettingsKey, "Port", 4321);
    live.ports.loadPortSettings();
    ASSERT_EQ(live.ports.count(), 2);
    EXPECT_EQ(live.ports.portTexts(), (QStringList{QString::number(a), QString::number(b)}));
    for (quint16 p : {a, b}) {
        WireClient c;
        EXPECT_TRUE(c.connectTo(p));
        EXPECT_TRUE(c.handshake());
    }
}

TEST(ListenerSettings, SaveRewritesEverySectionAndAnEmptyListLeavesOnlySettings)
{
    Hub hub;
    const quint16 a = freePort();
    hub.writePorts({a, 9});
    hub.store.writeInt(section(9), "MaxConnections", 5);
    hub.ports.loadPortSettings(false);
    EXPECT_EQ(hub.ports.dispatcher(1)->maxConnections(), 5);
    // removePort works on the selection, so the second port has to be chosen first. Saving then
    // drops the whole section "9" along with its MaxConnections.
    hub.ports.selectPort(1);
    hub.ports.removePort();
    hub.ports.savePortSettings();
    EXPECT_EQ(hub.store.subKeys(RegKeys::SocketServer), (QStringList{QString::number(a), "Settings"}));
    // This section had no MaxConnections before. Saving writes the value in force, here the
    // default, out in full.
    EXPECT_EQ(hub.store.readInt(section(a), "MaxConnections"), TSocketDispatcher::DefaultMaxConnections);

    // Removes the last port: there is no dispatcher left to select, and the page is disabled.
    hub.ports.removePort();
    EXPECT_EQ(hub.ports.count(), 0);
    EXPECT_EQ(hub.ports.selectedDispatcher(), nullptr);
    EXPECT_FALSE(hub.ports.page().enabled);
    hub.ports.savePortSettings();
    EXPECT_EQ(hub.store.subKeys(RegKeys::SocketServer), QStringList{"Settings"});
    // With no numbered section left, reading falls back to the single default listener, as it does
    // for an empty key.
    EXPECT_EQ(PortList::readPortSettings(hub.store).listeners.at(0).port, 211);
}

TEST(ListenerSettings, APortThatCannotOpenStopsLoadingAndStaysInTheList)
{
    QTcpServer squatter;
    // Port 0 lets the system choose. The squatter keeps listening until the test ends, so the
    // hub's attempt to bind the same address and port fails.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    Hub hub;
    const quint16 taken = squatter.serverPort();
    hub.writePorts({taken, freePort()});
    try {
        hub.ports.loadPortSettings();
        FAIL() << "opening a taken port must fail";
    } catch (const ListenerError& e) {
        EXPECT_TRUE(e.message().startsWith(QString("Error opening port %1 with error: ").arg(taken))) << e.what();
        // The system's own error text varies, so the test just asks that something follows the
        // fixed prefix.
        EXPECT_GT(e.message().size(), QString("Error opening port %1 with error: ").arg(taken).size());
    }
    ASSERT_EQ(hub.ports.count(), 1);   // the later port was not created
    EXPECT_FALSE(hub.ports.dispatcher(0)->isOpen());
    // The exception left loading before a port was selected, so the failed port is in the list but
    // not chosen.
    EXPECT_EQ(hub.ports.selectedIndex(), -1);
}

TEST(ListenerSettings, AddPortProposesTheNextPortAndOpensItOnlyWithSave)
{
    Hub hub;
    const quint16 a = freePort();
    hub.writePorts({a, freePort()});
    hub.ports.loadPortSettings();
    // Created after loading, so it counts the requests that addPort makes and nothing earlier.
    QSignalSpy pageRequested(&hub.ports, &PortList::propertyPageRequested);

    hub.ports.addPort();
    ASSERT_EQ(hub.ports.count(), 3);
    EXPECT_EQ(hub.ports.selectedIndex(), 2);
    // The proposal is one above the first, selected port and not above the last in the list: with
    // 40000 selected it is 40001.
    EXPECT_EQ(hub.ports.portTexts().at(2), QString::number(a + 1));
    EXPECT_EQ(hub.ports.page().portNo, QString::number(a + 1));
    EXPECT_EQ(hub.ports.page().threadSize, "10");
    EXPECT_EQ(hub.ports.page().timeout, "0");
    EXPECT_EQ(pageRequested.count(), 1);
    // The pointer is kept to show further down that save opens this same dispatcher and does not
    // replace it.
    TSocketDispatcher* added = hub.ports.selectedDispatcher();
    EXPECT_FALSE(added->isOpen());

    // Typed a free port and saved: now it accepts.
    const quint16 typed = freePort();
    PortPage page = hub.ports.page();
    page.portNo = QString::number(typed);
    hub.ports.setPage(page);
    // setPage marks the page as modified, and a successful save clears the mark again.
    EXPECT_TRUE(hub.ports.page().modified);
    EXPECT_TRUE(hub.ports.save());
    EXPECT_TRUE(hub.questions.isEmpty());   // nobody connected: no question
    EXPECT_TRUE(added->isOpen());
    EXPECT_EQ(hub.ports.portTexts().at(2), QString::number(typed));
    EXPECT_FALSE(hub.ports.page().modified);
    WireClient c;
    EXPECT_TRUE(c.connectTo(typed));
    EXPECT_TRUE(c.handshake());
}

TEST(ListenerSettings, AddPortAfter211Proposes212)
{
    Hub hub;
    // Loaded without opening: on Unix, ports below 1024 usually need extra rights.
    hub.ports.loadPortSettings(false);
    hub.ports.addPort();
    EXPECT_EQ(hub.ports.portTexts(), (QStringList{"211", "212"}));
    EXPECT_FALSE(hub.ports.dispatcher(1)->isOpen());
}

TEST(ListenerSettings, InvalidEditsFailBeforeAnythingChanges)
{
    struct Case {
        const char* field;
        const char* text;
    };
    // Three kinds of bad input: text that is no whole number ("abc", "x", "1.5"), values below the
    // range (port 0, timeout -1) and values above it. 70000 does not fit the 16 bits of a port,
    // and 1001 threads or 1440 minutes must be refused too.
    const Case cases[] = {{"port", "abc"},   {"port", "0"},         {"port", "70000"},      {"threads", "x"},
                          {"threads", "1001"}, {"timeout", "1440"}, {"timeout", "-1"},      {"timeout", "1.5"}};
    Hub hub;
    const quint16 a = freePort();
    hub.writePorts({a, freePort()});
    hub.ports.loadPortSettings();
    TSocketDispatcher* d = hub.ports.selectedDispatcher();
    const PortPage good = hub.ports.page();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        // Starts from the good page each time, so exactly one field is wrong and an earlier case
        // cannot cause the exception.
        PortPage p = good;
        (std::string(c.field) == "port" ? p.portNo : std::string(c.field) == "threads" ? p.threadSize : p.timeout) =
            c.text;
        // Bad text is accepted here without an exception; the check comes when the page is
        // applied.
        hub.ports.setPage(p);
        EXPECT_THROW(hub.ports.save(), ListenerError);
        EXPECT_TRUE(d->isOpen());
        EXPECT_EQ(d->port(), a);
        EXPECT_EQ(hub.ports.count(), 2);
    }
    // A non-numeric edit also stops "增加端口" and "删除端口" before anything changes.
    PortPage p = good;
    // Neither adding nor removing a port needs the timeout, yet a pending edit on the page is
    // checked before both.
    p.timeout = "soon";
    hub.ports.setPage(p);
    EXPECT_THROW(hub.ports.addPort(), ListenerError);
    EXPECT_THROW(hub.ports.removePort(), ListenerError);
    EXPECT_EQ(hub.ports.count(), 2);
}

TEST(ListenerSettings, SavingToAPortThatCannotOpenReopensTheOldPort)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    Hub hub;
    const quint16 a = freePort();
    hub.writePorts({a, freePort()});
    hub.ports.loadPortSettings();
    PortPage p = hub.ports.page();
    p.portNo = QString::number(squatter.serverPort());
    // A second edit beside the port. When the port fails to open, the timeout has to go back as
    // well, which is why 0 and not 30 is expected below.
    p.timeout = "30";
    hub.ports.setPage(p);
    try {
        hub.ports.save();
        FAIL() << "the port is taken";
    } catch (const ListenerError& e) {
        EXPECT_TRUE(e.message().startsWith(QString("Error opening port %1 with error: ").arg(squatter.serverPort())));
    }
    TSocketDispatcher* d = hub.ports.selectedDispatcher();
    EXPECT_TRUE(d->isOpen());
    EXPECT_EQ(d->port(), a);
    EXPECT_EQ(d->timeoutMinutes(), 0);
    EXPECT_EQ(hub.ports.portTexts().at(0), QString::number(a));
    // isOpen() reports the listener's own state; a full handshake shows that the reopened port
    // really serves.
    WireClient c;
    EXPECT_TRUE(c.connectTo(a));
    EXPECT_TRUE(c.handshake());
}

TEST(ListenerSettings, RemovingTheFirstPortShowsTheNextOneOnThePage)
{
    Hub hub;
    const quint16 a = freePort(), b = freePort();
    hub.writePorts({a, b});
    // Differs from the 0 that writePorts stored for both ports, so the page cannot show the
    // removed port's timeout unnoticed.
    hub.store.writeInt(section(b), "Timeout", 60);
    hub.ports.loadPortSettings();
    hub.ports.removePort();
    // The index is still 0 but now means b, which moved up, so the page has to be filled again
    // although the number did not change.
    EXPECT_EQ(hub.ports.selectedIndex(), 0);
    EXPECT_EQ(hub.ports.page().portNo, QString::number(b));
    EXPECT_EQ(hub.ports.page().timeout, "60");
    WireClient c;
    EXPECT_FALSE(c.connectTo(a));   // the removed listener is closed
}

TEST(ListenerSettings, FlagsSwitchAndAreSaved)
{
    Hub hub;
    QStringList told;
    hub.ports.setInform([&](const QString& m) { told << m; });
    hub.ports.loadPortSettings(false);
    hub.ports.toggleShowHost();
    hub.ports.toggleRegisteredOnly();
    // Two flags were switched, but a single message is expected.
    EXPECT_EQ(told, QStringList{"This change will not take affect until the Socket Server is restarted"});
    hub.ports.toggleXmlPackets();
    hub.ports.savePortSettings();
    // The fallback passed to readBool is the opposite of the expected value in both checks, so a
    // missing value fails instead of passing by default.
    EXPECT_TRUE(hub.store.readBool(SettingsKey, "ShowHost", false));
    EXPECT_FALSE(hub.store.readBool(SettingsKey, "RegisteredOnly", true));

    // A second hub with its own folder, so its flag can come from nowhere but the value written
    // here.
    Hub again;
    again.store.writeBool(SettingsKey, "ShowHost", true);
    again.ports.loadPortSettings(false);
    EXPECT_TRUE(again.ports.showHost());
}

TEST(ListenerSettings, NoPortSelectedMeansSaveRemoveAndDisconnectDoNothing)
{
    Hub hub;
    // No ports were loaded, so nothing is selected. save and disconnectRows return false before
    // any question is asked, even though row 0 does not exist.
    EXPECT_FALSE(hub.ports.save());
    hub.ports.removePort();
    EXPECT_FALSE(hub.ports.disconnectRows({0}));
    EXPECT_TRUE(hub.questions.isEmpty());
    EXPECT_EQ(hub.ports.connectionCountText(), "0 current connections");
}

TEST(ListenerSettings, AddingAPortAfterEveryPortWasRemovedSelectsAndEnablesIt)
{
    Hub hub;
    hub.writePorts({freePort(), freePort()});
    hub.ports.loadPortSettings(false);
    hub.ports.removePort();
    // After the first removal the remaining port is selected, so a second call empties the list.
    hub.ports.removePort();
    ASSERT_EQ(hub.ports.count(), 0);
    EXPECT_EQ(hub.ports.selectedIndex(), -1);   // nothing is selected any more
    EXPECT_FALSE(hub.ports.page().enabled);

    // Created after the removals, so the one signal expected below comes from addPort. It has to
    // be sent because the selection goes from -1 to 0.
    QSignalSpy selected(&hub.ports, &PortList::selectionChanged);
    hub.ports.addPort();
    ASSERT_EQ(hub.ports.count(), 1);
    EXPECT_EQ(hub.ports.selectedIndex(), 0);
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(hub.ports.page().enabled);   // the new port's values can be edited
    // The proposed number is left open here; the page and the list must merely agree on it.
    EXPECT_EQ(hub.ports.page().portNo, hub.ports.portTexts().at(0));
    EXPECT_EQ(hub.ports.page().threadSize, "10");
    EXPECT_EQ(hub.ports.page().timeout, "0");
}

TEST(ListenerSettings, LimitsAndDeadlinesAreReadShownOnThePageAndSaved)
{
    Hub hub;
    const quint16 a = freePort();
    hub.writePorts({a, freePort()});
    // One table serves both the writing and the check after saving. Each value differs from its
    // default (40 against 64, 4 against 16, 5 against 10, 30 and 20 against 60), so a default
    // cannot pass for a value that was read.
    const QList<std::pair<QString, int>> values = {
        {"MaxConnections", 40}, {"MaxUnauthenticated", 4}, {"HandshakeSeconds", 5}, {"BlockSeconds", 30}, {"SendSeconds", 20}};
    for (const auto& [name, value] : values)
        hub.store.writeInt(section(a), name, value);
    hub.ports.loadPortSettings(false);
    const TSocketDispatcher* d = hub.ports.dispatcher(0);
    EXPECT_EQ(d->maxConnections(), 40);
    EXPECT_EQ(d->maxUnauthenticated(), 4);
    EXPECT_EQ(d->handshakeSeconds(), 5);
    EXPECT_EQ(d->blockSeconds(), 30);
    EXPECT_EQ(d->sendSeconds(), 20);
    EXPECT_EQ(hub.ports.page().limits,
              "MaxConnections 40 · MaxUnauthenticated 4 · HandshakeSeconds 5 · BlockSeconds 30 · SendSeconds 20");
    // The window's edits do not touch the shown limits.
    PortPage edited = hub.ports.page();
    // The limits are for display: setPage must ignore the emptied text, and the values saved below
    // are still those that were loaded.
    edited.limits.clear();
    hub.ports.setPage(edited);
    EXPECT_FALSE(hub.ports.page().limits.isEmpty());

    hub.ports.savePortSettings();
    for (const auto& [name, value] : values)
        EXPECT_EQ(hub.store.readInt(section(a), name), value) << qPrintable(name);
    // The defaults of a port without values.
    const ListenerSettings plain = PortList::readPortSettings(hub.store).listeners.at(1);
    EXPECT_EQ(plain.maxConnections, 64);
    EXPECT_EQ(plain.maxUnauthenticated, 16);
    EXPECT_EQ(plain.handshakeSeconds, 10);
    EXPECT_EQ(plain.blockSeconds, 60);
    EXPECT_EQ(plain.sendSeconds, 60);
}
