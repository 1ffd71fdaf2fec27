#pragma once
// TFrmBase, the base of nearly every desk window: Enter moves to the next
// field (not in a grid), F1 opens the help file, Ctrl+F1 the caption editor,
// and each showing loads the captions from language.cs and fills the tagged
// combo boxes. TFrmLanguageEdit "语言修改" edits one window's captions.
// MdiForms keeps one MDI child per window class and brings it to the front.
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <typeindex>
#include <unordered_map>

class QAction;
class QLineEdit;
class QTreeWidget;

class TFrmBase : public QWidget {
    Q_OBJECT
public:
    explicit TFrmBase(QWidget* parent = nullptr);

    // AList: Help (F1) and ctrlF1 act here; ctrlEnter, ctrlP and CtrlN are
    // for derived windows (connect to their triggered signal).
    QAction* Help;
    QAction* ctrlF1;
    QAction* ctrlEnter;
    QAction* ctrlP;
    QAction* CtrlN;

    // The module tag the window was opened for (selects its print templates).
    int Tag() const;
    void setTag(int tag);

    void ApplyLanguage();
    // Ctrl+F1: the caption editor on this window's section, then the captions again.
    void EditLanguage();
    // F1: hlp.chm in the program folder.
    void ShowHelp();

    // How the caption editor runs (tests answer it); default: modally.
    using EditorRunner = std::function<void(class TFrmLanguageEdit&)>;
    static void setEditorRunner(EditorRunner runner);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void focusNextField();
};

class TFrmLanguageEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFrmLanguageEdit(QWidget* owner);

    // The section edited (the owner's objectName); the file is language.cs.
    QString SectionName;

    void Load();                    // the list from the section, in key order
    void ApplyEdit();               // "修改": the edit box into the selected row
    void Save();                    // "保存": every row into the file, message 1029

    QTreeWidget* List;
    QLineEdit* Edit;

protected:
    void showEvent(QShowEvent* e) override;
};

class MdiForms {
public:
    // The open window of class W, brought to the front, or a new one from
    // make() added to the area (nullptr area: a top-level window). The
    // window is deleted on close and its entry then reads as empty.
    template <class W, class Make>
    static W* showSingle(QMdiArea* area, Make make)
    {
        if (QWidget* open = find(typeid(W)))
            return bringToFront(open, area), static_cast<W*>(open);
        W* w = make();
        add(typeid(W), w, area);
        return w;
    }
    template <class W>
    static W* existing()
    {
        return static_cast<W*>(find(typeid(W)));
    }

private:
    static QWidget* find(std::type_index key);
    static void add(std::type_index key, QWidget* w, QMdiArea* area);
    static void bringToFront(QWidget* w, QMdiArea* area);
    static std::unordered_map<std::type_index, QPointer<QWidget>>& registry();
};
