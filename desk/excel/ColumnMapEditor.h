#pragma once
// The rules of the column-map editor: the working file (TT.mdb, made from
// INTMP.mdb when missing, or a chosen .zxl opened directly), its four tables
// ININF, TmpIN, TmpXLS, TINF, and the account set's tables and fields, which
// it reads through a read-only connection (the editor never writes the
// server's account set). Changes to the working file stay pending in one
// transaction until save(); closing without saving drops them.
#include "SqliteDb.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ColumnMapEditor {
public:
    explicit ColumnMapEditor(QString appDir);
    ~ColumnMapEditor();

    // Data/QXData.db, read-only; its user tables. Throws SqliteError when it cannot be opened.
    QStringList connectAccountSet();
    bool accountSetOpen() const { return m_accountSet.isOpen(); }

    // "创建模版": TT.mdb (copied from INTMP.mdb when missing) becomes the working file.
    void createMode();
    // "打开模版": the chosen column map becomes the working file.
    void openMode(const QString& zxlPath);
    bool isOpen() const { return m_work.isOpen(); }
    // Leaves the working file; its unsaved changes are dropped.
    void closeWork();
    const QString& workingFile() const { return m_workPath; }

    // "选择Excel": TmpXLS := the titles of row 1 with their column numbers.
    // The file is read on a thread of its own up to row 1; `goOn` is asked
    // on this thread while it waits: false leaves TmpXLS as it was and
    // returns false at once.
    bool loadExcelHeader(const QString& sheetPath, const std::function<bool()>& goOn = {});
    // "选择表": TmpIN := the fields of the table in its order; TINF.TableName := table.
    void chooseTable(const QString& table);

    struct MapRow {
        std::int64_t id = 0;   // rowid in ININF
        QString field, title;
        int column = 0;
        QString fixedValue, keyField, valueField;
    };
    std::vector<MapRow> mapRows() const;
    QStringList tableFields() const;                          // TmpIN
    std::vector<std::pair<QString, int>> sheetColumns() const;   // TmpXLS
    // "添加到匹配结果": false when the field is already mapped.
    bool addToMap(const QString& field, const QString& title, int column);
    void deleteMapRow(std::int64_t id);
    // In-place edit of a map row.
    void updateMapRow(const MapRow& row);

    struct Info {
        QString caption, remark, tableName;
    };
    Info info() const;
    void setInfo(const QString& caption, const QString& remark);

    // "保存数据": false (nothing written) when TINF has no table name.
    bool save();
    // "另存模版": copies the working file as saved; never over an existing file (false).
    bool saveAs(const QString& path);

private:
    void openWork(const QString& path);
    // Throws when no working file is open (after "打开模版" until one is chosen).
    void requireWork() const;
    void ensureInfoRow();

    QString m_appDir;
    SqliteDb m_accountSet;
    SqliteDb m_work;
    QString m_workPath;
    std::unique_ptr<SqliteTransaction> m_pending;
};
