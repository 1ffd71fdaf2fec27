/*
 * Builds the three-page form for one item and handles its pictures and the move to the next item.
 * Inputs are bound to columns of the base's Source, so the picture methods change the record
 * through Source and leave the labels alone. A picture travels from choosePicture through
 * LoadPicture and ItemPicture::Load, which checks the bytes, into one of the fields img1 to img3.
 * StartNext copies a few values from the saved row to an appended one and returns to the first
 * page.
 */
#include "FrmBaseGoodsEdit.h"

#include "CategoryRules.h"
#include "DeskApplication.h"
#include "ItemPicture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace {
UniqueFields goodsFields()
{
    return {QStringLiteral("B_Goods"), QStringLiteral("AG_ID"), QStringLiteral("G_ID"), QStringLiteral("G_Name"),
            QStringLiteral("2006"), QString(), {}};
}
// Builds the column name of picture n: 2 gives "img2". It does not check the range; callers pass 1
// to 3.
QString picField(int n)
{
    return QStringLiteral("img%1").arg(n);
}
} // namespace

TFrmBaseGoodsEdit::TFrmBaseGoodsEdit(QWidget* parent, qint64 recordKey)
    : TFrmBaseDataEdit(parent, goodsFields(), recordKey)
{
    setObjectName(QStringLiteral("FrmBaseGoodsEdit"));
    setWindowTitle(QStringLiteral("消费项目"));
    // The list names of the three category boxes, read once at creation.
    const QString types = Categories::kindOf(Categories::ItemTypes);
    const QString brands = Categories::kindOf(Categories::ItemBrands);
    const QString units = Categories::kindOf(Categories::PartnerTypes);

    // The pages are created without a parent; addTab hands each one to the tab widget, which then
    // deletes it.
    bsSkinPageControl1 = new QTabWidget(this);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));
    auto* page1 = new QWidget;
    page1->setObjectName(QStringLiteral("bsSkinTabSheet1"));
    auto* f1 = new QFormLayout(page1);
    cmbGType = listBox(f1, "项目种类", "GType", 888, QStringLiteral("Gtype"));
    edtG_ID = textBox(f1, "项目编号", "G_ID");
    edtG_Name = textBox(f1, "项目名称", "G_Name");
    listBox(f1, "单位", "G_Unit", 889, units);
    textBox(f1, "条码", "G_BarCode");
    textBox(f1, "拼音码", "G_PY");
    listBox(f1, "项目类别", "TypeName", 889, types);
    listBox(f1, "品牌", "MarkName", 889, brands);
    numberBox(f1, "进价", "I_Price", true);
    numberBox(f1, "售价", "S_Price", true);
    numberBox(f1, "批发价", "P_Price", true);
    numberBox(f1, "提成(每单位)", "TCMoney", true);
    numberBox(f1, "积分(每单位)", "FLMoney", true);
    chkisCH = new QCheckBox(QStringLiteral("不打折"));
    chkisCH->setObjectName(QStringLiteral("chkisCH"));
    f1->addRow(QString(), chkisCH);
    // Bound by hand, as the box is created here rather than by a helper. A tick in isCH means the
    // item gets no discount.
    Binder.bindCheck(chkisCH, QStringLiteral("isCH"));
    textBox(f1, "备注", "Remark");
    bsSkinPageControl1->addTab(page1, QStringLiteral("基本资料"));

    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("bsSkinTabSheet2"));
    auto* f2 = new QFormLayout(page2);
    textBox(f2, "产地", "PArea");
    textBox(f2, "限制", "Contraint");
    textBox(f2, "服务时长", "UseTime");
    numberBox(f2, "次数", "XNum", false);
    numberBox(f2, "库存上限", "MaxStoreNum", false);
    numberBox(f2, "库存下限", "MinStoreNum", false);
    bsSkinPageControl1->addTab(page2, QStringLiteral("其他资料"));

    auto* page3 = new QWidget;
    page3->setObjectName(QStringLiteral("bsSkinTabSheet3"));
    auto* g = new QGridLayout(page3);
    // n counts from 1 as the columns do, while the array and the grid columns count from 0:
    // picture 3 is img3, Image[2] and grid column 2.
    for (int n = 1; n <= 3; ++n) {
        auto* img = new QLabel;
        img->setObjectName(QStringLiteral("Image%1").arg(n));
        img->setProperty("dataField", picField(n));
        img->setFixedSize(140, 140);
        img->setFrameShape(QFrame::Box);
        img->setAlignment(Qt::AlignCenter);
        Binder.bindImage(img, picField(n));
        Image[n - 1] = img;
        auto* load = new QPushButton(QStringLiteral("选择图片"));
        load->setObjectName(QStringLiteral("btnLoadImage%1").arg(n));
        // Push buttons in a dialog are auto-default in Qt, so without this Enter could open the
        // file chooser or clear a picture.
        load->setAutoDefault(false);
        auto* clear = new QPushButton(QStringLiteral("清除图片"));
        clear->setObjectName(QStringLiteral("btnClearImage%1").arg(n));
        clear->setAutoDefault(false);
        g->addWidget(img, 0, n - 1, Qt::AlignCenter);
        g->addWidget(load, 1, n - 1);
        g->addWidget(clear, 2, n - 1);
        // n is captured by value, so each button keeps its own number after the loop has ended.
        connect(load, &QPushButton::clicked, this, [this, n] { choosePicture(n); });
        connect(clear, &QPushButton::clicked, this, [this, n] { ClearPicture(n); });
    }
    bsSkinPageControl1->addTab(page3, QStringLiteral("图片"));

    finishLayout(bsSkinPageControl1);
    resize(520, 600);
}

// Both refusals, a number outside 1 to 3 and a file that ItemPicture::Load turns down, leave the
// record as it was. Only the second shows a message, and Load shows it, so callers need not add
// one.
bool TFrmBaseGoodsEdit::LoadPicture(int n, const QString& path)
{
    if (n < 1 || n > 3)
        return false;
    const auto bytes = ItemPicture::Load(path);
    if (!bytes)
        return false;
    Source.SetField(picField(n), Value(*bytes));
    return true;
}

void TFrmBaseGoodsEdit::ClearPicture(int n)
{
    DeskGuard([&] {
        // An empty Value removes the picture from the record; a number outside 1 to 3 is ignored
        // silently.
        if (n >= 1 && n <= 3)
            Source.SetField(picField(n), Value());
    });
}

void TFrmBaseGoodsEdit::choosePicture(int n)
{
    DeskGuard([&] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择图片"), QString(),
                                                          QStringLiteral("图片 (*.jpg *.jpeg *.png *.bmp *.gif)"));
        // The path is empty when the operator cancels, and the present picture then stays. The
        // filter in the file dialog goes by file name only; the content is checked in LoadPicture.
        if (!path.isEmpty())
            LoadPicture(n, path);
    });
}

void TFrmBaseGoodsEdit::StartNext()
{
    // Copied out before Append, since afterwards Source stands on the new row. Prices, barcode and
    // pictures are not carried over.
    m_lastGID = Source.FieldText(QStringLiteral("G_ID"));
    m_lastGType = Source.FieldText(QStringLiteral("GType"));
    m_lastUnit = Source.FieldText(QStringLiteral("G_Unit"));
    m_lastType = Source.FieldText(QStringLiteral("TypeName"));
    m_lastMark = Source.FieldText(QStringLiteral("MarkName"));
    Source.Append();
    const QString next = BaseRecord::NextCode(m_lastGID, QStringLiteral("B_Goods"), QStringLiteral("G_ID"));
    // An empty result leaves G_ID as Append set it.
    if (!next.isEmpty())
        Source.SetField(QStringLiteral("G_ID"), Value(next));
    Source.SetField(QStringLiteral("GType"), Value(m_lastGType));
    Source.SetField(QStringLiteral("G_Unit"), Value(m_lastUnit));
    Source.SetField(QStringLiteral("TypeName"), Value(m_lastType));
    Source.SetField(QStringLiteral("MarkName"), Value(m_lastMark));
    Source.Post();
    // The kind box is on the first page, so that page is brought to the front before the box gets
    // the focus; the operator may have pressed OK on the picture page.
    bsSkinPageControl1->setCurrentIndex(0);
    cmbGType->setFocus();
    ApplyLanguage();
    // Runs last, when the new row has all its values, so the bound inputs show the new item and
    // not the saved one.
    Binder.ShowAll();
}
