#pragma once
// Field descriptions for the row sets that the grid tests show.
#include "kit/GridModel.h"

inline Wire::FieldMeta field(const char* name, FieldType type)
{
    Wire::FieldMeta f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    return f;
}
