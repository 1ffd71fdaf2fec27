#pragma once
// The one place where business windows run their modal dialogs, so that a
// test can drive the real dialog headless instead of a blocking exec():
//
//     DeskModal::setRunner([](QDialog& d) {
//         if (auto* p = qobject_cast<TFrmBaseVIPPWD*>(&d)) { p->Edit1->setText("9"); p->bsSkinButton1->click(); }
//         return d.result();
//     });
//
// Also the picture-file dialog (file name, or empty when cancelled).
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace DeskModal {

// Runs the dialog modally (default: exec()) and returns its result code.
int run(QDialog& dialog);
using Runner = std::function<int(QDialog&)>;
void setRunner(Runner runner);   // empty: exec() again

// An existing file chosen with the filter ("bmp图|*.bmp" style), or empty.
QString openFile(QWidget* owner, const QString& filter);
using FileChooser = std::function<QString(QWidget* owner, const QString& filter)>;
void setFileChooser(FileChooser chooser);

} // namespace DeskModal
