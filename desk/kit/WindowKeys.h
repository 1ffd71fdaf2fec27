#pragma once
// The key handling every desk window shares, whether it is a TFrmBase widget
// or a modal dialog: which Enter moves to the next field, where Enter is left
// to a grid, and F1's help file.
#include <QString>

class QDialog;
class QEvent;
class QKeyEvent;
class QLineEdit;
class QObject;
class QWidget;

namespace WindowKeys {

// Return or keypad Enter with no modifier besides the keypad's own.
bool isPlainEnter(const QKeyEvent& e);

// In a grid or its cell editor, where Enter belongs to the grid.
bool insideItemView(const QWidget* w);

// Escape in a dialog's one entry field (card code, password, search text):
// clears the field, or closes the dialog when the field is already empty.
// True when it took the key (for an eventFilter to return).
bool escapeClearsThenCloses(QDialog& dialog, QLineEdit* edit, QObject* watched, QEvent* e);

// F1 and the help entries: a help file in the program folder (hlp.chm unless
// named); without the file, or without a program that opens it, the operator
// is told so.
void openHelpFile(const QString& name = QStringLiteral("hlp.chm"));

} // namespace WindowKeys
