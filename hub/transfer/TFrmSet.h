#pragma once
// "系统设置", page "自动传输设置": the schedule switches and periods of the
// transfer (sysinf of sysinit.db). "保存" stores them and loads them into the
// running transfer; the table-driven downloads wait while the window is open.
#include <QDialog>

#include <functional>

class BranchTransfer;
class QCheckBox;
class QSpinBox;
class QPushButton;

class TFrmSet : public QDialog {
    Q_OBJECT
public:
    TFrmSet(BranchTransfer& transfer, QWidget* owner);
    ~TFrmSet() override;

    QCheckBox *isBase, *BaseisOpen, *isVIP, *VIPisOpen, *isSale, *isStore, *isStock, *StockisOpen, *isPS;
    QSpinBox *BaseNum, *VIPNum, *SaleNum, *StroeNum, *StockNum, *PSNum, *iProt;
    QPushButton* saveButton;
    QPushButton* closeButton;

    // "保存". The message shown.
    void save();
    void setMessageSink(std::function<void(const QString&)> sink) { m_message = std::move(sink); }

private:
    BranchTransfer& m_transfer;
    std::function<void(const QString&)> m_message;
};
