/*
 * Lays out a small file-choosing dialog and runs its work under a wait cursor. build() connects
 * only the close button; browse and action are left to the caller, through the returned pointers.
 */
#include "BackupFileDialog.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace BackupFileDialog {

Widgets build(QDialog& dialog, const QString& hint, const QString& fileLabel, const QString& action)
{
    Widgets w{};
    // The dialog owns all these widgets through Qt parenting, so the returned pointers die with
    // it.
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(hint, &dialog));
    auto* row = new QHBoxLayout;
    if (!fileLabel.isEmpty())
        row->addWidget(new QLabel(fileLabel, &dialog));
    w.edtFile = new QLineEdit(&dialog);
    w.edtFile->setObjectName(QStringLiteral("edtFile"));
    row->addWidget(w.edtFile);
    w.btnBrowse = new QPushButton(QStringLiteral("..."), &dialog);
    row->addWidget(w.btnBrowse);
    layout->addLayout(row);
    w.btnAction = new QPushButton(action, &dialog);
    w.btnClose = new QPushButton(QStringLiteral("关闭"), &dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(w.btnAction);
    buttons->addWidget(w.btnClose);
    layout->addLayout(buttons);
    QObject::connect(w.btnClose, &QPushButton::clicked, &dialog, &QDialog::reject);
    return w;
}

bool runWaiting(const AccountSetPrompts& prompts, const QString& failedText, const std::function<void()>& work)
{
    // Override cursors stack, so this one needs exactly one restore on either path below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        work();
    } catch (const std::exception& e) {
        // Restored before the warning, or the message box would appear under the wait cursor.
        QApplication::restoreOverrideCursor();
        // AccountSetError stores its text as UTF-8, hence this decoding.
        prompts.warn(failedText + QString::fromUtf8(e.what()));
        return false;
    }
    QApplication::restoreOverrideCursor();
    return true;
}

} // namespace BackupFileDialog
