#pragma once
// "下载图片": downloads the new and changed pictures of headquarters.
#include <QDialog>

class BranchTransfer;
class QProgressBar;
class QPushButton;

class TFrmimg : public QDialog {
    Q_OBJECT
public:
    TFrmimg(BranchTransfer& transfer, QString programFolder, QWidget* owner);
    QPushButton* downloadButton;
    QPushButton* closeButton;
    QProgressBar* gauge;
    // "下载": a failure is logged and the window stays open.
    void download();

private:
    BranchTransfer& m_transfer;
    QString m_folder;
};
