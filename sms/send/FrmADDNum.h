#pragma once
// TFrmADDNum "联系人列表": the send list and the do-not-send list, the import
// of members' mobile numbers from the data source and the move of a contact
// to the do-not-send list.
#include <QDialog>

class ContactModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class TFrMian;
struct ImportRow;

class TFrmADDNum : public QDialog {
    Q_OBJECT
public:
    explicit TFrmADDNum(TFrMian& main, QWidget* parent = nullptr);

    // "从系统中导入" with no import statement in SMSSet.ini.
    static inline const QString NoImportStatementText =
        QStringLiteral("SMSSet.ini 中没有导入语句（[DBSQL1]～[DBSQL3] 的 SQL），无法从系统中导入联系人！");

    QTabWidget* pages = nullptr;
    QTableView* gridSend = nullptr;
    QTableView* gridNoSend = nullptr;
    QTableView* gridImport = nullptr;   // "导入列表": the rows of the statement under way
    QProgressBar* gauge = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnDeleteAll = nullptr;
    QPushButton* btnToNoSend = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnClose = nullptr;
    ContactModel* sendModel = nullptr;
    ContactModel* noSendModel = nullptr;

    void ImportClick();
    void DeleteClick();
    void DeleteAllClick();
    void ToNoSendClick();
    // Rows of one source into MClient; the number imported.
    int ImportContacts(const std::vector<ImportRow>& rows);

private:
    void reload();
    bool onNoSendPage() const;
    TFrMian& m_main;
    class ImportRowsModel* m_importModel = nullptr;
};
