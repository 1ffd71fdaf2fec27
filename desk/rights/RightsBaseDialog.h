#pragma once
// The base-window behaviour for this area's modal dialogs (the kit's
// TFrmBase is a plain widget; these windows must run modally): captions from
// language.cs on every showing, Enter to the next field (not in a grid, not
// in a box that handles Enter itself), F1 help and Ctrl+F1 caption editor.
#include <QDialog>
#include <initializer_list>

class QPushButton;

class TRightsBaseDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRightsBaseDialog(QWidget* owner = nullptr);

    // A control whose Enter has its own action (the property "enterHandled").
    static void handlesEnter(QWidget* control);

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

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void editLanguage();
    void showHelp();
};
