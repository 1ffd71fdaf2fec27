#pragma once
// The about box of smsburst: the branding row of Tmp/Temp.db (title, about
// text, picture), caption "关于--" + the application title.
#include <QDialog>

class SqliteDb;

class TFrmSmsAbout : public QDialog {
    Q_OBJECT
public:
    // Throws when the branding table cannot be read.
    explicit TFrmSmsAbout(const SqliteDb& about, QWidget* parent = nullptr);
};
