#pragma once
// What "数据备份" and "数据恢复" share: the layout (a hint line, the file row,
// the action and "关闭" buttons) and running the work under the wait cursor.
#include "AccountSetPrompts.h"

#include <QString>

#include <functional>

class QDialog;
class QLineEdit;
class QPushButton;

namespace BackupFileDialog {

struct Widgets {
    QLineEdit* edtFile;
    QPushButton* btnBrowse;
    QPushButton* btnAction;
    QPushButton* btnClose;
};

// Lays the dialog out; `fileLabel` (may be empty) stands before the file field.
Widgets build(QDialog& dialog, const QString& hint, const QString& fileLabel, const QString& action);

// Runs `work` under the wait cursor. On failure warns `failedText` followed by
// the reason and returns false.
bool runWaiting(const AccountSetPrompts& prompts, const QString& failedText, const std::function<void()>& work);

} // namespace BackupFileDialog
