// The points and package windows as the desk installs them: modules 3003
// and 3004 after the member lookup, and the card editor's buttons, each
// window given its card (and its tag where it has one).
#include "MemberSupport.h"

#include "members/DeskPoints.h"
#include "members/FrmBaseVIPDHRecord.h"
#include "members/FrmBaseVIPHistory.h"
#include "members/FrmBaseVIPRecord.h"
#include "members/FrmBaseVIPTimeXF.h"
#include "rights/ModuleRegistry.h"

TEST_F(MemberDesk, PointsWindowsInstalled)
{
    const auto id = card("W0001");
    DeskPoints::install();
    EXPECT_NE(ModuleRegistry::opener(3003), nullptr);
    EXPECT_NE(ModuleRegistry::opener(3004), nullptr);

    struct Opened {
        QString window;
        // The defaults of -1 differ from every expected value, including the tag 0 of the package
        // and history windows, so a field that was not filled in cannot pass.
        int tag = -1;
        std::int64_t member = -1;
        QString cardNo;
    } seen;
    // Takes the place of running the dialog: it notes what the window was given and returns
    // Rejected at once, so no window waits for input.
    DeskModal::setRunner([&seen](QDialog& d) {
        seen.window = d.objectName();
        // A window without a Tag property yields an invalid QVariant, which converts to 0. That is
        // the tag expected for the last two cases.
        seen.tag = d.property("Tag").toInt();
        // The member id sits in two unrelated places, so each type is tried in turn. A failed cast
        // leaves the value as it was.
        if (auto* e = qobject_cast<TFrmMemberEntry*>(&d))
            seen.member = e->MemberAut_ID;
        if (auto* l = qobject_cast<TFrmVIPCardList*>(&d))
            seen.member = l->MemberAut_ID;
        if (auto* p = qobject_cast<TFrmBaseVIPTimeXF*>(&d))
            seen.cardNo = p->MemberCardNo;
        return int(QDialog::Rejected);
    });
    struct Case {
        QString className;
        int tag;
        const char* window;
    };
    const std::vector<Case> cases{
        {MemberWindows::Points, 3004, "FrmBaseVIPRecord"},
        {MemberWindows::Exchange, 3003, "FrmBaseVIPDHRecord"},
        {MemberWindows::Packages, 0, "FrmBaseVIPTimeXF"},
        {MemberWindows::History, 0, "FrmBaseVIPHistory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Without this reset a window that failed to open could pass on the values of the one
        // before it.
        seen = {};
        EXPECT_TRUE(MemberWindows::open(c.className, nullptr, c.tag, id, QStringLiteral("W0001")));
        EXPECT_EQ(seen.window, QString::fromLatin1(c.window));
        EXPECT_EQ(seen.tag, c.tag);
        EXPECT_EQ(seen.member, id);
    }
    // The last window opened was the history, which has no card number to record. The package
    // window is therefore opened once more to check its number.
    EXPECT_EQ(seen.cardNo, QString());
    MemberWindows::open(MemberWindows::Packages, nullptr, 0, id, QStringLiteral("W0001"));
    EXPECT_EQ(seen.cardNo, QStringLiteral("W0001"));
    // Registrations are made through static calls and outlive this test, so they are taken out
    // again for the tests that follow.
    ModuleRegistry::unregisterModule(3003);
    ModuleRegistry::unregisterModule(3004);
}
