#pragma once
// "内容设置": the copy definitions of the table-driven downloads (downupTable)
// and the field map of the current one (downupTableField), with "导入字段",
// which takes the field names from the result columns of the definition's
// local statement.
#include <QDialog>

#include <functional>
#include <memory>

class TransferConfig;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class DefinitionModel;
class FieldMapModel;

class TFrmupdownset : public QDialog {
    Q_OBJECT
public:
    // The result column names of a local statement, in order (the statement
    // is compiled, not run).
    using ColumnLister = std::function<QStringList(const QString& sql)>;
    TFrmupdownset(TransferConfig& config, ColumnLister columns, QWidget* owner);
    ~TFrmupdownset() override;

    QTableView* definitionGrid;
    QTableView* fieldGrid;
    QPlainTextEdit* serverSqlMemo;
    QPlainTextEdit* clientSqlMemo;
    QPushButton *addDefinition, *postDefinition, *deleteDefinitionButton;
    QPushButton *addField, *deleteFieldButton;
    QPushButton* importFields;

    // The navigators' actions and "导入字段", for the buttons and for tests.
    void appendDefinition();
    void post();
    void removeDefinition();
    void appendField();
    void removeField();
    void importFieldsClick();
    void selectDefinition(int row);
    int currentDefinition() const { return m_current; }
    void setMessageSink(std::function<void(const QString&)> sink) { m_message = std::move(sink); }

private:
    void reopenFieldMap();
    void showMemos();

    TransferConfig& m_config;
    ColumnLister m_columns;
    std::unique_ptr<DefinitionModel> m_definitions;
    std::unique_ptr<FieldMapModel> m_fields;
    int m_current = -1;
    bool m_showing = false;
    std::function<void(const QString&)> m_message;
};
