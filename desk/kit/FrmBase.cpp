/*
 * Gives the desk's windows their shared behaviour: Enter as a move to the next field, captions
 * loaded on show, and closing that works both as a dialog and inside an MDI frame. An
 * application-wide event filter notices Enter and queues focusNextField(), while keyPressEvent()
 * keeps the same key from pressing a default button. Ctrl+F1 opens the caption editor, which loads
 * one section of the language file and writes it back on Save, after which the window reloads its
 * captions. MdiForms keeps a table of open windows by key, so a second request brings the existing
 * one forward.
 */
#include "FrmBase.h"

#include "Captions.h"
#include "DeskApplication.h"
#include "IniFile.h"
#include "QuoletPublic.h"
#include "WindowKeys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One runner shared by the whole process. Being a local static, it is set up on first use,
// whatever the order of static initialisation.
TFrmBase::EditorRunner& editorRunner()
{
    static TFrmBase::EditorRunner runner = [](TFrmLanguageEdit& e) { e.exec(); };
    return runner;
}

QAction* makeAction(QWidget* owner, const char* name, const QKeySequence& keys)
{
    auto* a = new QAction(owner);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(keys);
    // The shortcut works while the focus is in the owner or its children, so several open MDI
    // windows can use the same keys without ambiguity. It takes effect through addAction() below.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    owner->addAction(a);
    return a;
}

} // namespace

// --- TFrmBase ------------------------------------------------------------------

TFrmBase::TFrmBase(QWidget* parent)
    : QDialog(parent)
{
    // The actions carry no objectName of a caption class (QAction texts are
    // captions), so AList is named apart from the window's menu items.
    Help = makeAction(this, "AListHelp", QKeySequence(Qt::Key_F1));
    ctrlF1 = makeAction(this, "AListctrlF1", QKeySequence(Qt::CTRL | Qt::Key_F1));
    ctrlEnter = makeAction(this, "AListctrlEnter", QKeySequence(Qt::CTRL | Qt::Key_Return));
    ctrlP = makeAction(this, "AListctrlP", QKeySequence(Qt::CTRL | Qt::Key_P));
    CtrlN = makeAction(this, "AListCtrlN", QKeySequence(Qt::CTRL | Qt::Key_N));
    for (QAction* a : {Help, ctrlF1, ctrlEnter, ctrlP, CtrlN})
        a->setProperty("notCaption", true);
    connect(Help, &QAction::triggered, this, &TFrmBase::ShowHelp);
    connect(ctrlF1, &QAction::triggered, this, [this] { DeskGuard([this] { EditLanguage(); }); });
    // Key preview: the window sees Enter before its controls.
    qApp->installEventFilter(this);
}

int TFrmBase::Tag() const
{
    return Captions::tag(this);
}

void TFrmBase::setTag(int tag)
{
    Captions::setTag(this, tag);
}

void TFrmBase::setEditorRunner(EditorRunner runner)
{
    // An empty runner puts exec() back, so EditLanguage() can call the stored one without testing
    // it.
    editorRunner() = runner ? std::move(runner) : [](TFrmLanguageEdit& e) { e.exec(); };
}

void TFrmBase::ApplyLanguage()
{
    Captions::applyLanguage(*this);
}

QMdiSubWindow* TFrmBase::ShowInMdi(QMdiArea* area)
{
    // Closing deletes the window, so a caller that keeps a pointer to it needs a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = area->addSubWindow(this);
    sub->show();
    area->setActiveSubWindow(sub);
    return sub;
}

// Null when the window runs as a plain dialog; done() and keyPressEvent() use this to tell the two
// modes apart.
QMdiSubWindow* TFrmBase::MdiFrame() const
{
    return qobject_cast<QMdiSubWindow*>(parentWidget());
}

// Sets the property eventFilter() checks, for a control that deals with Enter itself and must not
// lose the focus to the next field.
void TFrmBase::handlesEnter(QWidget* control)
{
    control->setProperty("enterHandled", true);
}

// Accept and reject both end up here. mayClose() may be asked more than once for a single close,
// because QDialog::closeEvent() rejects a visible dialog and so comes back through done(); its
// answer should therefore hold when repeated.
void TFrmBase::done(int r)
{
    if (!mayClose())
        return;
    QDialog::done(r);
    // QDialog::done() ends only the dialog; the frame around it is a window of its own and has to
    // be closed as well.
    if (QMdiSubWindow* sub = MdiFrame())
        sub->close();
}

void TFrmBase::closeEvent(QCloseEvent* e)
{
    if (!mayClose()) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TFrmBase::keyPressEvent(QKeyEvent* e)
{
    // Plain Enter moved the focus already (eventFilter); it never presses a
    // default button. Esc closes a modal window; an MDI child stays open
    // (it closes by its own button or its frame).
    if (WindowKeys::isPlainEnter(*e) || (e->key() == Qt::Key_Escape && MdiFrame())) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmBase::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // needs no reload. A show made by the program reloads the captions, also when the window was
    // shown before.
    if (!e->spontaneous())
        DeskGuard([this] { ApplyLanguage(); });
}

bool TFrmBase::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    if (!WindowKeys::isPlainEnter(*static_cast<QKeyEvent*>(e)))
        return false;
    // Only the first delivery (to the focus widget), only inside this window,
    // never in a grid or its cell editor.
    QWidget* focus = QApplication::focusWidget();
    // A key its control does not accept travels on to the parents and passes this filter again for
    // them; without the comparison with the focus widget one Enter could skip several fields. The
    // ancestor test matters because each open window has its own filter on the application.
    if (watched != focus || !focus || (focus != this && !isAncestorOf(focus)) || WindowKeys::insideItemView(focus)
        || focus->property("enterHandled").toBool())
        return false;
    // Like a posted "next dialog control" message: the key still reaches the control.
    QMetaObject::invokeMethod(this, &TFrmBase::focusNextField, Qt::QueuedConnection);
    return false;
}

void TFrmBase::focusNextField()
{
    // The call was queued, so the focus is read again: handling the key may have opened another
    // window or moved the focus out of this one.
    QWidget* from = QApplication::focusWidget();
    if (!from || (from != this && !isAncestorOf(from)))
        return;
    // The next control of this window in tab order (wrapping inside the window).
    QWidget* w = from->nextInFocusChain();
    // The focus chain is a ring, so the walk normally ends back at the start, leaving the focus
    // alone if nothing qualifies. The guard ends it even if the starting widget is not met again.
    for (int guard = 0; w && w != from && guard < 10000; ++guard, w = w->nextInFocusChain()) {
        // TabFocus is tested as a bit: StrongFocus (11) contains it, ClickFocus (2) does not.
        // isVisibleTo() also rules out controls on a hidden tab page.
        if ((w == this || isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this)
            && w->isEnabled() && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void TFrmBase::ShowHelp()
{
    WindowKeys::openHelpFile();
}

void TFrmBase::EditLanguage()
{
    // The editor is a local, so a runner must be finished with it when it returns. Captions are
    // applied again whether or not anything was saved.
    TFrmLanguageEdit editor(this);
    editor.SectionName = LanguageSection();
    editorRunner()(editor);
    ApplyLanguage();
}

// --- TFrmLanguageEdit ------------------------------------------------------------

TFrmLanguageEdit::TFrmLanguageEdit(QWidget* owner)
    : QDialog(owner)
    , List(new QTreeWidget(this))
    , Edit(new QLineEdit(this))
{
    setObjectName(QStringLiteral("FrmLanguageEdit"));
    setWindowTitle(QStringLiteral("语言修改"));
    List->setObjectName(QStringLiteral("ListView1"));
    List->setColumnCount(2);
    List->setHeaderLabels({QStringLiteral("控件名字"), QStringLiteral("显示内容")});
    List->setRootIsDecorated(false);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->header()->resizeSection(0, 160);
    Edit->setObjectName(QStringLiteral("Edit1"));

    auto* change = new QPushButton(QStringLiteral("修改"), this);
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* help = new QPushButton(QStringLiteral("帮助"), this);
    // With auto-default on, Enter in the edit box could press one of these buttons in addition to
    // applying the text.
    for (QPushButton* b : {change, save, close, help})
        b->setAutoDefault(false);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(Edit, 1);
    editRow->addWidget(change);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save);
    buttons->addWidget(close);
    buttons->addWidget(help);
    auto* box = new QVBoxLayout(this);
    box->addWidget(List, 1);
    box->addLayout(editRow);
    box->addLayout(buttons);
    resize(460, 420);

    connect(List, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // There is no current item once the list is emptied, as Load() does; the box then keeps
        // its text.
        if (item)
            Edit->setText(item->text(1));
    });
    connect(Edit, &QLineEdit::returnPressed, this, &TFrmLanguageEdit::ApplyEdit);
    connect(change, &QPushButton::clicked, this, &TFrmLanguageEdit::ApplyEdit);
    connect(save, &QPushButton::clicked, this, &TFrmLanguageEdit::Save);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmLanguageEdit::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Loading waits for the show because SectionName is assigned after construction.
    if (!e->spontaneous())
        Load();
}

void TFrmLanguageEdit::Load()
{
    List->clear();
    IniFile ini(QDir(golPub().AppDir).filePath(Captions::File));
    for (const QString& key : ini.keys(SectionName)) {
        const QString v = ini.readString(SectionName, key);
        // The list passed to the constructor owns the item. A key with an empty value shows its
        // own name, and Save() writes whatever this column shows.
        new QTreeWidgetItem(List, {key, v.isEmpty() ? key : v});
    }
}

void TFrmLanguageEdit::ApplyEdit()
{
    // An item can be current without being selected, and then nothing is changed. The new text
    // stays in the list until Save().
    if (QTreeWidgetItem* item = List->currentItem(); item && item->isSelected())
        item->setText(1, Edit->text());
}

void TFrmLanguageEdit::Save()
{
    // Writes every row, changed or not, and leaves the dialog open.
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = List->topLevelItem(i);
        golPub().WriteIni(Captions::File, SectionName, item->text(0), item->text(1));
    }
    golPub().ShowMsg(QStringLiteral("1029"));
}

// --- MdiForms --------------------------------------------------------------------

namespace {
// The QPointer turns null when its window is deleted, so closed windows need not report back;
// find() removes such entries when it meets them.
QHash<QString, QPointer<QWidget>>& singleWindows()
{
    static QHash<QString, QPointer<QWidget>> r;
    return r;
}
} // namespace

QString MdiForms::classKey(const std::type_info& t)
{
    // The type name is compiler-specific, so the key suits lookups within one run, not storage.
    // The prefix keeps it apart from keys chosen by hand.
    return QStringLiteral("class:") + QString::fromLatin1(t.name());
}

QWidget* MdiForms::find(const QString& key)
{
    auto it = singleWindows().find(key);
    if (it == singleWindows().end())
        return nullptr;
    if (!it.value()) {
        singleWindows().erase(it);
        return nullptr;
    }
    return it.value().data();
}

QWidget* MdiForms::showSingle(const QString& key, QMdiArea* area, const std::function<QWidget*()>& make)
{
    if (QWidget* open = find(key)) {
        bringToFront(open, area);
        return open;
    }
    // Called only when no window is open under the key. If it returns null nothing is recorded,
    // and the next request tries again.
    QWidget* w = make();
    if (w)
        add(key, w, area);
    return w;
}

void MdiForms::clear()
{
    // Forgets the windows without closing them.
    singleWindows().clear();
}

void MdiForms::add(const QString& key, QWidget* w, QMdiArea* area)
{
    // Without this a closed window would only be hidden, its QPointer would stay set and find()
    // would keep returning the old window.
    w->setAttribute(Qt::WA_DeleteOnClose);
    singleWindows()[key] = w;
    if (area) {
        QMdiSubWindow* sub = area->addSubWindow(w);
        sub->show();
        area->setActiveSubWindow(sub);
    } else {
        w->show();
    }
}

void MdiForms::bringToFront(QWidget* w, QMdiArea* area)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        // Activating a minimised frame does not restore it, so that is done first.
        if (sub->isMinimized())
            sub->showNormal();
        // Without an area from the caller, the one the frame already sits in is used.
        if (!area)
            area = sub->mdiArea();
        if (area)
            area->setActiveSubWindow(sub);
        sub->show();
        sub->raise();
    } else {
        if (w->isMinimized())
            w->showNormal();
        w->show();
        w->raise();
        w->activateWindow();
    }
}
