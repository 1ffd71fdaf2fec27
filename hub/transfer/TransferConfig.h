#pragma once
// The branch transfer's own configuration file, sysinit.db beside the
// program: one row of switches, periods and last-run times (sysinf) and the
// copy definitions of the table-driven downloads (downupTable with its field
// map downupTableField).
#include "SqliteDb.h"

#include <QDateTime>
#include <QString>
#include <vector>

struct TransferSettings {
    bool isBase = false, BaseisOpen = false, isVIP = false, VIPisOpen = false, isSale = false, isStore = false,
         isStock = false, StockisOpen = false, isPS = false;
    int BaseNum = 3, VIPNum = 3, SaleNum = 3, StroeNum = 3, StockNum = 3, PSNum = 3;
};

// One copy definition of downupTable.
struct CopyDefinition {
    std::int64_t autId = 0;
    int iorder = 0;
    int updown = 0;
    QString serverSql, clientSql, keyField, showTitle;
    int isTime = 0;
    QString timeField, identityInsert, triggerTable;
};

// One row of its field map: copy kind 1 text, 2 boolean, 3 currency.
struct FieldMapping {
    QString field;
    int dataType = 1;
};

class TransferConfig {
public:
    // "<program folder>/sysinit.db".
    static QString defaultPath(const QString& programFolder);
    // Opens the file, creating it with its tables and the one sysinf row when
    // it is missing. Throws SqliteError.
    explicit TransferConfig(const QString& path);

    SqliteDb& db() { return m_db; }

    TransferSettings settings();
    void saveSettings(const TransferSettings& s);

    // A last-run time column of sysinf; an unset one is nullopt.
    std::optional<QDateTime> lastRun(const QString& column);
    void setLastRun(const QString& column, const QDateTime& t);
    std::int64_t counter(const QString& column);   // VIP, MVIP
    void setCounter(const QString& column, std::int64_t v);

    // Definitions of one kind in ascending iorder (ties by Aut_ID).
    std::vector<CopyDefinition> definitions(int updown);
    std::int64_t addDefinition(const CopyDefinition& d);
    std::vector<FieldMapping> fieldMap(std::int64_t definitionId);
    void addField(std::int64_t definitionId, const QString& field, int dataType = 1);

    // For the content settings window: every definition in run order, one
    // column of one row changed, rows of the field map with their keys.
    std::vector<CopyDefinition> allDefinitions();
    static const QStringList& definitionColumns();  // iorder ... TRIGGER_Table
    void setDefinitionValue(std::int64_t id, const QString& column, const Value& v);
    void deleteDefinition(std::int64_t id);
    struct FieldRow {
        std::int64_t id = 0;
        QString field;
        int dataType = 1;
    };
    std::vector<FieldRow> fieldRows(std::int64_t definitionId);
    void setFieldValue(std::int64_t fieldRowId, const QString& column, const Value& v);  // Field, DataType
    void deleteField(std::int64_t fieldRowId);

private:
    void requireColumn(const QString& column) const;
    SqliteDb m_db;
};
