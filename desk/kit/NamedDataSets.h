#pragma once
// The data sets a window offers to others by name, in the order they were
// registered: the print window makes one report data set "RMDS" + name for
// each (TCD -> RMDSTCD) and takes the last registered as the report's main
// one. A window registers its data sets when it creates them:
//
//     NamedDataSets::add(*this, "TCD", m_tcd);
//
// The list lives with the window (a child object), so it goes when the
// window goes; a data set must live as long as its window.
#include <QList>
#include <QString>

class ClientDataSet;
class QWidget;

namespace NamedDataSets {

struct Entry {
    QString name;
    ClientDataSet* data = nullptr;
};

// Registers (or, for a name already there, replaces) a data set of the window.
void add(QWidget& window, const QString& name, ClientDataSet& data);
// Every registered data set in registration order (empty: none).
QList<Entry> of(const QWidget& window);
// The data set of that name (case-insensitive), or null.
ClientDataSet* find(const QWidget& window, const QString& name);
// The report data set name for a registered name: "RMDS" + name.
QString reportName(const QString& name);

} // namespace NamedDataSets
