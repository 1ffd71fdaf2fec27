/*
 * Lets the operator find and choose one row of a table described by a PickerConfig. A tree click
 * and the search box each build a condition, and Reload runs it against TCD and refills the grid.
 * The two do not combine: the latest one replaces the condition before it. Choose copies the
 * current row's key and code into public members, sets Accepted and closes the window, and the
 * caller reads those members afterwards. The grid layout is loaded on showing and stored on
 * closing.
 */
#include "FrmFindPicker.h"

#include "DM.h"
#include "QuoletPublic.h"
#include "kit/Captions.h"
#include "kit/FilterWhere.h"
#include "kit/ListGrid.h"
#include "kit/ListPub.h"
#include "kit/WaitCursor.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

TFrmFindPicker::TFrmFindPicker(QWidget* owner, PickerConfig config)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL"))
    , m_config(std::move(config))
{
    // Read from m_config from here on, as the parameter has been moved from. The object name must
    // be set early: the grid layout is loaded and stored under it.
    setObjectName(m_config.objectName);
    setWindowTitle(m_config.caption);
    setModal(true);
    resize(760, 480);

    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setHeaderHidden(true);
    RadioGroup1 = new RadioGroup(this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setItems({m_config.treeCaptions[0], m_config.treeCaptions[1], m_config.treeCaptions[2]});
    // Set before the signal is connected, so no tree is filled yet; showEvent does that.
    RadioGroup1->setItemIndex(0);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->installEventFilter(this);
    TFrmBase::handlesEnter(Edit1);
    CheckBox1 = new QCheckBox(QStringLiteral("空格键查找"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns(m_config.columns);
    Grid->view()->installEventFilter(this);
    Grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    sptOK = new QPushButton(QStringLiteral("确定"), this);
    sptOK->setObjectName(QStringLiteral("sptOK"));
    // With auto-default off, Enter does not press a button; eventFilter decides what Enter does in
    // the search box and in the grid.
    sptOK->setAutoDefault(false);
    sptClose = new QPushButton(QStringLiteral("关闭"), this);
    sptClose->setObjectName(QStringLiteral("sptClose"));
    sptClose->setAutoDefault(false);

    auto* left = new QWidget(this);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(RadioGroup1);
    lv->addWidget(Tree, 1);
    auto* right = new QWidget(this);
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    auto* search = new QHBoxLayout;
    search->addWidget(Edit1, 1);
    search->addWidget(CheckBox1);
    rv->addLayout(search);
    rv->addWidget(Grid, 1);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sptOK);
    buttons->addWidget(sptClose);
    auto* v = new QVBoxLayout(this);
    v->addWidget(split, 1);
    v->addLayout(buttons);

    auto* N1 = new QAction(QStringLiteral("编辑显示列"), Grid->view());
    N1->setObjectName(QStringLiteral("N1"));
    Grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    Grid->view()->addAction(N1);
    // The layout is loaded again only when the column setup reports true, so the grid takes on the
    // new columns at once.
    connect(N1, &QAction::triggered, this, [this] {
        if (ListPub::ShowGridColSetup(objectName(), this))
            ListPub::LoadGridLayout(*Grid, objectName());
    });

    connect(RadioGroup1, &RadioGroup::itemIndexChanged, this, [this](int i) { FillTree(i); });
    connect(Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { TreeClick(item); });
    // textEdited fires for typing only, not for changes made in code. TreeClick can therefore
    // clear the box without starting a search that would undo its filter.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!CheckBox1->isChecked())
            searchNow(t);
    });
    // clicked, unlike toggled, does not fire on setChecked, so restoring the tick in showEvent
    // does not write the setting back.
    connect(CheckBox1, &QCheckBox::clicked, this, [this](bool on) {
        golPub().WriteSetting(m_config.placeSetting, on ? QStringLiteral("true") : QStringLiteral("false"));
    });
    connect(Grid->view(), &QAbstractItemView::doubleClicked, this, [this] { Choose(); });
    connect(sptOK, &QPushButton::clicked, this, &TFrmFindPicker::Choose);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmFindPicker::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    // Reset on each showing, so that closing without a choice cannot leave an earlier one
    // standing.
    Accepted = false;
    ListPub::LoadGridLayout(*Grid, objectName());
    // An index below 0 means no radio item is selected; the first tree is then shown.
    FillTree(RadioGroup1->itemIndex() < 0 ? 0 : RadioGroup1->itemIndex());
    Reload({});
    CheckBox1->setChecked(golPub().ReadSetting(m_config.placeSetting) == QLatin1String("true"));
    // What the operator types first is the search text.
    Edit1->setFocus();
}

// Closes the data set, runs the base query with the condition and gives the grid a new source. The
// text and the parameters come from the same condition, so placeholders and values stay in step.
void TFrmFindPicker::Reload(const SqlCondition& condition)
{
    WaitCursor wait;
    TCD.close();
    TCD.setCommandText(FilterWhere::withCondition(m_config.baseSql, condition));
    TCD.setParams(condition.params);
    TCD.open();
    Grid->setSource(std::make_shared<DataSetSource>(TCD));
    // Selects the first row, so Enter or OK straight after a search takes the top hit.
    if (TCD.recordCount() > 0)
        Grid->view()->setCurrentIndex(Grid->model()->index(0, 0));
}

void TFrmFindPicker::FillTree(int choice)
{
    // The clamp keeps the index inside the three trees: -1 becomes 0 and 5 becomes 2.
    ListPub::FillTree(*Tree, m_config.trees[std::size_t(std::clamp(choice, 0, 2))]);
}

void TFrmFindPicker::TreeClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // The tree filter replaces the search, so the old search text must not stay visible beside it.
    Edit1->clear();
    Reload(ListPub::treeCondition(*Tree, item));
}

void TFrmFindPicker::searchNow(const QString& text)
{
    Reload(PickerRules::SearchCondition(m_config, text));
}

void TFrmFindPicker::Choose()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return;
    const int row = Grid->currentRow();
    ChosenCode = TCD.value(row, m_config.codeColumn).toString();
    ChosenKey = TCD.value(row, m_config.keyColumn).toInt();
    // The results must be complete before accept, which ends the modal run and lets the caller
    // read them.
    Accepted = true;
    accept();
}

// Runs once per window object, because closing can come through both closeEvent and done. The flag
// is set before the attempt, so a failed save is not tried again.
void TFrmFindPicker::saveLayout()
{
    if (m_layoutSaved)
        return;
    m_layoutSaved = true;
    try {
        ListPub::SaveGridLayout(*Grid, objectName());
    } catch (const std::exception&) {
        // A layout that cannot be stored is not worth an error on closing.
    }
}

void TFrmFindPicker::closeEvent(QCloseEvent* e)
{
    saveLayout();
    TFrmBase::closeEvent(e);
}

// accept and reject end here without a close event, so the layout has to be stored on this path as
// well.
void TFrmFindPicker::done(int r)
{
    saveLayout();
    TFrmBase::done(r);
}

// Sees the keys before the watched widget does. Returning true swallows the key; all others go on
// to the base class.
bool TFrmFindPicker::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (watched == Edit1) {
            if (key == Qt::Key_Space && CheckBox1->isChecked())
                searchNow(Edit1->text());   // the text before the space; the space is typed afterwards
            if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down || key == Qt::Key_Up)
                && TCD.isOpen() && TCD.recordCount() > 0) {
                // Moves to the results without choosing, so Enter in the search box takes a second
                // Enter in the grid to pick the row. With an empty list the key is passed on.
                Grid->view()->setFocus();
                return true;
            }
        } else if (watched == Grid->view() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            Choose();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, e);
}
