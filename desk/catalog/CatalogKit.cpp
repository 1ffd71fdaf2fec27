/*
 * Decides how editors are run and wires up small controls for the catalog windows. One
 * process-wide runner settles whether a dialog goes to an installed function or to exec(). Number
 * boxes are tied to a field in both directions: typed text goes to the source, and the source's
 * signals bring the value back into the box. The remaining helpers catch Enter on a grid and put
 * extra buttons into an existing bar.
 */
#include "CatalogKit.h"

#include "Currency.h"
#include "DataBinding.h"
#include "kit/DeskButtons.h"
#include "kit/ListFrame.h"

#include <QAction>
#include <QBoxLayout>
#include <QDialog>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace CatalogKit {

namespace {
EditorRunner& runnerStore()
{
    // Starts out empty, which runEditor() takes as "use exec()"; installing an empty function
    // brings that state back.
    static EditorRunner r;
    return r;
}

class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
                m_action();
                // The key is consumed here, so the grid does not act on it as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void()> m_action;
};

// Searches depth first for the layout that holds `w` directly. itemAt(i)->layout() is null for
// widgets and spacers, which is why a null layout is accepted at the top.
QBoxLayout* barHolding(QLayout* layout, QWidget* w)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(w) >= 0)
        return qobject_cast<QBoxLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout* found = barHolding(layout->itemAt(i)->layout(), w))
            return found;
    return nullptr;
}
} // namespace

void setEditorRunner(EditorRunner runner)
{
    runnerStore() = std::move(runner);
}

void runEditor(QDialog& editor)
{
    if (runnerStore())
        runnerStore()(editor);
    else
        editor.exec();
}

void bindNumber(TDataSource& source, QLineEdit* edit, const QString& field, bool money)
{
    if (money)
        edit->setValidator(new QDoubleValidator(-1e12, 1e12, 4, edit));
    else
        edit->setValidator(new QIntValidator(edit));
    // textEdited fires for typing and not for setText(), so show() below cannot write back into
    // the source. Text that does not parse leaves the field as it was. The source is captured by
    // reference and must outlive the box's use.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [&source, field, money](const QString& t) {
        const QString text = t.trimmed();
        if (text.isEmpty()) {
            source.SetField(field, Value());
        } else if (money) {
            if (const auto c = Currency::parse(text))
                source.SetField(field, Value(*c));
        } else {
            bool ok = false;
            const qint64 n = text.toLongLong(&ok);
            if (ok)
                source.SetField(field, Value(std::int64_t(n)));
        }
    });
    auto show = [&source, edit, field] {
        const Value v = source.Field(field);
        // A focused box is rewritten only when exactly one of text and field is empty. With "12.0"
        // typed and 12 in the field, both are filled, so the text and the cursor stay as they are.
        if (!edit->hasFocus() || edit->text().isEmpty() != v.isNull())
            edit->setText(v.isNull() ? QString() : v.toString());
    };
    QObject::connect(&source, &TDataSource::recordMoved, edit, show);
    QObject::connect(&source, &TDataSource::newRecord, edit, show);
    QObject::connect(&source, &TDataSource::posted, edit, show);
    QObject::connect(&source, &TDataSource::cancelled, edit, show);
    QObject::connect(&source, &TDataSource::fieldChanged, edit, [show, field](const QString& f) {
        if (f.compare(field, Qt::CaseInsensitive) == 0)
            show();
    });
}

void onEnter(QWidget* grid, std::function<void()> action)
{
    grid->installEventFilter(new EnterFilter(grid, std::move(action)));
}

QPushButton* listButton(QWidget* parent, const char* name, const char* caption)
{
    return DeskButtons::button(parent, name, caption);
}

QAction* popupAction(QWidget* view, const char* name, const char* caption)
{
    auto* a = new QAction(QString::fromUtf8(caption), view);
    a->setObjectName(QString::fromLatin1(name));
    view->addAction(a);
    return a;
}

void addToBar(TFrmBaseList& list, std::initializer_list<QPushButton*> buttons)
{
    QBoxLayout* bar = barHolding(list.layout(), list.btnRefresh);
    // Counts up so the buttons keep their given order: two of them land at 0 and 1, pushing the
    // old first button to 2.
    int at = 0;
    for (QPushButton* b : buttons) {
        if (bar)
            bar->insertWidget(at++, b);
    }
}

} // namespace CatalogKit
