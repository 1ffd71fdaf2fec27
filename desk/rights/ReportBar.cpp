/*
 * Fills the main window's report bar from S_Rep and turns a clicked tag back into its report row.
 * Build makes one section per iClass value and stores the tag in each item; a click hands that tag
 * to ModuleDispatch::OpenReport, which comes back to Lookup. Lookup reads ClientDataSetClient, a
 * separate copy of the table that Build opens at its end and OpenDesigner reopens. After the
 * designer, lookups therefore read the table afresh, while the sections stay as they are until the
 * next Build.
 */
#include "ReportBar.h"

#include "DM.h"
#include "DeskApplication.h"
#include "FrmMain.h"
#include "ModuleDispatch.h"
#include "QuoletPublic.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QListWidget>
#include <QStyle>
#include <QToolBox>

namespace {

// The main window's image list: icons are picked by their number in it.
QIcon imageListIcon(int index)
{
    // The order matters: callers pass a position in this list, so moving an entry changes the
    // icons of sections and items.
    static const QStyle::StandardPixmap list[] = {
        QStyle::SP_DirOpenIcon,          QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogInfoView,
        QStyle::SP_FileDialogListView,   QStyle::SP_FileDialogContentsView, QStyle::SP_DriveHDIcon,
        QStyle::SP_ComputerIcon,         QStyle::SP_DesktopIcon,            QStyle::SP_FileIcon,
    };
    constexpr int count = int(sizeof(list) / sizeof(list[0]));
    // Wraps any number into the list of 9: 10 gives 1, and -1 gives (-1 + 9) % 9 = 8. The second
    // remainder is needed because C++ keeps the sign of a negative operand.
    const int which = ((index % count) + count) % count;
    const QIcon source = QApplication::style()->standardIcon(list[which]);
    // The style's pictures come in different sizes (some only 16 pixels): each
    // is drawn to fill the same square, so items and their texts line up.
    QIcon uniform;
    for (int side : {16, 24, 32}) {
        const QPixmap picture = source.pixmap(QSize(side, side))
                                    .scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPixmap square(side, side);
        square.fill(Qt::transparent);
        QPainter painter(&square);
        // Centres a picture that is not square: one of 32 by 24 in the 32 square is drawn at x 0,
        // y 4, with transparent strips above and below.
        painter.drawPixmap((side - picture.width()) / 2, (side - picture.height()) / 2, picture);
        painter.end();
        uniform.addPixmap(square);
    }
    return uniform;
}

// Reads the current row, so the caller must have positioned the data set first.
ReportDef reportFrom(const ClientDataSet& ds, int tag)
{
    ReportDef r;
    r.tag = tag;
    r.RID = ds.asString(QStringLiteral("RID"));
    r.RName = ds.asString(QStringLiteral("RName"));
    r.FrmName = ds.asString(QStringLiteral("FrmName"));
    r.SQL0 = ds.asString(QStringLiteral("SQL0"));
    r.sDate = ds.asString(QStringLiteral("sDate"));
    r.sWhere = ds.asString(QStringLiteral("sWhere"));
    r.sOrder = ds.asString(QStringLiteral("sOrder"));
    r.FDField = ds.asString(QStringLiteral("FDField"));
    return r;
}

} // namespace

// The bar is created on first use as a direct child of the main window, which also destroys it;
// later calls find that same object.
TReportBar& TReportBar::of(TFrmMain& main)
{
    if (auto* bar = main.findChild<TReportBar*>(QString(), Qt::FindDirectChildrenOnly))
        return *bar;
    return *new TReportBar(main);
}

TReportBar::TReportBar(TFrmMain& main)
    : QObject(&main)
    , ClientDataSetClient(DM().SocketCon, QStringLiteral("DPSQL"))
    , m_main(main)
{
    setObjectName(QStringLiteral("ReportBar"));
    connect(&main, &TFrmMain::connectionPanelDoubleClicked, this, [this] { DeskGuard([this] { OpenDesigner(); }); });
}

void TReportBar::OpenDesigner()
{
    // The designer edits the SQL every report runs: system operators only.
    if (!golPub().UserIsSys) {
        golPub().ShowMsg(QStringLiteral("0011"));
        return;
    }
    const ModuleRegistry::DesignerOpener& design = ModuleRegistry::reportDesignerOpener();
    if (!design) {
        golPub().ShowText(ModuleDispatch::NotAvailableText());
        return;
    }
    design(m_main);
    // The designer may have changed S_Rep, so the lookup copy is read again once it returns.
    Reopen();
}

QListWidget* TReportBar::addSection(QToolBox* bar, const QString& title, int icon)
{
    auto* list = new QListWidget(bar);
    // The count is taken before the page is added, so the first section is named ReportSection0.
    list->setObjectName(QStringLiteral("ReportSection%1").arg(bar->count()));
    list->setProperty(SectionIconProperty, icon);
    list->setViewMode(QListView::ListMode);
    list->setIconSize(QSize(24, 24));
    bar->addItem(list, imageListIcon(icon), title);
    QObject::connect(list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The tag is read from the item at click time, so one handler serves the whole section.
        const int tag = item->data(TagRole).toInt();
        DeskGuard([&] { ModuleDispatch::OpenReport(m_main, tag); });
    });
    return list;
}

void TReportBar::Build()
{
    QToolBox* bar = m_main.reportBar();
    m_skipped.clear();
    while (bar->count() > 0) {
        QWidget* page = bar->widget(0);
        bar->removeItem(0);
        // QToolBox::removeItem only takes the page out and does not delete it, so the page is
        // deleted here along with its items and click connection.
        delete page;
    }
    // Sections and reports draw their icon numbers from one running counter. A first section with
    // two reports gets 0, its reports 1 and 2, and the next section 3; a skipped row uses no
    // number.
    int counter = 0;
    // Shared by all groups, so a tag repeated in another section is caught as well.
    QSet<int> tags;

    ClientDataSet groups = DM().NewDataSet();
    groups.open(QStringLiteral("select distinct iClass from S_Rep"));
    for (int g = 0; g < groups.recordCount(); ++g) {
        const Value group = groups.value(g, QStringLiteral("iClass"));
        QListWidget* section = addSection(bar, group.toString(), counter);

        ClientDataSet reports = DM().NewDataSet();
        // In SQL a comparison with null is never true, so the group without a class needs its own
        // query.
        if (group.isNull())
            reports.open(QStringLiteral("select * from S_Rep where iClass is null"));
        else
            reports.open(QStringLiteral("select * from S_Rep where iClass = ?"), {group});
        for (reports.first(); !reports.eof(); reports.next()) {
            bool ok = false;
            const int tag = reports.asString(QStringLiteral("iTag")).trimmed().toInt(&ok);
            // A tag that is not a number, or that an earlier report already
            // carries, cannot be opened: the row is left out, the bar still built.
            if (!ok || tags.contains(tag)) {
                m_skipped << reports.asString(QStringLiteral("RName"));
                continue;
            }
            tags.insert(tag);
            ++counter;
            auto* item = new QListWidgetItem(imageListIcon(counter), reports.asString(QStringLiteral("RName")), section);
            item->setData(TagRole, tag);
            item->setData(IconRole, counter);
        }
        ++counter;
    }

    ClientDataSetClient.close();
    ClientDataSetClient.open(QStringLiteral("select * from S_Rep"));

    // Reported only after the bar and the lookup copy are ready, with all skipped names in one
    // message.
    if (!m_skipped.isEmpty())
        HandleDeskException(QStringLiteral("报表标签不是数字或重复，未列入报表栏：%1").arg(m_skipped.join(QStringLiteral("，"))));
}

void TReportBar::Reopen()
{
    ClientDataSetClient.close();
    ClientDataSetClient.open(QStringLiteral("select * from S_Rep"));
}

std::optional<ReportDef> TReportBar::Lookup(int tag)
{
    if (!ClientDataSetClient.isOpen())
        Reopen();
    const QString wanted = QString::number(tag);
    // The column is compared as trimmed text, so a stored " 3101 " matches tag 3101.
    ClientDataSetClient.setFilter([wanted](const ClientDataSet& ds) {
        return ds.asString(QStringLiteral("iTag")).trimmed() == wanted;
    });
    std::optional<ReportDef> found;
    // Exactly one row must remain under the filter; none, or two with the same tag, gives an empty
    // result.
    if (ClientDataSetClient.recordCount() == 1) {
        ClientDataSetClient.first();
        found = reportFrom(ClientDataSetClient, tag);
    }
    return found;
}
