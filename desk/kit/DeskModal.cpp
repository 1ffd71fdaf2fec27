#include "DeskModal.h"

#include <QDialog>
#include <QFileDialog>

namespace DeskModal {

namespace {
Runner& runner()
{
    static Runner r;
    return r;
}
FileChooser& chooser()
{
    static FileChooser c;
    return c;
}
} // namespace

int run(QDialog& dialog)
{
    if (const Runner r = runner())   // a copy: the runner may replace itself
        return r(dialog);
    return dialog.exec();
}

void setRunner(Runner r)
{
    runner() = std::move(r);
}

QString openFile(QWidget* owner, const QString& filter)
{
    if (const FileChooser c = chooser())
        return c(owner, filter);
    // "text|*.ext" is the desk's filter form; Qt wants "text (*.ext)".
    QString qtFilter = filter;
    if (const int bar = filter.indexOf(QLatin1Char('|')); bar >= 0)
        qtFilter = filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + QLatin1Char(')');
    return QFileDialog::getOpenFileName(owner, QString(), QString(), qtFilter);
}

void setFileChooser(FileChooser c)
{
    chooser() = std::move(c);
}

} // namespace DeskModal
