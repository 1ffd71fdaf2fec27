#pragma once
// "分店权限": which branches may see all branches' data (B_BaseType.isFD of
// the list "分店资料").
#include "MaintenanceService.h"

#include <QDialog>

#include <optional>

class QTableView;
class MessageSink;
class BranchRightsModel;

class TFrmFDRight : public QDialog {
    Q_OBJECT
public:
    TFrmFDRight(const MaintenanceService& service, MessageSink& sink, QWidget* parent = nullptr);
    ~TFrmFDRight() override;

    QTableView* grid() const { return m_grid; }
    // "保存权限"; true when the changes were saved.
    bool saveRights();

private:
    MessageSink& m_sink;
    QString m_errorLogFile;
    std::optional<SqliteDb> m_db;
    QList<BranchRight> m_original;
    BranchRightsModel* m_model = nullptr;
    QTableView* m_grid = nullptr;
};
