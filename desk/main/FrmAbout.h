#pragma once
// TFrmAbout "关于": the branding row's title, about text and picture; any key closes it.
#include <QDialog>

struct OEMInfo;

// In a namespace: memberhub has an about box of the same name and the desk
// tests link both.
namespace Desk {

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    TFrmAbout(const OEMInfo& oem, QWidget* owner = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

} // namespace Desk
