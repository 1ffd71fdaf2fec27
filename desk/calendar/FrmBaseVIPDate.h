#pragma once
// TFrmBaseVIPDate: the appointment list (module 2008) on the list frame; the
// tree lists the kinds (or the branches), new/edit/delete open the editor.
#include "ListFrame.h"

class QPushButton;

class TFrmBaseVIPDate : public TFrmBaseList {
    Q_OBJECT
public:
    explicit TFrmBaseVIPDate(QWidget* parent = nullptr);

    QPushButton* btnNew;
    QPushButton* btnEdit;
    QPushButton* btnDelete;

    void NewAppointment();
    void EditAppointment();
    void DeleteAppointment();

    // The appointment columns, which the due-appointment reminder shows too.
    static std::vector<GridColumn> ListColumns();

    // The deployment's name of the branch list (language.cs).
    static QString BranchListName();

protected:
    void showEvent(QShowEvent* e) override;
};
