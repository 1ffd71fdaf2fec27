#pragma once
// The desk's grid layouts: table dit_Grid of the local file Report/dit.mdb,
// one row per column of a layout (a window's or a report's name).
#include <QString>
#include <vector>

class SqliteDb;

struct GridLayoutRow {
    qint64 id = 0;            // D_ID; 0 for a row not stored yet
    QString tableName;        // layout
    QString fileName;         // field of the grid column
    QString fileTitle;        // standard title
    QString userTitle;        // the desk's own title, replaces fileTitle when not empty
    int showOrder = 0;
    int width = 80;           // GridWidth1
    bool shown = true;        // isShow1
    bool money = false;       // isMoney: "￥#0.00"
    bool gridMoney = false;   // isGridMoney: ledger cells
    bool footer = false;      // isFooter
    bool sum = false;         // isSum
    bool count = false;       // isCount
    bool tabStop = true;      // isCursor
    bool readOnly = false;    // ReadOnly
    int dataType = 1;         // 1 text, 2 number
    bool editable = true;     // isEdit: offered in the editor's normal mode

    QString title() const { return userTitle.isEmpty() ? fileTitle : userTitle; }
    bool operator==(const GridLayoutRow&) const = default;
};

class GridLayoutStore {
public:
    explicit GridLayoutStore(SqliteDb& db) : m_db(db) {}

    // Rows of a layout ordered by ShowOrder (then D_ID).
    std::vector<GridLayoutRow> rows(const QString& layout) const;
    bool hasRows(const QString& layout) const;

    // Appends the rows (ids are filled in), all in one transaction.
    void append(std::vector<GridLayoutRow>& rows);

    // For each stored row of the layout whose FileName is a key of the map
    // (exact spelling), writes ShowOrder and GridWidth1. Returns rows written.
    struct Placement {
        QString fileName;
        int showOrder = 0;
        int width = 0;
    };
    int savePlacements(const QString& layout, const std::vector<Placement>& placements);

    // The column editor's save: updates the rows with an id, inserts those
    // without, deletes the ids listed; one transaction.
    void apply(std::vector<GridLayoutRow>& rows, const std::vector<qint64>& deletedIds);

private:
    SqliteDb& m_db;
};
