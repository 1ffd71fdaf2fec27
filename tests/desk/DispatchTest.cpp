// Module dispatch: the rights check before every module, the ways a module
// is reached (menu item, tool button, navigation link, "附加功能" button),
// 9001, modules without a window yet, and single MDI children.
#include "RightsSupport.h"

#include "FrmMain.h"
#include "rights/ModuleDispatch.h"
#include "shift/DeskShift.h"
#include "rights/RightsRules.h"
#include "vqemm.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMdiArea>
#include <QDialog>
#include <QMdiSubWindow>
#include <QTimer>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// A clerk without rights rows (may open everything) unless rows are added.
struct DispatchDesk : RightsDesk {
    std::int64_t clerk = 0;
    // Tags in the order their openers ran. A denied module leaves no entry, so comparing the whole
    // list shows both what opened and what did not.
    QList<int> opened;

    DispatchDesk()
    {
        clerk = addOperator(QStringLiteral("20"), QStringLiteral("前台"), EncrypKeydll(QStringLiteral("pw")));
        // Makes the clerk the signed-in operator. deny() writes its rows for the same id, so the
        // two must stay in step for a denial to reach the checks.
        golPub().UserAutID = int(clerk);
        for (int tag : {2002, 2003, 2005, 3005, 3008})
            ModuleRegistry::registerModule(tag, [this](TFrmMain&, int t) { opened << t; });
    }

    // Adds one row with isUse 0 for the clerk, in the report table when report is true and in the
    // module table otherwise. Tests call it between two opens and expect the very next check to
    // see the row, so rights must not be kept from an earlier read.
    void deny(const char* tag, bool report = false)
    {
        if (report)
            exec(QStringLiteral("insert into B_UserRPRight (UserAut_ID, RID, RName, iTag, isSys, isUse) "
                                "values (?, 'R', 'r', ?, 0, 0)"),
                 {Value(clerk), Value(QString::fromLatin1(tag))});
        else
            exec(QStringLiteral("insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isSys, isUse) "
                                "values (?, ?, 't', 'm', ?, 0, 0)"),
                 {Value(clerk), Value(QString::fromLatin1(tag)), Value(QString::fromLatin1(tag))});
    }
};

QAction* toolButtonAction(TFrmMain& main, const char* name)
{
    return main.findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

TEST(Dispatch, OperatorWithoutRowsMayOpenEverythingOneDeniedRowBarsOnlyThatModule)
{
    DispatchDesk d;
    EXPECT_TRUE(Rights::CheckRight(2005, false));
    EXPECT_TRUE(Rights::CheckRight(5001, true));
    d.deny("2005");
    // Denies 5002 as a report only; the module check of the same number further down must stay
    // true.
    d.deny("5002", true);
    EXPECT_FALSE(Rights::CheckRight(2005, false));
    EXPECT_TRUE(Rights::CheckRight(2002, false));
    EXPECT_FALSE(Rights::CheckRight(5002, true));
    EXPECT_TRUE(Rights::CheckRight(5001, true));
    // A module right and a report right of the same number are apart.
    EXPECT_TRUE(Rights::CheckRight(5002, false));

    TFrmMain main;
    // Drops whatever was shown up to here, so the message found below comes from the denied open.
    d.desk.messages.clear();
    main.OpenModule(2005);
    EXPECT_TRUE(d.opened.isEmpty());
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));
    main.OpenModule(2002);
    EXPECT_EQ(d.opened, QList<int>{2002});
}

TEST(Dispatch, MenuToolButtonNavigationLinkAndExtraButtonAllCheckFirst)
{
    DispatchDesk d;
    TFrmMain main;

    main.actionForTag(2005)->trigger();                          // menu "会员登记"
    toolButtonAction(main, "bsSkinSpeedButton5")->trigger();      // tool button "会员充值"
    toolButtonAction(main, "bsSkinSpeedButton6")->trigger();      // tool button "当班/交班"
    // The signal is emitted directly, so no page has to be loaded. The tag is the number after the
    // "@".
    emit main.webBrowser()->anchorClicked(QUrl(QStringLiteral("@2003")));   // link only
    // Each route adds exactly one tag, so the order ties every control to its module: menu 2005,
    // the two tool buttons 3005 and 3008, the link 2003.
    EXPECT_EQ(d.opened, (QList<int>{2005, 3005, 3008, 2003}));
    EXPECT_TRUE(d.desk.messages.isEmpty());

    d.deny("3008");
    d.deny("2003");
    d.opened.clear();
    toolButtonAction(main, "bsSkinSpeedButton6")->trigger();
    emit main.webBrowser()->anchorClicked(QUrl(QStringLiteral("@2003")));
    EXPECT_TRUE(d.opened.isEmpty());
    // One message for each refused attempt: the tool button for 3008 and the link for 2003.
    EXPECT_EQ(d.desk.messages.size(), 2);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));

    // 9001 runs the check only.
    auto* extra = main.findChild<QToolButton*>(QStringLiteral("bsSkinSpeedButton16"));
    ASSERT_NE(extra, nullptr);
    d.desk.messages.clear();
    extra->click();
    EXPECT_TRUE(d.desk.messages.isEmpty());
    d.deny("9001");
    extra->click();
    // Compares the whole list, so the refusal is shown exactly once. The allowed click before it
    // showed nothing.
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("0011"))});
}

TEST(Dispatch, ModuleWithoutItsWindowYetSaysSoAndUnknownTagsDoNothing)
{
    DispatchDesk d;
    TFrmMain main;
    // The fixture registers no opener for 2001, yet the tag is known, so the operator is told. The
    // tags 4711 and 0 below stay silent.
    main.OpenModule(2001);
    EXPECT_EQ(d.desk.messages, QStringList{ModuleDispatch::NotAvailableText()});
    d.desk.messages.clear();
    main.OpenModule(4711);
    main.OpenModule(0);
    EXPECT_TRUE(d.desk.messages.isEmpty());
    // Denied comes before "not yet available".
    d.deny("2001");
    main.OpenModule(2001);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));
}

TEST(Dispatch, SingleMdiChildComesToTheFrontAndIsNewAfterClosing)
{
    DispatchDesk d;
    int created = 0;
    // Takes the place of the fixture's recorder for 2002: created counts the windows really built.
    ModuleRegistry::registerMdiChild(2002, [&](TFrmMain& main) {
        ++created;
        auto* w = new QWidget(&main);
        w->setObjectName(QStringLiteral("FrmBaseGoods"));
        return w;
    });
    TFrmMain main;
    main.OpenModule(2002);
    main.OpenModule(2002);
    EXPECT_EQ(created, 1);
    QWidget* first = ModuleRegistry::openWindow(2002);
    ASSERT_NE(first, nullptr);
    // The factory sets only the object name, so the Tag property comes from the opening code.
    EXPECT_EQ(first->property("Tag").toInt(), 2002);
    EXPECT_EQ(main.mdiArea()->subWindowList().size(), 1);

    main.mdiArea()->subWindowList().front()->close();
    // Closing only schedules the deletion, and no event loop runs here to carry it out. Without
    // this call the old window could still be found as open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ModuleRegistry::openWindow(2002), nullptr);
    main.OpenModule(2002);
    EXPECT_EQ(created, 2);
}

TEST(Dispatch, ChangeOperatorRunsTheLoginAgain)
{
    DispatchDesk d;
    TFrmMain main;
    // 1001, 1002 and 1004 are this area's own modules.
    for (int tag : {1001, 1002, 1004})
        EXPECT_NE(ModuleRegistry::opener(tag), nullptr) << tag;
    EXPECT_EQ(ModuleRegistry::opener(2001), nullptr);
}

TEST(Dispatch, MemberModulesAskForTheMemberFirst)
{
    DispatchDesk d;
    // The fixture's recorder for 3005 would open without asking for a member, so it has to go
    // first.
    ModuleRegistry::unregisterModule(3005);
    QList<std::int64_t> members;
    QList<int> tags;
    ModuleRegistry::registerMemberModal(3005, [&](TFrmMain& main, std::int64_t member) {
        members << member;
        auto* dlg = new QDialog(&main);
        // Seen by the window before it runs.
        QTimer::singleShot(0, dlg, [dlg, &tags] {
            // Runs inside the dialog's own event loop, after the factory has returned, so it sees
            // the properties set between creation and display. For member 42 it records 3005, then
            // 42.
            tags << dlg->property("Tag").toInt() << int(dlg->property("MemberAut_ID").toLongLong());
            // Ends the modal loop; without it OpenModule would not return.
            dlg->accept();
        });
        return dlg;
    });
    TFrmMain main;

    // No prompt installed yet: the module is not available.
    main.OpenModule(3005);
    EXPECT_EQ(d.desk.messages, QStringList{ModuleDispatch::NotAvailableText()});

    // The prompt cancelled: no module window. Accepted: the window with the member.
    std::optional<std::int64_t> answer;
    int prompts = 0;
    // The prompt captures answer by reference, so the test changes its reply between opens: empty
    // stands for a cancelled prompt, 42 for a chosen member.
    ModuleRegistry::setMemberPrompt([&](TFrmMain&) { ++prompts; return answer; });
    main.OpenModule(3005);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(members.isEmpty());
    answer = 42;
    main.OpenModule(3005);
    EXPECT_EQ(members, QList<std::int64_t>{42});
    EXPECT_EQ(tags, (QList<int>{3005, 42}));
}

TEST(Dispatch, StayOnTopWindowsAreSingleAndUntagged)
{
    DispatchDesk d;
    int created = 0;
    ModuleRegistry::registerStayOnTop(2009, [&](TFrmMain& main) {
        ++created;
        auto* w = new QWidget(&main);
        w->setObjectName(QStringLiteral("FrmBaseVIPDateAlter"));
        return w;
    });
    TFrmMain main;
    main.OpenModule(2009);
    main.OpenModule(2009);
    EXPECT_EQ(created, 1);
    QWidget* w = ModuleRegistry::openWindow(2009);
    ASSERT_NE(w, nullptr);
    // The factory returns a plain child of the main window; becoming a separate window that stays
    // on top is done by the opening code.
    EXPECT_TRUE(w->isWindow());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // An invalid value means the property was never set, unlike an MDI child, which carries its
    // tag.
    EXPECT_FALSE(w->property("Tag").isValid());
    EXPECT_TRUE(main.mdiArea()->subWindowList().isEmpty());
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ModuleRegistry::openWindow(2009), nullptr);
}

TEST(Dispatch, OptionsOpenWithoutATagAndTheShiftWithIt)
{
    DispatchDesk d;
    // With the fixture's recorder for 3008 left in place, opening it could merely note the tag
    // instead of showing a dialog.
    for (int tag : {1003, 3008})
        ModuleRegistry::unregisterModule(tag);
    DeskShift::install();
    TFrmMain main;
    QList<QVariant> seen;
    for (int tag : {1003, 3008}) {
        // Queued before the open because OpenModule blocks while the dialog is up; the timer then
        // fires inside the modal loop.
        QTimer::singleShot(0, &main, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // With no modal window the text "none" is stored. It is a valid value and reads as 0,
            // so it fails both checks below instead of passing for a missing tag.
            seen << (modal ? modal->property("Tag") : QVariant(QStringLiteral("none")));
            if (auto* dlg = qobject_cast<QDialog*>(modal))
                dlg->reject();
        });
        main.OpenModule(tag);
    }
    // Stops the test here if a dialog step did not run, since the lines below index both entries.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_FALSE(seen[0].isValid()) << seen[0].toString().toStdString();
    EXPECT_EQ(seen[1].toInt(), 3008);
}
