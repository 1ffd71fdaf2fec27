#include "QtChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace QtChinese {

namespace {

const QLocale& chinese()
{
    static const QLocale c(QLocale::Chinese, QLocale::China);
    return c;
}

// Texts of the file dialogs that Qt's Chinese catalogue does not carry.
class MissingTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* /*disambiguation*/, int /*n*/) const override
    {
        static const struct {
            const char* context;
            const char* source;
            const char* chinese;
        } texts[] = {
            {"QAbstractFileIconProvider", "Folder", "文件夹"},
            {"QAbstractFileIconProvider", "Drive", "驱动器"},
        };
        for (const auto& t : texts)
            if (context && source && std::strcmp(context, t.context) == 0 && std::strcmp(source, t.source) == 0)
                return QString::fromUtf8(t.chinese);
        return {};
    }
};

} // namespace

void useChineseSystemLocale()
{
    // The variables Qt takes the system locale from, set for the one read.
    const char* const names[] = {"LC_ALL", "LANGUAGE"};
    QByteArray kept[std::size(names)];
    bool wasSet[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        wasSet[i] = qEnvironmentVariableIsSet(names[i]);
        kept[i] = qgetenv(names[i]);
    }
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
    (void)QLocale::system();
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (wasSet[i])
            qputenv(names[i], kept[i]);
        else
            qunsetenv(names[i]);
    }
}

bool install(QCoreApplication& app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QLocale::setDefault(chinese());
    bool any = false;
    // "qtbase" holds the widgets' texts; the other modules the programs use
    // (serial port, multimedia) have catalogues of their own.
    for (const char* catalogue : {"qtbase", "qtserialport", "qtmultimedia"}) {
        auto* t = new QTranslator(&app);
        if (t->load(chinese(), QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            app.installTranslator(t);
            any = true;
        } else {
            delete t;
        }
    }
    // Last installed, asked first; it answers only for its own texts.
    app.installTranslator(new MissingTexts(&app));
    return any;
}

} // namespace QtChinese
