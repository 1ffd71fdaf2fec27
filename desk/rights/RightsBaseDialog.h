#pragma once
// The small modal dialogs of this area (login, password, operators, shift,
// options): the base window TFrmBase with a helper that lays out a form of
// labelled boxes above "Ok" and "Close".
#include "FrmBase.h"

#include <initializer_list>

class QPushButton;

class TRightsBaseDialog : public TFrmBase {
    Q_OBJECT
public:
    explicit TRightsBaseDialog(QWidget* owner = nullptr);

protected:
    // The small login and password dialogs: a form of labelled boxes above
    // the "Ok" and "Close" buttons (which are returned; Enter never presses them).
    struct FieldRow {
        const char* labelName;
        const char* text;
        QWidget* box;
    };
    struct OkClose {
        QPushButton* ok;
        QPushButton* close;
    };
    OkClose layOutForm(std::initializer_list<FieldRow> rows);
};
