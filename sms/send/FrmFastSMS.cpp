/*
 * Lets the user edit the list of message templates and pick one for sending. The tree widget is
 * the only working copy: the constructor fills it from the file, adding and deleting change just
 * the tree, and done writes it back once when the dialog closes. A choice is stored in m_chosen
 * before the dialog is accepted, so the opener can read it afterwards.
 */
#include "FrmFastSMS.h"

#include "SmsUi.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrmFastSMS::TFrmFastSMS(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("常用短语"));
    auto* group = new QGroupBox(QStringLiteral("祝福语编辑"));
    auto* g = new QVBoxLayout(group);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("祝福语类型")));
    cbType = new QComboBox;
    // Types other than the two offered can be typed in; AddClick takes whatever text the box
    // shows.
    cbType->setEditable(true);
    cbType->addItems({QStringLiteral("生日祝福"), QStringLiteral("节日祝福")});
    typeRow->addWidget(cbType, 1);
    g->addLayout(typeRow);
    edText = new QPlainTextEdit;
    g->addWidget(edText);
    g->addWidget(new QLabel(QStringLiteral("最多支持50个汉字！")));

    list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHeaderLabels({QStringLiteral("祝福语类型"), QStringLiteral("祝福语内容")});
    list->header()->resizeSection(0, 80);
    list->header()->resizeSection(1, 600);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popup = new QMenu(this);
    QAction* del = popup->addAction(QStringLiteral("删除祝福语"));
    connect(del, &QAction::triggered, this, &TFrmFastSMS::DeleteClick);
    connect(list, &QWidget::customContextMenuRequested, this, [this, popup](const QPoint& p) {
        // The position arrives in viewport coordinates, so the viewport has to map it, not the
        // list with its header.
        popup->popup(list->viewport()->mapToGlobal(p));
    });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseClick(); });

    btnAdd = new QPushButton(QStringLiteral("增加祝福"));
    btnDelete = new QPushButton(QStringLiteral("删除祝福"));
    btnChoose = new QPushButton(QStringLiteral("选择确定"));
    btnClose = new QPushButton(QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnChoose);
    buttons->addWidget(btnClose);
    for (QPushButton* b : {btnAdd, btnDelete, btnChoose, btnClose})
        b->setAutoDefault(false);
    connect(btnAdd, &QPushButton::clicked, this, &TFrmFastSMS::AddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TFrmFastSMS::DeleteClick);
    connect(btnChoose, &QPushButton::clicked, this, &TFrmFastSMS::ChooseClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(list, 1);
    layout->addLayout(buttons);

    // Comes last because addRow needs the list to exist.
    for (const SmsTemplate& t : FastSms::Load(FastSms::path()))
        addRow(t);
}

void TFrmFastSMS::addRow(const SmsTemplate& t)
{
    // Constructing the item with the list as its parent also appends it there.
    auto* item = new QTreeWidgetItem(list, {t.type, t.content});
    // The full content is kept as data of column 1; templates and ChooseClick read it from there
    // and not from the displayed text.
    item->setData(1, Qt::UserRole, t.content);
}

std::vector<SmsTemplate> TFrmFastSMS::templates() const
{
    std::vector<SmsTemplate> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out.push_back({item->text(0), item->data(1, Qt::UserRole).toString()});
    }
    return out;
}

void TFrmFastSMS::AddClick()
{
    // An empty text adds nothing, but an empty type is accepted.
    if (edText->toPlainText().isEmpty())
        return;
    addRow({cbType->currentText(), edText->toPlainText()});
    edText->clear();
}

void TFrmFastSMS::DeleteClick()
{
    // Deleting an item also removes it from the tree. selectedItems returns its own list, so the
    // loop is not disturbed by that.
    qDeleteAll(list->selectedItems());
}

void TFrmFastSMS::ChooseClick()
{
    const QList<QTreeWidgetItem*> sel = list->selectedItems();
    // Several rows can be selected for deletion, but only the first one in the selection is
    // chosen. With none selected the dialog stays open.
    QTreeWidgetItem* item = sel.isEmpty() ? nullptr : sel.first();
    if (!item)
        return;
    m_chosen = item->data(1, Qt::UserRole).toString();
    accept();
}

// Accepting, rejecting and closing the window all end here, so the edits are saved even when
// nothing was chosen.
void TFrmFastSMS::done(int r)
{
    if (!m_saved) {
        // Set before the attempt, so a second call of done does not save again, even after a
        // failure.
        m_saved = true;
        SmsUi::Guard(this, [this] { FastSms::Save(FastSms::path(), templates()); });
    }
    QDialog::done(r);
}
