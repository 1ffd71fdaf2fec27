/*
 * Edits the copy definitions and, for the selected one, its field rows. DefinitionModel and
 * FieldMapModel hold the rows in memory and pass edits on to TransferConfig, while the dialog
 * keeps the grids and the two SQL memos on the same definition through m_current. An autId of 0
 * marks a definition that is not stored yet; it must be posted before it can have fields.
 * Selecting, adding, posting or removing a definition ends in reopenFieldMap(), which loads the
 * matching field rows.
 */
#include "TFrmupdownset.h"

#include "TransferConfig.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// The definitions: saved rows change in the file as they are edited; an
// appended row waits for "保存" (post).
class DefinitionModel : public QAbstractTableModel {
public:
    explicit DefinitionModel(TransferConfig& c) : m_config(c) { reload(); }
    void reload()
    {
        beginResetModel();
        m_rows = m_config.allDefinitions();
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return int(TransferConfig::definitionColumns().size()); }
    // Only the headings are shortened here; setData still writes under the full names from
    // definitionColumns().
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const QString c = TransferConfig::definitionColumns().at(section);
        if (c == QLatin1String("IDENTITY_INSERT"))
            return QStringLiteral("IDENTITY");
        if (c == QLatin1String("TRIGGER_Table"))
            return QStringLiteral("TRIGGER");
        return c;
    }
    // The case numbers are positions in TransferConfig::definitionColumns(). That list, get() and
    // put() must keep the same order, or an edit would be stored under the wrong column name. The
    // memo handlers rely on it too, with 2 for serverSql and 3 for clientSql.
    static QVariant get(const CopyDefinition& d, int col)
    {
        switch (col) {
        case 0: return d.iorder;
        case 1: return d.updown;
        case 2: return d.serverSql;
        case 3: return d.clientSql;
        case 4: return d.keyField;
        case 5: return d.showTitle;
        case 6: return d.isTime;
        case 7: return d.timeField;
        case 8: return d.identityInsert;
        case 9: return d.triggerTable;
        }
        return {};
    }
    // Converts to the member's type. Text that is not a number becomes 0 in the integer columns,
    // because QVariant::toInt returns 0 on failure.
    static void put(CopyDefinition& d, int col, const QVariant& v)
    {
        switch (col) {
        case 0: d.iorder = v.toInt(); break;
        case 1: d.updown = v.toInt(); break;
        case 2: d.serverSql = v.toString(); break;
        case 3: d.clientSql = v.toString(); break;
        case 4: d.keyField = v.toString(); break;
        case 5: d.showTitle = v.toString(); break;
        case 6: d.isTime = v.toInt(); break;
        case 7: d.timeField = v.toString(); break;
        case 8: d.identityInsert = v.toString(); break;
        case 9: d.triggerTable = v.toString(); break;
        }
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        // The edit role gets the same value as the display role, so a cell editor opens with the
        // current content.
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return get(m_rows[i.row()], i.column());
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        return QAbstractTableModel::flags(i) | Qt::ItemIsEditable;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        CopyDefinition& d = m_rows[i.row()];
        put(d, i.column(), v);
        // A row with autId 0 has no stored record to update, so its edits stay in m_rows until
        // post() adds the whole row.
        if (d.autId != 0) {
            // Reads the value back after put(), so the file gets what the model now holds and not
            // the raw input. The text "12" put into column 0 is held as the number 12 and written
            // as an integer; string members go out as text.
            const QVariant stored = get(d, i.column());
            m_config.setDefinitionValue(d.autId, TransferConfig::definitionColumns().at(i.column()),
                                        stored.typeId() == QMetaType::Int ? Value(stored.toInt()) : Value(stored.toString()));
        }
        // Also needed for edits that come from the memos, as it makes the grid repaint the changed
        // cell.
        emit dataChanged(i, i);
        return true;
    }
    void append()
    {
        // The new row goes at the end: with 3 rows the announced range is 3 to 3. The begin and
        // end calls must enclose the change so that attached views keep their indexes right.
        beginInsertRows({}, rowCount(), rowCount());
        m_rows.push_back(CopyDefinition{});
        endInsertRows();
    }
    // Acts only on an existing row that is still unsaved. Keeping the returned id stops a second
    // press from adding the row again and makes later edits go straight to the file.
    void post(int row)
    {
        if (row >= 0 && row < rowCount() && m_rows[row].autId == 0)
            m_rows[row].autId = m_config.addDefinition(m_rows[row]);
    }
    void remove(int row)
    {
        if (row < 0 || row >= rowCount())
            return;
        // The stored record goes first, so an exception there leaves the row on screen. An unsaved
        // row exists only in memory and needs no delete.
        if (m_rows[row].autId != 0)
            m_config.deleteDefinition(m_rows[row].autId);
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // Bounds-checked: a row of -1 throws std::out_of_range, so callers test m_current first.
    const CopyDefinition& at(int row) const { return m_rows.at(row); }

private:
    TransferConfig& m_config;
    std::vector<CopyDefinition> m_rows;
};

// The field rows of one definition. Unlike DefinitionModel it has no unsaved rows: they are loaded
// with their ids, so an edit can be written at once.
class FieldMapModel : public QAbstractTableModel {
public:
    explicit FieldMapModel(TransferConfig& c) : m_config(c) {}
    void reopen(std::int64_t definition)
    {
        beginResetModel();
        m_definition = definition;
        // Id 0 stands for no selection or an unsaved definition and gives an empty list without
        // asking the config.
        m_rows = definition ? m_config.fieldRows(definition) : std::vector<TransferConfig::FieldRow>{};
        endResetModel();
    }
    int rowCount(const QModelIndex& = {}) const override { return int(m_rows.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 2; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("Field") : QStringLiteral("DataType");
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const auto& r = m_rows[i.row()];
        return i.column() == 0 ? QVariant(r.field) : QVariant(r.dataType);
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        return QAbstractTableModel::flags(i) | Qt::ItemIsEditable;
    }
    bool setData(const QModelIndex& i, const QVariant& v, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        auto& r = m_rows[i.row()];
        if (i.column() == 0) {
            r.field = v.toString();
            m_config.setFieldValue(r.id, QStringLiteral("Field"), r.field);
        } else {
            // Input that is not a number is held and stored as 0.
            r.dataType = v.toInt();
            m_config.setFieldValue(r.id, QStringLiteral("DataType"), r.dataType);
        }
        emit dataChanged(i, i);
        return true;
    }
    std::int64_t definition() const { return m_definition; }
    std::int64_t idAt(int row) const { return m_rows.at(row).id; }

private:
    TransferConfig& m_config;
    std::int64_t m_definition = 0;
    std::vector<TransferConfig::FieldRow> m_rows;
};

namespace {
QPushButton* button(QWidget* parent, const QString& caption)
{
    return new QPushButton(caption, parent);
}
} // namespace

TFrmupdownset::TFrmupdownset(TransferConfig& config, ColumnLister columns, QWidget* owner)
    : QDialog(owner)
    , m_config(config)
    , m_columns(std::move(columns))
    , m_definitions(std::make_unique<DefinitionModel>(config))
    , m_fields(std::make_unique<FieldMapModel>(config))
{
    setObjectName(QStringLiteral("Frmupdownset"));
    setWindowTitle(QStringLiteral("内容设置"));
    m_message = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
    definitionGrid = new QTableView(this);
    // setModel takes no ownership; both models stay members of the dialog.
    definitionGrid->setModel(m_definitions.get());
    definitionGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    fieldGrid = new QTableView(this);
    fieldGrid->setModel(m_fields.get());
    serverSqlMemo = new QPlainTextEdit(this);
    serverSqlMemo->setObjectName(QStringLiteral("serverSQL"));
    clientSqlMemo = new QPlainTextEdit(this);
    clientSqlMemo->setObjectName(QStringLiteral("ClientSQL"));
    addDefinition = button(this, QStringLiteral("+"));
    postDefinition = button(this, QStringLiteral("✓"));
    deleteDefinitionButton = button(this, QStringLiteral("-"));
    addField = button(this, QStringLiteral("+"));
    deleteFieldButton = button(this, QStringLiteral("-"));
    importFields = button(this, QStringLiteral("导入字段"));

    auto* nav1 = new QHBoxLayout;
    nav1->addWidget(addDefinition);
    nav1->addWidget(deleteDefinitionButton);
    nav1->addWidget(postDefinition);
    nav1->addStretch();
    auto* memos = new QHBoxLayout;
    memos->addWidget(serverSqlMemo);
    memos->addWidget(clientSqlMemo);
    auto* nav2 = new QHBoxLayout;
    nav2->addWidget(addField);
    nav2->addWidget(deleteFieldButton);
    nav2->addStretch();
    nav2->addWidget(importFields);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nav1);
    layout->addWidget(definitionGrid, 2);
    layout->addLayout(memos, 1);
    layout->addLayout(nav2);
    layout->addWidget(fieldGrid, 1);

    connect(addDefinition, &QPushButton::clicked, this, &TFrmupdownset::appendDefinition);
    connect(postDefinition, &QPushButton::clicked, this, &TFrmupdownset::post);
    connect(deleteDefinitionButton, &QPushButton::clicked, this, &TFrmupdownset::removeDefinition);
    connect(addField, &QPushButton::clicked, this, &TFrmupdownset::appendField);
    connect(deleteFieldButton, &QPushButton::clicked, this, &TFrmupdownset::removeField);
    connect(importFields, &QPushButton::clicked, this, &TFrmupdownset::importFieldsClick);
    // The selection model exists only after setModel, so this connection has to follow it. When no
    // row is current the index is invalid and row() passes -1.
    connect(definitionGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { selectDefinition(i.row()); });
    // Writes on every text change, so for a saved definition typing reaches the file without a
    // post. The m_showing test keeps text loaded by showMemos() from being written back as an
    // edit.
    connect(serverSqlMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing && m_current >= 0)
            m_definitions->setData(m_definitions->index(m_current, 2), serverSqlMemo->toPlainText(), Qt::EditRole);
    });
    connect(clientSqlMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing && m_current >= 0)
            m_definitions->setData(m_definitions->index(m_current, 3), clientSqlMemo->toPlainText(), Qt::EditRole);
    });
    // Row -1 starts the dialog with empty memos and an empty field grid.
    selectDefinition(m_definitions->rowCount() > 0 ? 0 : -1);
}

// Defined here because the models are complete types only in this source file, which deleting them
// through their owning pointers requires.
TFrmupdownset::~TFrmupdownset() = default;

void TFrmupdownset::selectDefinition(int row)
{
    m_current = row;
    // setCurrentIndex emits currentRowChanged, which calls this method again. The nested call
    // finds the row already current and skips this step, so the recursion ends there.
    if (row >= 0 && definitionGrid->currentIndex().row() != row)
        definitionGrid->setCurrentIndex(m_definitions->index(row, 0));
    showMemos();
    reopenFieldMap();
}

void TFrmupdownset::showMemos()
{
    // setPlainText emits textChanged synchronously, so the flag has to cover both calls.
    m_showing = true;
    serverSqlMemo->setPlainText(m_current >= 0 ? m_definitions->at(m_current).serverSql : QString());
    clientSqlMemo->setPlainText(m_current >= 0 ? m_definitions->at(m_current).clientSql : QString());
    m_showing = false;
}

void TFrmupdownset::reopenFieldMap() { m_fields->reopen(m_current >= 0 ? m_definitions->at(m_current).autId : 0); }

void TFrmupdownset::appendDefinition()
{
    m_definitions->append();
    // Selecting the new row clears the field grid, as its autId is still 0, and points the memos
    // at it.
    selectDefinition(m_definitions->rowCount() - 1);
}

void TFrmupdownset::post()
{
    m_definitions->post(m_current);
    // The definition may just have received its id, so the field map is reopened under it and
    // fields can be added from now on.
    reopenFieldMap();
}

void TFrmupdownset::removeDefinition()
{
    m_definitions->remove(m_current);
    // Limits the selection to the rows that remain. Removing the only row gives 0 - 1 = -1, which
    // selects nothing and empties the memos and the field grid.
    selectDefinition(std::min(m_current, m_definitions->rowCount() - 1));
}

void TFrmupdownset::appendField()
{
    // The index test comes first because at() throws on -1. A field row is stored under its
    // definition's autId, so an unposted definition cannot take one.
    if (m_current < 0 || m_definitions->at(m_current).autId == 0) {
        m_message(QStringLiteral("主表还没有保存"));
        return;
    }
    // Adds a row with an empty name and data type 1, to be filled in through the grid; reopening
    // brings it in with the id that later edits need.
    m_config.addField(m_definitions->at(m_current).autId, QString(), 1);
    reopenFieldMap();
}

void TFrmupdownset::removeField()
{
    const int row = fieldGrid->currentIndex().row();
    // Without a current cell row() is -1 and nothing is deleted.
    if (row < 0 || row >= m_fields->rowCount())
        return;
    m_config.deleteField(m_fields->idAt(row));
    reopenFieldMap();
}

void TFrmupdownset::importFieldsClick()
{
    if (m_current < 0 || m_definitions->at(m_current).autId == 0) {
        m_message(QStringLiteral("主表还没有保存"));
        return;
    }
    // A reference into the model's rows: nothing called in the loop may add or remove definitions,
    // or it would dangle.
    const CopyDefinition& d = m_definitions->at(m_current);
    // The lister turns the client SQL into column names, and each is added with data type 1. An
    // empty result adds nothing, and the grid is reloaded once after the loop.
    for (const QString& column : m_columns(d.clientSql))
        m_config.addField(d.autId, column, 1);
    reopenFieldMap();
}
