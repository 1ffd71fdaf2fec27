#pragma once
// A contact list (MClient or MNClient) in a grid: one row per contact, the
// columns a window asks for; the check column "选中" writes isSel at once.
#include "SmsContacts.h"

#include <QAbstractTableModel>

class ContactModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColCID, ColCType, ColCName, ColCSex, ColCTel, ColRemark, ColSel };

    ContactModel(SqliteDb& db, QString table, QList<Column> columns, QObject* parent = nullptr);

    void reload();
    const Contact* contact(int row) const;
    int count() const { return int(m_rows.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    SqliteDb& m_db;
    QString m_table;
    QList<Column> m_columns;
    std::vector<Contact> m_rows;
};
