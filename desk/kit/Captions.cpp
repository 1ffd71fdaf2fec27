/*
 * Loads the texts of a window's controls from an INI file, or in harvest mode writes the texts the
 * file lacks. Both directions go through caption(), which gets a getter and a setter for one
 * control and picks one by golPub().LangInit. The loaders first collect the window's own objects,
 * then treat each by its exact class name. Combo boxes are filled from the shared data sets of
 * DM() according to their Tag and Hint properties. installLoader() hooks the loaders into the
 * desk.
 */
#include "Captions.h"

#include "DM.h"
#include "DeskHooks.h"
#include "IniFile.h"
#include "QuoletPublic.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariant>

namespace Captions {
namespace {

const QString DataFieldProperty = QStringLiteral("dataField");

QString className(const QObject* o)
{
    return QString::fromLatin1(o->metaObject()->className());
}

bool isCaptionClass(const QString& c)
{
    static const QStringList classes{"QCheckBox", "QRadioButton", "QPushButton", "QToolButton", "QGroupBox", "QAction"};
    return classes.contains(c);
}

// A page of a tab widget: its caption is its tab's text.
QTabWidget* tabWidgetOfPage(const QObject* o)
{
    const auto* w = qobject_cast<const QWidget*>(o);
    if (!w || !w->parentWidget())
        return nullptr;
    // QTabWidget keeps its pages in an inner QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent.
    auto* stack = qobject_cast<QStackedWidget*>(w->parentWidget());
    return stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
}

QString captionOf(QObject* o)
{
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(o))
        return g->title();
    if (auto* a = qobject_cast<QAction*>(o))
        return a->text();
    if (QTabWidget* t = tabWidgetOfPage(o))
        return t->tabText(t->indexOf(static_cast<QWidget*>(o)));
    return QString();
}

void setCaption(QObject* o, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(o))
        g->setTitle(text);
    else if (auto* a = qobject_cast<QAction*>(o))
        a->setText(text);
    else if (QTabWidget* t = tabWidgetOfPage(o))
        t->setTabText(t->indexOf(static_cast<QWidget*>(o)), text);
}

IniFile captionFile()
{
    return IniFile(golPub().AppDir + QLatin1Char('/') + File);
}

// An entry that holds only its own key is what an earlier desk seeded for a
// control it had no caption for: it names the control, it is no caption.
bool isCaptionEntry(const IniFile& ini, const QString& section, const QString& key)
{
    return ini.keyExists(section, key) && ini.readString(section, key) != key;
}

// One caption: harvested when the file has none, or read from the file. A
// missing entry leaves the design caption and writes nothing, so a control's
// name never reaches the screen nor the file.
void caption(const QString& section, const QString& key, const std::function<QString()>& get,
             const std::function<void(const QString&)>& set)
{
    IniFile ini = captionFile();
    if (golPub().LangInit) {
        const QString text = get();
        // A stored text equal to the key counts as missing: for key Label3, a stored "Label3"
        // gives way to the design text "Price", while a stored "Cost" stays.
        const QString stored = ini.readString(section, key);
        if ((stored.isEmpty() || stored == key) && !text.isEmpty() && text != key)
            ini.writeString(section, key, text);
    } else if (isCaptionEntry(ini, section, key)) {
        set(ini.readString(section, key));
    }
}

// The harvest replaces the stored window caption with the current one.
void windowCaption(QWidget& window, const QString& section)
{
    const QString key = QStringLiteral("caption");
    if (golPub().LangInit) {
        const QString title = window.windowTitle();
        if (!title.isEmpty() && title != key)
            golPub().WriteIni(File, section, key, title);
        return;
    }
    caption(section, key, [&window] { return window.windowTitle(); }, [&window](const QString& t) { window.setWindowTitle(t); });
}

// Item i is stored under the group's name plus i and its value under name, V and i: for rgPay,
// item 1 has the keys rgPay1 and rgPayV1. The count is taken once, as renaming items does not
// change it.
void radioItems(const QString& section, RadioGroup* g, bool storeValues)
{
    const QString name = g->objectName();
    const int n = int(g->items().size());
    for (int i = 0; i < n; ++i) {
        caption(section, name + QString::number(i), [g, i] { return g->items().value(i); },
                [g, i](const QString& t) { g->setItemText(i, t); });
        if (storeValues)
            caption(section, name + QStringLiteral("V") + QString::number(i),
                    [g, i] { return g->values.value(i); },
                    [g, i](const QString& t) {
                        // A value may arrive for an index past the list's end: with an empty list
                        // and i = 2 it grows to three entries before entry 2 is set.
                        while (g->values.size() <= i)
                            g->values << QString();
                        g->values[i] = t;
                    });
    }
}

// The window's own components: the objects under it, but not those of the
// windows it holds (MDI children, its dialogs), which load their own sections.
// A menu is a pop-up window of its own yet belongs to the window that owns it.
void collectOwn(QObject* parent, QList<QObject*>& out)
{
    // Skipping a child skips its whole subtree. Objects that are no widgets, such as a QAction,
    // give a null w and are kept.
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (qobject_cast<QMdiSubWindow*>(child) || (w && w->isWindow() && !qobject_cast<QMenu*>(w)))
            continue;
        out << child;
        collectOwn(child, out);
    }
}

QList<QObject*> ownComponents(QWidget& window)
{
    QList<QObject*> out;
    collectOwn(&window, out);
    return out;
}

bool isComponent(const QObject* o)
{
    const QString n = o->objectName();
    // The name is the key in the file, so an unnamed object cannot have a caption. Names beginning
    // with qt_ are Qt's internal widgets, and a true notCaption property takes a control out of
    // the loading.
    if (n.isEmpty() || n.startsWith(QLatin1String("qt_")) || o->property("notCaption").toBool())
        return false;
    // The scroll buttons of a tab bar are Qt's own, not the window's controls.
    return !qobject_cast<const QTabBar*>(o->parent());
}

void fillByTag(QComboBox* box)
{
    switch (tag(box)) {
    case 888:
        fillComboFromDict(*box);
        break;
    case 889:
        fillComboFromBaseType(*box);
        break;
    case 890:
        fillComboFromBaseTypeAll(*box);
        break;
    default:
        break;
    }
}

void fillFromBaseType(QComboBox& box, bool branchRestriction)
{
    box.clear();
    // This data set is shared through DM(): whatever it held is closed, and it stays open on this
    // query afterwards.
    ClientDataSet& ds = DM().CDB_BaseType;
    ds.close();
    const QString list = hint(&box);
    QString sql = QStringLiteral("select * from B_BaseType where BType = ?");
    std::vector<Value> params{Value(list)};
    // Both values go in as parameters, in the order of the question marks: BType first, then
    // TName. Without a BranchFilter the branch list is complete.
    if (branchRestriction && list == QStringLiteral("分店资料") && !golPub().BranchFilter.isEmpty()) {
        sql += QStringLiteral(" and TName = ?");
        params.push_back(Value(golPub().BranchFilter));
    }
    ds.open(sql + QStringLiteral(" order by Aut_ID"), params);
    for (int r = 0; r < ds.recordCount(); ++r)
        box.addItem(ds.value(r, QStringLiteral("TName")).toString());
}

} // namespace

void setTag(QObject* o, int t)
{
    o->setProperty(TagProperty.toLatin1().constData(), t);
}

int tag(const QObject* o)
{
    // An unset property gives an invalid QVariant, which toInt turns into 0.
    return o->property(TagProperty.toLatin1().constData()).toInt();
}

void setHint(QObject* o, const QString& h)
{
    o->setProperty(HintProperty.toLatin1().constData(), h);
}

QString hint(const QObject* o)
{
    return o->property(HintProperty.toLatin1().constData()).toString();
}

void applyLanguage(QWidget& window)
{
    // The window's objectName must be set before this call, as it is the section all its texts are
    // looked up in.
    const QString section = window.objectName();
    windowCaption(window, section);

    const QList<QObject*> components = ownComponents(window);
    for (QObject* o : components) {
        if (!isComponent(o))
            continue;
        const QString cls = className(o);
        const QString name = o->objectName();
        // The name comparison is exact, which is what makes the static_casts below valid. A data
        // label has to be tested before the plain label, or its field text would be taken for a
        // caption.
        if (cls == QLatin1String("QComboBox")) {
            fillByTag(static_cast<QComboBox*>(o));
        } else if (cls == QLatin1String("QLabel") && o->property(DataFieldProperty.toLatin1().constData()).isValid()) {
            auto* l = static_cast<QLabel*>(o);
            if (l->isVisible()) {
                l->hide();
                l->show();
            }
        } else if (cls == QLatin1String("QLabel")) {
            auto* l = static_cast<QLabel*>(o);
            caption(section, name, [l] { return l->text(); }, [l](const QString& t) {
                // Hidden while it changes; a label of a window not shown yet
                // is not "invisible" for good, so only an explicit hide stays.
                const bool hidden = l->isHidden() && l->testAttribute(Qt::WA_WState_ExplicitShowHide);
                l->hide();
                l->setText(t);
                if (!hidden)
                    l->show();
            });
        } else if (cls == QLatin1String("RadioGroup")) {
            auto* g = static_cast<RadioGroup*>(o);
            radioItems(section, g, false);
            if (g->dataAware)
                caption(section, name, [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
        } else if (isCaptionClass(cls) || tabWidgetOfPage(o)) {
            caption(section, name, [o] { return captionOf(o); }, [o](const QString& t) { setCaption(o, t); });
        }
    }
}

void applyMainLanguage(QWidget& window, const QString& section)
{
    windowCaption(window, section);
    for (QObject* o : ownComponents(window)) {
        if (!isComponent(o))
            continue;
        const QString cls = className(o);
        const QString name = o->objectName();
        if (cls == QLatin1String("QLabel") && !o->property(DataFieldProperty.toLatin1().constData()).isValid()) {
            auto* l = static_cast<QLabel*>(o);
            caption(section, name, [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
        } else if (cls == QLatin1String("RadioGroup")) {
            auto* g = static_cast<RadioGroup*>(o);
            radioItems(section, g, g->dataAware);
        } else if (isCaptionClass(cls) || tabWidgetOfPage(o)) {
            caption(section, name, [o] { return captionOf(o); }, [o](const QString& t) { setCaption(o, t); });
        }
    }
}

void applyTabLanguage(QWidget&, QTabBar& tabs, const QString& section)
{
    const QString name = tabs.objectName();
    QHash<QString, QString> design;
    for (int i = 0; i < tabs.count(); ++i) {
        const QString key = name + QString::number(i);
        // The design texts are kept before the tabs go, since they are the fallback for entries
        // without a caption. Missing entries are seeded whether or not harvest mode is on.
        design.insert(key, tabs.tabText(i));
        if (!tabs.tabText(i).isEmpty() && tabs.tabText(i) != key)
            golPub().WriteIniIfMissing(File, section, key, tabs.tabText(i));
    }
    IniFile ini = captionFile();
    const QStringList keys = ini.keys(section);
    // Removing and adding tabs would emit currentChanged again and again; slots see none of it, so
    // the caller has to react to the new current tab itself.
    const QSignalBlocker quiet(&tabs);
    while (tabs.count() > 0)
        tabs.removeTab(tabs.count() - 1);
    // Each key of the section can become one tab, so the tab count follows the file, not the
    // design. An entry holding its own key takes the design text; one with neither text is left
    // out. With design texts A and B and entries tabs0=tabs0, tabs1=X, tabs2=Y the result is A, X,
    // Y.
    for (const QString& k : keys) {
        QString v = ini.readString(section, k);
        if (v.isEmpty() || v == k)
            v = design.value(k);
        if (!v.isEmpty())
            tabs.addTab(v);
    }
}

void fillComboFromDict(QComboBox& box)
{
    box.clear();
    ClientDataSet& ds = DM().CDS_Dit;
    if (!ds.isOpen())
        ds.open();
    // The filter keeps its own copy of the Hint because it stays on the shared data set after this
    // function returns. The rows counted below are those it lets through.
    const QString list = hint(&box);
    ds.setFilter([list](const ClientDataSet& d) {
        return d.asString(QStringLiteral("FieldName")).compare(list, Qt::CaseInsensitive) == 0;
    });
    for (int r = 0; r < ds.recordCount(); ++r)
        box.addItem(ds.value(r, QStringLiteral("FieldTitle")).toString());
}

void fillComboFromBaseType(QComboBox& box)
{
    fillFromBaseType(box, true);
}

void fillComboFromBaseTypeAll(QComboBox& box)
{
    fillFromBaseType(box, false);
}

void installLoader()
{
    DeskHooks::setCaptionLoader([](QWidget& window, const QString& section) {
        if (section == QLatin1String("FrmMain"))
            applyMainLanguage(window, section);
        else
            applyLanguage(window);
    });
}

bool harvestKeyword(const QString& text)
{
    // Surrounding blanks are ignored, so " init " matches. Nothing here turns the mode off again.
    if (text.trimmed().toUpper() != QLatin1String("INIT"))
        return false;
    golPub().LangInit = true;
    return true;
}

} // namespace Captions

// --- RadioGroup ------------------------------------------------------------------

RadioGroup::RadioGroup(QWidget* parent)
    : QGroupBox(parent)
    , m_group(new QButtonGroup(this))
{
    new QVBoxLayout(this);
    // idClicked comes from a click, not from setChecked(), so setItemIndex() does not raise
    // itemIndexChanged.
    connect(m_group, &QButtonGroup::idClicked, this, &RadioGroup::itemIndexChanged);
}

void RadioGroup::setItems(const QStringList& items)
{
    // buttons() returns a copy of the list, so buttons can go during the loop; deleting one also
    // takes it out of the layout. The checked choice goes with them.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        // The id is the position in the list, which is what itemIndex() and setItemIndex() rely
        // on.
        m_group->addButton(b, i);
        layout()->addWidget(b);
    }
}

QStringList RadioGroup::items() const
{
    QStringList out;
    for (QAbstractButton* b : m_group->buttons())
        out << b->text();
    return out;
}

void RadioGroup::setItemText(int i, const QString& text)
{
    if (QAbstractButton* b = m_group->button(i))
        b->setText(text);
}

int RadioGroup::itemIndex() const
{
    // This is -1 while no button is checked.
    return m_group->checkedId();
}

void RadioGroup::setItemIndex(int i)
{
    // An index without a button, such as -1, leaves the current choice as it is.
    if (QAbstractButton* b = m_group->button(i))
        b->setChecked(true);
}
