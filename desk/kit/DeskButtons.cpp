/*
 * Makes a ready-named child button in one call; the parent owns it, and placing it is left to the
 * caller.
 */
#include "DeskButtons.h"

#include <QPushButton>

namespace DeskButtons {

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace DeskButtons
