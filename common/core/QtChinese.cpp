#include "QtChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace QtChinese {

bool install(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    bool any = false;
    // "qtbase" holds the widgets' texts; the other modules the programs use
    // (serial port, multimedia) have catalogues of their own.
    for (const char* catalogue : {"qtbase", "qtserialport", "qtmultimedia"}) {
        auto* t = new QTranslator(&app);
        if (t->load(chinese, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app.installTranslator(t);
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

} // namespace QtChinese
