#pragma once
// The base-data windows of the desk: categories (module 2001), items (2002),
// partners (2003) and employees (2004), each a single MDI child.
namespace DeskCatalog {
void install();
}
