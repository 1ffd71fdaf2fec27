// The toolkit's own texts in Chinese: the standard buttons of a question and
// the file dialogs of backup and restore, with Qt's Chinese catalogue loaded
// the way the programs load it at start.
#include "QtChinese.h"
#include "maintenance/MaintenanceActions.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QToolButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Qt's catalogue and the Chinese default locale for the length of one test.
struct ChineseToolkit {
    QLocale before;
    bool installed = QtChinese::install(*qApp);
    ~ChineseToolkit()
    {
        qDeleteAll(qApp->findChildren<QTranslator*>());
        QLocale::setDefault(before);
    }
};

// Runs `inspect` on the first modal dialog that opens, then closes it.
template <typename Dialog>
void onModal(std::function<void(Dialog&)> inspect)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            inspect(*d);
            d->reject();
        }
    });
    poll->start(10);
}

} // namespace

TEST(QtChinese, StandardButtonsAndFileDialogsReadChinese)
{
    ChineseToolkit toolkit;
    ASSERT_TRUE(toolkit.installed) << "Qt's Chinese translations are not installed";

    QMessageBox box(QMessageBox::Question, QStringLiteral("系统服务器"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));

    BackupFileDialogs files(nullptr);
    const struct {
        const char* caption;
        std::function<QString()> run;
    } dialogs[] = {
        {"另存为", [&] { return files.saveFileName(); }},
        {"打开", [&] { return files.openFileName(); }},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.caption);
        QString title;
        QStringList buttons;
        onModal<QFileDialog>([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->isVisible())
                    buttons << b->text();
        });
        EXPECT_TRUE(d.run().isEmpty());
        EXPECT_EQ(title, QString::fromUtf8(d.caption));
        EXPECT_TRUE(buttons.contains(QStringLiteral("取消"))) << buttons.join(',').toStdString();
    }
}

// Whatever the machine's language, calendars and date boxes name months and
// days in Chinese, and numbers keep the point as decimal separator.
TEST(QtChinese, CalendarsAndDateBoxesSpeakChinese)
{
    struct RestoreLocale {
        QLocale kept;
        ~RestoreLocale() { QLocale::setDefault(kept); }
    } restore;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ChineseToolkit toolkit;

    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    QCalendarWidget calendar;
    calendar.setSelectedDate(QDate(2026, 12, 17));
    calendar.setCurrentPage(2026, 12);
    QStringList monthButtons;
    for (QToolButton* b : calendar.findChildren<QToolButton*>())
        monthButtons << b->text();
    EXPECT_TRUE(monthButtons.contains(QStringLiteral("十二月"))) << monthButtons.join(u',').toStdString();
    EXPECT_FALSE(monthButtons.contains(QStringLiteral("December")));
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));

    QDateEdit dateBox(QDate(2026, 12, 17));
    EXPECT_EQ(dateBox.locale().language(), QLocale::Chinese);
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2).remove(u','), QStringLiteral("1234.50"));
}
