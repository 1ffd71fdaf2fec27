/*
 * Keeps a window's named data sets in a hidden child object, created by the first add() and
 * deleted by Qt together with the window. Lookups on a window without one see an empty list. Only
 * pointers are stored, and the data sets stay owned by whoever made them.
 */
#include "NamedDataSets.h"

#include <QObject>
#include <QWidget>

namespace {

const char* const HolderName = "NamedDataSetsHolder";

class Holder : public QObject {
public:
    explicit Holder(QObject* owner) : QObject(owner) { setObjectName(QString::fromLatin1(HolderName)); }
    QList<NamedDataSets::Entry> entries;
};

Holder* holder(const QWidget& window)
{
    return window.findChild<Holder*>(QString::fromLatin1(HolderName), Qt::FindDirectChildrenOnly);
}

} // namespace

namespace NamedDataSets {

void add(QWidget& window, const QString& name, ClientDataSet& data)
{
    Holder* h = holder(window);
    if (!h)
        h = new Holder(&window);
    for (Entry& e : h->entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            // Replacing keeps the entry's position and its first spelling, so registering again
            // does not make it the last one.
            e.data = &data;
            return;
        }
    }
    h->entries.append({name, &data});
}

QList<Entry> of(const QWidget& window)
{
    const Holder* h = holder(window);
    return h ? h->entries : QList<Entry>{};
}

ClientDataSet* find(const QWidget& window, const QString& name)
{
    for (const Entry& e : of(window))
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.data;
    return nullptr;
}

QString reportName(const QString& name)
{
    return QStringLiteral("RMDS") + name;
}

} // namespace NamedDataSets
