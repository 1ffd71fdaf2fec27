/*
 * Builds a frameless, stay-on-top wait notice, sized to its label before the move so that centring
 * on the owner uses the final size.
 */
#include "TFrmProcess.h"

#include <QLabel>
#include <QVBoxLayout>

TFrmProcess::TFrmProcess(QWidget* owner)
    : QDialog(owner, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FrmProcess"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("系统正在获取数据，请稍后！"), this));
    adjustSize();
    if (owner)
        move(owner->geometry().center() - rect().center());
}
