#pragma once
// Captions of the desk's windows from language.cs (section = the window's
// objectName, key = the control's objectName), the harvest mode that writes
// the texts a window still lacks, the category tabs, and the combo boxes
// filled from S_Dit and the category lists by their Tag (888, 889, 890).
//
// Controls are matched by their exact class, as the caption loader always
// did: a class derived from one of these is left alone.
//   QComboBox                      filled by Tag and Hint
//   QLabel with a "dataField"      data label: only repainted
//   QLabel                         caption (hidden while it changes)
//   QCheckBox, QRadioButton, QPushButton, QToolButton, QGroupBox, QAction,
//   pages of a QTabWidget          caption (a page: its tab's text)
//   RadioGroup                     items name+i; a data-aware one also its caption
#include <QGroupBox>
#include <QString>
#include <QStringList>

class QComboBox;
class QButtonGroup;
class QObject;
class QTabBar;
class QWidget;

namespace Captions {

inline const QString File = QStringLiteral("language.cs");
inline const QString TagProperty = QStringLiteral("Tag");
inline const QString HintProperty = QStringLiteral("Hint");

// Tag and Hint of a control (the list a combo box or tree offers, the module
// tag of a window).
void setTag(QObject* o, int tag);
int tag(const QObject* o);
void setHint(QObject* o, const QString& hint);
QString hint(const QObject* o);

// ApplyLanguage: window caption, control captions, tagged combo boxes.
void applyLanguage(QWidget& window);
// The main window's loader: no combo boxes, labels not hidden, data-aware
// radio groups also store their values under name + "V" + i.
void applyMainLanguage(QWidget& window, const QString& section = QStringLiteral("FrmMain"));
// Rebuilds a tab bar's tabs from a section of language.cs (key order).
void applyTabLanguage(QWidget& window, QTabBar& tabs, const QString& section);

// The fills by Tag: 888 S_Dit by FieldName = Hint; 889 B_BaseType by BType =
// Hint (the branch list restricted to BranchFilter); 890 without restriction.
void fillComboFromDict(QComboBox& box);
void fillComboFromBaseType(QComboBox& box);
void fillComboFromBaseTypeAll(QComboBox& box);

// Installs the loaders above as the main window's caption hook (the main
// window's own variant for the section "FrmMain").
void installLoader();

// The status-box keyword: "INIT" in any case switches the harvest mode on for
// the rest of the run. Returns true when the text was the keyword.
bool harvestKeyword(const QString& text);

} // namespace Captions

// TRadioGroup: a group box of radio buttons with an item list and an index.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit RadioGroup(QWidget* parent = nullptr);
    void setItems(const QStringList& items);
    QStringList items() const;
    void setItemText(int i, const QString& text);
    int itemIndex() const;
    void setItemIndex(int i);
    // The stored values of a data-aware group (main window).
    QStringList values;
    // TbsSkinDBRadioGroup: its caption is loaded too.
    bool dataAware = false;

signals:
    void itemIndexChanged(int index);

private:
    QButtonGroup* m_group;
};
