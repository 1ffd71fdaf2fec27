/*
 * Runs ImageDownload on request, shows its progress in the bar and closes the dialog once run()
 * returns normally. The download is called directly from the click handler, so download() does not
 * return before it ends.
 */
#include "TFrmimg.h"

#include "ErrorLog.h"
#include "ImageDownload.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrmimg::TFrmimg(BranchTransfer& transfer, QString programFolder, QWidget* owner)
    : QDialog(owner)
    , m_transfer(transfer)
    , m_folder(std::move(programFolder))
{
    setObjectName(QStringLiteral("Frmimg"));
    setWindowTitle(QStringLiteral("下载图片"));
    gauge = new QProgressBar(this);
    downloadButton = new QPushButton(QStringLiteral("下载"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(downloadButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gauge);
    layout->addLayout(buttons);
    connect(downloadButton, &QPushButton::clicked, this, &TFrmimg::download);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmimg::download()
{
    try {
        ImageDownload(m_transfer, m_folder).run([this](int value, int maximum) {
            // The maximum goes first because QProgressBar ignores a value outside its range: 150
            // of 200 would be dropped under the default limit of 100. At least 1 is used, since a
            // range of 0 to 0 turns the bar into a busy indicator.
            gauge->setMaximum(std::max(maximum, 1));
            gauge->setValue(value);
        });
        accept();
    } catch (const std::exception& e) {
        ErrorLog(m_folder + QStringLiteral("/errorlog.ini"), QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
