/*
 * Shows the branches in a table where one check-box column can be changed, and saves the changes
 * on request. The constructor opens the live database and loads the rows; the model edits its own
 * copy while m_original keeps the loaded state. saveRights passes both lists to the service, then
 * makes the edited rows the new original. The connection stays open as long as the dialog.
 */
#include "FrmFDRight.h"

#include "ErrorLog.h"
#include "MaintenanceHost.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

// The branches with "查看所有店" as the only editable column.
class BranchRightsModel : public QAbstractTableModel {
public:
    // The order must match the titles in headerData and the column positions the dialog uses for
    // its widths; ColumnCount stays last so that it equals the number of columns.
    enum Column { TID, TName, IsFD, TRemark, ColumnCount };

    BranchRightsModel(QList<BranchRight> rows, QObject* parent)
        : QAbstractTableModel(parent)
        , m_rows(std::move(rows))
    {
    }

    const QList<BranchRight>& rows() const { return m_rows; }

    // A table has no child rows, so a valid parent gives 0 here and in columnCount.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        static const QStringList titles = { QStringLiteral("分店编号"), QStringLiteral("分店名称"),
                                            QStringLiteral("查看所有店"), QStringLiteral("备注") };
        // value() returns an empty string for a section outside the list.
        return titles.value(section);
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const BranchRight& b = m_rows[index.row()];
        // This column answers the check-state role alone, so the view draws a box without text
        // beside it.
        if (index.column() == IsFD)
            return role == Qt::CheckStateRole ? QVariant(b.isFD ? Qt::Checked : Qt::Unchecked) : QVariant();
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case TID: return b.tid;
        case TName: return b.tname;
        case TRemark: return b.remark;
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (index.column() == IsFD)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || index.column() != IsFD || role != Qt::CheckStateRole)
            return false;
        // Qt::Checked is 2, so 2 sets the right, while 0 and the partial state 1 remove it.
        m_rows[index.row()].isFD = value.toInt() == Qt::Checked;
        // Tells attached views to repaint the cell; the change is in memory only until saveRights.
        emit dataChanged(index, index, { role });
        return true;
    }

private:
    QList<BranchRight> m_rows;
};

TFrmFDRight::TFrmFDRight(const MaintenanceService& service, MessageSink& sink, QWidget* parent)
    : QDialog(parent)
    , m_sink(sink)
    , m_errorLogFile(service.errorLogFile())
{
    setObjectName(QStringLiteral("FrmFDRight"));
    setWindowTitle(QStringLiteral("分店权限"));
    try {
        m_db.emplace(service.openLive());
        m_original = MaintenanceService::loadBranchRights(*m_db);
    } catch (const std::exception& e) {
        // Loading can fail after the connection was opened. Dropping it here makes saveRights
        // refuse, while the dialog still comes up with an empty grid.
        m_db.reset();
        ErrorLog(m_errorLogFile, QStringLiteral("FDServer")).write(MaintenanceText::loggedText(e));
        m_sink.warn(MaintenanceText::shownText(e));
    }
    // The model gets a copy of the list, so ticking boxes leaves m_original as loaded.
    m_model = new BranchRightsModel(m_original, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DBGrid1"));
    m_grid->setModel(m_model);
    m_grid->setAlternatingRowColors(true);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // Every title readable and room for a remark, at whatever font the desktop uses.
    m_grid->resizeColumnsToContents();
    // One full-width character in the current font is the unit for widths. At 14 pixels each
    // column gains 14, the name gets at least 112 and the remark at least 168.
    const int em = fontMetrics().horizontalAdvance(u'备');
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_grid->setColumnWidth(c, m_grid->columnWidth(c) + em);
    const int nameColumn = 1, remarkColumn = m_model->columnCount() - 1;
    m_grid->setColumnWidth(nameColumn, qMax(m_grid->columnWidth(nameColumn), 8 * em));
    m_grid->setColumnWidth(remarkColumn, qMax(m_grid->columnWidth(remarkColumn), 12 * em));
    // Adds up row header, frame, scroll bar and columns, so that the dialog opens wide enough to
    // show them without scrolling sideways.
    int gridWidth = m_grid->verticalHeader()->sizeHint().width() + 2 * m_grid->frameWidth()
        + m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < m_model->columnCount(); ++c)
        gridWidth += m_grid->columnWidth(c);

    auto* save = new QPushButton(QStringLiteral("保存权限"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { saveRights(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    const QMargins m = layout->contentsMargins();
    // The layout margins lie outside the grid and are added to its width; the height is at least
    // 320.
    resize(gridWidth + m.left() + m.right(), qMax(sizeHint().height(), 320));
}

TFrmFDRight::~TFrmFDRight() = default;

bool TFrmFDRight::saveRights()
{
    // Without a connection or rows there is nothing to save, and the call returns false without a
    // message.
    if (!m_db || m_model->rows().isEmpty())
        return false;
    try {
        MaintenanceService::saveBranchRights(*m_db, m_original, m_model->rows());
    } catch (const std::exception& e) {
        ErrorLog(m_errorLogFile, QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
        m_sink.warn(MaintenanceText::BranchSaveFailed);
        return false;
    }
    // Only after a successful save: the next one then starts from the stored values. After a
    // failure the old original and the user's ticks both remain, so saving can be repeated.
    m_original = m_model->rows();
    m_sink.inform(MaintenanceText::BranchSaved);
    return true;
}
