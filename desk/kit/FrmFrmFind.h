#pragma once
// TFrmFrmFind: the search fields (S_FrmFilter rows) of one list window, in a
// grid with a navigator. "Ok" sends the pending changes (1029 / 1030) and
// stays open; "Close" drops what was not sent.
#include "FrmBase.h"
#include <memory>

class ClientDataSet;
class ListGrid;

class TFrmFrmFind : public TFrmBase {
    Q_OBJECT
public:
    TFrmFrmFind(const QString& owner, QWidget* parent = nullptr);
    ~TFrmFrmFind() override;

    ClientDataSet& DataSet() { return *m_ds; }
    ListGrid* Grid() const { return m_grid; }

    void Append();   // new row: RID = owner, iWidth 120
    void Delete();   // the current row
    void Ok();

protected:
    // Captions from language.cs at every showing.
    void showEvent(QShowEvent* e) override;

private:
    void refreshGrid();

    QString m_owner;
    std::unique_ptr<ClientDataSet> m_ds;
    ListGrid* m_grid;
};
