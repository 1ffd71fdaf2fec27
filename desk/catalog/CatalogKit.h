#pragma once
// Small pieces the category, item, partner and employee windows share: how
// their modal editors run (tests answer them), number boxes bound to money
// and integer fields, and the list buttons they add to the list frame.
#include <QString>
#include <functional>

class QAction;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;
class TDataSource;
class TFrmBaseList;

namespace CatalogKit {

// Runs an editor modally (exec) unless a test installed its own runner.
using EditorRunner = std::function<void(QDialog&)>;
void setEditorRunner(EditorRunner runner);
void runEditor(QDialog& editor);

// A text box over a money (money = true) or integer field: empty is null,
// anything else is the number typed.
void bindNumber(TDataSource& source, QLineEdit* edit, const QString& field, bool money);

// Enter (Return or the keypad's Enter) in a grid runs `action` instead of
// the grid's own handling.
void onEnter(QWidget* grid, std::function<void()> action);

// A button of a list window's bar (no default button).
QPushButton* listButton(QWidget* parent, const char* name, const char* caption);
// An entry of a list's pop-up menu: an action of the grid's view.
QAction* popupAction(QWidget* view, const char* name, const char* caption);
// Puts the buttons first in the list frame's bar.
void addToBar(TFrmBaseList& list, std::initializer_list<QPushButton*> buttons);

} // namespace CatalogKit
