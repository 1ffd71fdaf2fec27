#pragma once
// TFrmBaseVIP: the member list (module 2005) on the list frame. The tree
// groups by card kind, member class, branch or status; new and open go to
// the card editor, batch creation to TFrmBaseVIPCreate; delete asks first
// and logs who deleted which card. The card password is never fetched, so
// no grid, print or spreadsheet can show it.
#include "GridModel.h"
#include "ListFrame.h"

#include <cstdint>
#include <functional>

class QPushButton;

class TFrmBaseVIP : public TFrmBaseList {
    Q_OBJECT
public:
    explicit TFrmBaseVIP(QWidget* parent = nullptr);

    // The card editor, modally, for a card's Aut_ID (-1: a new card). The
    // members area installs it; without one the list says "该功能尚未提供".
    using CardEditor = std::function<void(QWidget* owner, std::int64_t memberAutId)>;
    static void setCardEditor(CardEditor editor);
    static const CardEditor& cardEditor();
    // Batch creation, modally (tests answer it); default: TFrmBaseVIPCreate.
    using BatchRunner = std::function<void(QWidget* owner)>;
    static void setBatchRunner(BatchRunner runner);

    // Every column of P_VIP but the card password.
    static QString BaseQuery();
    static std::vector<GridColumn> DesignColumns();
    static QString ClassListName();
    static QString BranchListName();

    QPushButton* sptNew;
    QPushButton* sptOK;
    QPushButton* sptDelete;
    QPushButton* bsSkinSpeedButton1;

    void NewCard();
    void OpenCard();
    void DeleteCard();
    void CreateBatch();

protected:
    void showEvent(QShowEvent* e) override;

private:
    int currentRow() const;
};
