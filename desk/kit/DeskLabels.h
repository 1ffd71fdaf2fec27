#pragma once
// The labels of the desk's windows: a caption (loaded from the language file
// by its object name), or a data label that shows a field's value and is
// never taken for a caption.
class QLabel;
class QWidget;

namespace DeskLabels {

// `text` is UTF-8, `name` and `field` Latin-1.
QLabel* caption(QWidget* parent, const char* name, const char* text);
QLabel* data(QWidget* parent, const char* name, const char* field);

} // namespace DeskLabels
