#pragma once
// TFrmBase, the one base window of the desk. The same window runs two ways:
//   - as an MDI child of the main window: ShowInMdi(area) (or MdiForms /
//     ModuleRegistry for single-instance windows); close(), accept() and
//     reject() close its MDI frame; Esc does nothing there;
//   - modally: exec() as any QDialog (it is one); Esc closes it (reject).
// Keys, the same in both ways (AList):
//   F1 Help: hlp.chm;  Ctrl+F1 ctrlF1: caption editor of this window;
//   Ctrl+Enter ctrlEnter, Ctrl+P ctrlP, Ctrl+N CtrlN: connect to their
//   triggered signal in the derived window (OK, print, new);
//   Enter: the next field in tab order. Never in a grid or its cell editor,
//   never in a control marked with handlesEnter() (its Enter has its own
//   action), and Enter never presses a default button.
// Each showing loads the captions from language.cs (section = objectName()).
// TFrmLanguageEdit "语言修改" edits one window's captions.
// MdiForms is the one register of single-instance windows (by window class
// or by a key such as a module tag).
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <typeinfo>

class QAction;
class QLineEdit;
class QTreeWidget;

class TFrmBase : public QDialog {
    Q_OBJECT
public:
    explicit TFrmBase(QWidget* parent = nullptr);

    QAction* Help;
    QAction* ctrlF1;
    QAction* ctrlEnter;
    QAction* ctrlP;
    QAction* CtrlN;

    // The module tag the window was opened for (selects its print templates).
    int Tag() const;
    void setTag(int tag);

    // Adds the window to the area as a child frame (delete on close) and shows it.
    QMdiSubWindow* ShowInMdi(QMdiArea* area);
    // Its MDI frame, or null when it runs as a top-level window / modally.
    QMdiSubWindow* MdiFrame() const;

    // A control whose Enter has its own action (the property "enterHandled"):
    // Enter does not move on from it.
    static void handlesEnter(QWidget* control);

    // The captions of this window's section; a window whose section is not
    // its name (the report windows) loads its own way.
    virtual void ApplyLanguage();
    virtual QString LanguageSection() const { return objectName(); }
    // Ctrl+F1: the caption editor on this window's section, then the captions again.
    void EditLanguage();
    // F1: hlp.chm in the program folder.
    void ShowHelp();

    // How the caption editor runs (tests answer it); default: modally.
    using EditorRunner = std::function<void(class TFrmLanguageEdit&)>;
    static void setEditorRunner(EditorRunner runner);

    // In an MDI frame the frame closes too (a dialog would only hide).
    void done(int r) override;

    // Asked before the window closes, whichever way (its button, Esc, its
    // frame, done()): false keeps it open, the check having told the
    // operator why. MoneyAttempt::Hold sets it on the money windows.
    void setCloseCheck(std::function<bool()> check) { m_closeCheck = std::move(check); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void focusNextField();
    bool mayClose() const { return !m_closeCheck || m_closeCheck(); }
    std::function<bool()> m_closeCheck;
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
        return static_cast<W*>(showSingle(classKey(typeid(W)), area, [&]() -> QWidget* { return make(); }));
    }
    template <class W>
    static W* existing()
    {
        return static_cast<W*>(find(classKey(typeid(W))));
    }

    // The same by key (the module dispatch keys its windows "module:<tag>").
    // make() may return null: nothing is opened.
    static QWidget* showSingle(const QString& key, QMdiArea* area, const std::function<QWidget*()>& make);
    static QWidget* find(const QString& key);
    static void bringToFront(QWidget* w, QMdiArea* area);
    // Forgets every entry (the windows stay; tests).
    static void clear();

private:
    static QString classKey(const std::type_info& t);
    static void add(const QString& key, QWidget* w, QMdiArea* area);
};
