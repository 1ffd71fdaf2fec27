#pragma once
// The about box: Title, About and AboutImg of the branding; any key closes it.
#include "Branding.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(const Branding& branding, QWidget* parent = nullptr);

    QLabel* titleLabel;
    QPlainTextEdit* aboutMemo;
    QLabel* aboutImage;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
