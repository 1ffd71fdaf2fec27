#pragma once
// The labels of the desk's windows: a caption (loaded from the language file
// by its object name), a data label that shows a field's value, or a picture;
// the last two are never taken for a caption, so a missing picture shows
// nothing and writes no key into the language file.
class QLabel;
class QWidget;

namespace DeskLabels {

// `text` is UTF-8, `name` and `field` Latin-1.
QLabel* caption(QWidget* parent, const char* name, const char* text);
QLabel* data(QWidget* parent, const char* name, const char* field);
QLabel* picture(QWidget* parent, const char* name);
// Marks an existing label (a derived one, say) as a picture.
void markPicture(QLabel* label);

} // namespace DeskLabels
