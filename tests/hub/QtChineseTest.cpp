// The toolkit's own texts in Chinese: the standard buttons of a question and
// the file dialogs of backup and restore, with Qt's Chinese catalogue loaded
// the way the programs load it at start.
#include "QtChinese.h"
#include "TestDir.h"
#include "maintenance/MaintenanceActions.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLocale>
#include <QMap>
#include <QToolButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QTest>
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

// The file dialogs list a folder's entries with Chinese types, sizes and
// dates, as the system locale the programs set at start formats them.
TEST(QtChinese, FileDialogsListTypesSizesAndDatesInChinese)
{
    ChineseToolkit toolkit;
    TestDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("子目录"));
    dir.write(QStringLiteral("备份.QRK"), QByteArray(100, 'x'));

    QMap<QString, QStringList> rows;
    onModal<QFileDialog>([&](QFileDialog& dialog) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // The dialog opens where the last one was left: go to the folder.
        dialog.setDirectory(dir.path());
        const QModelIndex folder = model->index(dir.path());
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) >= 2; }));
        for (int r = 0; r < model->rowCount(folder); ++r) {
            QStringList cells;
            for (int c = 1; c < 4; ++c)
                cells << model->index(r, c, folder).data().toString();
            rows[model->index(r, 0, folder).data().toString()] = cells;
        }
    });
    EXPECT_TRUE(BackupFileDialogs(nullptr).openFileName().isEmpty());

    ASSERT_TRUE(rows.contains(QStringLiteral("子目录"))) << QStringList(rows.keys()).join(u',').toStdString();
    ASSERT_TRUE(rows.contains(QStringLiteral("备份.QRK")));
    EXPECT_EQ(rows[QStringLiteral("子目录")].value(1), QStringLiteral("文件夹"));
    EXPECT_EQ(rows[QStringLiteral("备份.QRK")].value(0), QStringLiteral("100 字节"));
    const QDateTime modified = QFileInfo(dir.file(QStringLiteral("备份.QRK"))).lastModified();
    EXPECT_EQ(rows[QStringLiteral("备份.QRK")].value(2),
              QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
    EXPECT_EQ(QLocale::system().language(), QLocale::Chinese);
}
