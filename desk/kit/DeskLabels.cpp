/*
 * Makes the three kinds of label as children owned by the parent, telling them apart by dynamic
 * properties instead of subclasses.
 */
#include "DeskLabels.h"

#include <QLabel>

namespace DeskLabels {

QLabel* caption(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLabel* data(QWidget* parent, const char* name, const char* field)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    // The label starts without text; the property only records which field it belongs to, for code
    // that looks it up.
    l->setProperty("dataField", QString::fromLatin1(field));
    return l;
}

QLabel* picture(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    markPicture(l);
    return l;
}

void markPicture(QLabel* label)
{
    label->setProperty("notCaption", true);
}

} // namespace DeskLabels
