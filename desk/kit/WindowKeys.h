#pragma once
// The key handling every desk window shares, whether it is a TFrmBase widget
// or a modal dialog: which Enter moves to the next field, where Enter is left
// to a grid, and F1's help file.
#include <QString>

class QKeyEvent;
class QWidget;

namespace WindowKeys {

// Return or keypad Enter with no modifier besides the keypad's own.
bool isPlainEnter(const QKeyEvent& e);

// In a grid or its cell editor, where Enter belongs to the grid.
bool insideItemView(const QWidget* w);

// F1 and the help entries: a help file in the program folder (hlp.chm unless
// named); without the file, or without a program that opens it, the operator
// is told so.
void openHelpFile(const QString& name = QStringLiteral("hlp.chm"));

} // namespace WindowKeys
