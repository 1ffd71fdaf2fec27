/*
 * Shows one contact table as a Qt grid from a copy held in memory. reload fills that copy, the
 * view then reads cells through data, and a click on the check column goes through setData to the
 * database and the copy. The column list given at construction maps a view column to a contact
 * field, so data, headerData, flags and setData all look the column up there first.
 */
#include "ContactModel.h"

ContactModel::ContactModel(SqliteDb& db, QString table, QList<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , m_db(db)
    , m_table(std::move(table))
    , m_columns(std::move(columns))
{
}

void ContactModel::reload()
{
    beginResetModel();
    // A closed database gives an empty list instead of a failing query.
    m_rows = m_db.isOpen() ? SmsContacts::Load(m_db, m_table) : std::vector<Contact>{};
    endResetModel();
}

const Contact* ContactModel::contact(int row) const
{
    // The pointer aims into m_rows and is valid only until the next reload. A row outside the
    // list, such as -1 from an invalid index, gives null.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

int ContactModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ContactModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ContactModel::data(const QModelIndex& index, int role) const
{
    const Contact* c = contact(index.row());
    if (!c || index.column() >= m_columns.size())
        return {};
    const Column col = m_columns.at(index.column());
    // The check column has no text: it answers only the check-state role.
    if (col == ColSel)
        return role == Qt::CheckStateRole ? QVariant(c->isSel ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (col) {
    case ColCID: return c->CID;
    case ColCType: return c->CType;
    case ColCName: return c->CName;
    case ColCSex: return c->CSex;
    case ColCTel: return c->CTel;
    case ColRemark: return c->Remark;
    default: return {};
    }
}

QVariant ContactModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, o, role);
    switch (m_columns.at(section)) {
    case ColCID: return QStringLiteral("编号");
    case ColCType: return QStringLiteral("客户类型");
    case ColCName: return QStringLiteral("客户姓名");
    case ColCSex: return QStringLiteral("性别");
    case ColCTel: return QStringLiteral("手机号码");
    case ColRemark: return QStringLiteral("备注");
    case ColSel: return QStringLiteral("选中");
    }
    return {};
}

Qt::ItemFlags ContactModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Without this flag the view would not let the user toggle the box.
    if (index.isValid() && index.column() < m_columns.size() && m_columns.at(index.column()) == ColSel)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ContactModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || index.column() >= m_columns.size() || m_columns.at(index.column()) != ColSel)
        return false;
    Contact* c = const_cast<Contact*>(contact(index.row()));
    if (!c)
        return false;
    const bool on = value.toInt() == Qt::Checked;
    // The database comes first: if the write throws, isSel keeps its old value and the grid still
    // matches the table.
    SmsContacts::SetSelected(m_db, c->key, on);
    c->isSel = on;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}
