// Member photos: names from card numbers, paths kept inside VIPimage, files
// replaced only whole; the camera window with a fed picture source; the viewer.
#include "members/CaptureSource.h"
#include "members/FrmBaseVIPImage.h"
#include "members/FrmCapture.h"
#include "members/MemberPhoto.h"

#include "TestDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QImage colour(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

constexpr qint64 Limit = 4 * 1024 * 1024;

quint32 crc32(const QByteArray& bytes)
{
    quint32 c = 0xffffffffu;
    for (char ch : bytes) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG that declares width x height pixels and holds none: a few dozen
// bytes that would take tens of gigabytes once decoded.
QByteArray pictureBomb(quint32 width, quint32 height)
{
    auto be32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xff);
        return b;
    };
    auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    const QByteArray ihdr = be32(width) + be32(height) + QByteArray::fromHex("0802000000");
    // A first run of compressed pixels, so that the header reads as sound.
    const QByteArray idat = QByteArray::fromHex("789c636040050000100001");
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

} // namespace

// Files too large are refused by their size before they are read, pictures
// that would decode to gigabytes by their dimensions; the old photo stays.
TEST(MemberPhoto, LargeFilesAndPictureBombsAreRefusedAsTooLarge)
{
    TestDir dir;
    const QString name = MemberPhoto::saveImage(dir.path(), colour(8, 8, Qt::red), "A001");
    {
        QFile big(dir.file("big.jpg"));   // sparse: takes no disk
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(300ll * 1024 * 1024));
    }
    try {
        MemberPhoto::copyFromFile(dir.path(), dir.file("big.jpg"), "A001", Limit);
        ADD_FAILURE() << "a 300 MB file was taken";
    } catch (const PhotoError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("300.0 MB"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("4.0 MB"))) << e.text().toStdString();
    }
    dir.write("bomb.png", pictureBomb(100000, 100000));
    try {
        MemberPhoto::copyFromFile(dir.path(), dir.file("bomb.png"), "A001", Limit);
        ADD_FAILURE() << "a picture bomb was taken";
    } catch (const PhotoError& e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("100000×100000"))) << e.text().toStdString();
    }
    EXPECT_EQ(QColor(MemberPhoto::load(dir.path(), name).pixel(0, 0)), QColor(Qt::red));
    // A stored photo of that kind is not decoded for display either.
    dir.write("VIPimage/B002.bmp", pictureBomb(100000, 100000));
    EXPECT_TRUE(MemberPhoto::load(dir.path(), QStringLiteral("B002.bmp")).isNull());
    // At the limit a picture is taken.
    colour(10, 10, Qt::blue).save(dir.file("blue.png"));
    EXPECT_EQ(MemberPhoto::copyFromFile(dir.path(), dir.file("blue.png"), "A001", QFileInfo(dir.file("blue.png")).size()),
              name);
}

TEST(MemberPhoto, CardNumbersThatCannotNameAFileAreRefused)
{
    struct Case {
        const char* cardNo;
        bool ok;
    } cases[] = {
        {"A001", true}, {"会员0001", true}, {"A-1_x", true},
        {"", false}, {"   ", false}, {"../memberhub", false}, {"..", false}, {"a/b", false},
        {"a\\b", false}, {"c:x", false}, {"a\nb", false}, {"a\tb", false}, {" A1", false},
    };
    for (const Case& c : cases) {
        const QString card = QString::fromUtf8(c.cardNo);
        if (c.ok)
            EXPECT_EQ(MemberPhoto::fileNameFor(card), card + ".bmp") << c.cardNo;
        else
            EXPECT_THROW(MemberPhoto::fileNameFor(card), PhotoError) << c.cardNo;
    }
}

TEST(MemberPhoto, StoredNamesStayInsideTheFolder)
{
    TestDir dir;
    EXPECT_EQ(MemberPhoto::pathOf(dir.path(), "A001.bmp"), QDir::cleanPath(dir.path() + "/VIPimage/A001.bmp"));
    for (const char* bad : {"../errorlog.ini", "/etc/passwd", "..\\x.bmp", "sub/x.bmp", ""})
        EXPECT_THROW(MemberPhoto::pathOf(dir.path(), QString::fromUtf8(bad)), PhotoError) << bad;
    // A tampered stored name neither loads nor deletes anything outside.
    dir.write("secret.bmp", "x");
    EXPECT_TRUE(MemberPhoto::load(dir.path(), "../secret.bmp").isNull());
    EXPECT_THROW(MemberPhoto::remove(dir.path(), "../secret.bmp"), PhotoError);
    EXPECT_TRUE(QFileInfo::exists(dir.file("secret.bmp")));
}

TEST(MemberPhoto, SaveCopyRenameAndRemove)
{
    TestDir dir;
    const QString name = MemberPhoto::saveImage(dir.path(), colour(64, 48, Qt::red), "A001");
    EXPECT_EQ(name, "A001.bmp");
    QImage back = MemberPhoto::load(dir.path(), name);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(64, 48));
    EXPECT_EQ(QColor(back.pixel(3, 3)), QColor(Qt::red));

    // A file that is not a picture is refused and the old photo stays.
    dir.write("notes.txt", "not a picture");
    EXPECT_THROW(MemberPhoto::copyFromFile(dir.path(), dir.file("notes.txt"), "A001", Limit), PhotoError);
    EXPECT_EQ(QColor(MemberPhoto::load(dir.path(), name).pixel(0, 0)), QColor(Qt::red));

    // A picture file is copied byte for byte.
    colour(10, 10, Qt::blue).save(dir.file("blue.png"));
    QFile src(dir.file("blue.png"));
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    MemberPhoto::copyFromFile(dir.path(), dir.file("blue.png"), "A001", Limit);
    QFile copy(MemberPhoto::pathOf(dir.path(), name));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    copy.close();

    // A new card number takes its photo along.
    EXPECT_EQ(MemberPhoto::rename(dir.path(), name, "B002"), "B002.bmp");
    EXPECT_FALSE(QFileInfo::exists(MemberPhoto::pathOf(dir.path(), "A001.bmp")));
    EXPECT_TRUE(QFileInfo::exists(MemberPhoto::pathOf(dir.path(), "B002.bmp")));
    EXPECT_THROW(MemberPhoto::rename(dir.path(), "B002.bmp", "../x"), PhotoError);

    MemberPhoto::remove(dir.path(), "B002.bmp");
    EXPECT_FALSE(QFileInfo::exists(MemberPhoto::pathOf(dir.path(), "B002.bmp")));
    MemberPhoto::remove(dir.path(), "");
}

namespace {

// A camera that delivers whatever picture the test gives it.
class FedSource final : public CaptureSource {
public:
    explicit FedSource(bool present) : m_present(present) {}
    bool available() const override { return m_present; }
    void start() override { ++starts; }
    void stop() override {}
    void feed(const QImage& img) { emit frame(img); }
    void fail(const QString& text) { emit error(text); }
    int starts = 0;

private:
    bool m_present;
};

struct FedCamera {
    explicit FedCamera(bool present)
    {
        CaptureSources::setFactory([this, present] {
            auto s = std::make_unique<FedSource>(present);
            source = s.get();
            return s;
        });
    }
    ~FedCamera() { CaptureSources::setFactory({}); }
    FedSource* source = nullptr;
};

} // namespace

TEST(Camera, FreezeTogglesAndOnlyAShownStillIsAccepted)
{
    FedCamera cam(true);
    TFrmCapture w;
    ASSERT_TRUE(w.HasCamera);
    w.show();
    EXPECT_EQ(cam.source->starts, 1);
    EXPECT_TRUE(w.bsSkinSpeedButton2->isEnabled());

    cam.source->feed(colour(640, 480, Qt::green));
    w.bsSkinSpeedButton3->click(); // no still shown yet: nothing
    EXPECT_FALSE(w.Captured);
    EXPECT_TRUE(w.isVisible());

    w.bsSkinSpeedButton2->click(); // still shown
    EXPECT_FALSE(w.bsSkinExPanel1->isHidden());
    cam.source->feed(colour(640, 480, Qt::yellow));
    w.bsSkinSpeedButton2->click(); // grabs again and hides
    EXPECT_TRUE(w.bsSkinExPanel1->isHidden());
    w.bsSkinSpeedButton3->click();
    EXPECT_FALSE(w.Captured);

    w.bsSkinSpeedButton2->click(); // third press: shown again, with the yellow frame
    w.bsSkinSpeedButton3->click();
    EXPECT_TRUE(w.Captured);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(QColor(w.Image.pixel(0, 0)), QColor(Qt::yellow));

    // The accepted still saves as the card's bitmap photo.
    TestDir dir;
    const QString name = MemberPhoto::saveImage(dir.path(), w.Image, "A001");
    EXPECT_EQ(MemberPhoto::load(dir.path(), name).size(), QSize(640, 480));
}

TEST(Camera, ClosingAfterAStillReturnsNothing)
{
    FedCamera cam(true);
    TFrmCapture w;
    w.show();
    cam.source->feed(colour(320, 240, Qt::red));
    w.bsSkinSpeedButton2->click();
    w.bsSkinSpeedButton1->click();
    EXPECT_FALSE(w.Captured);
}

TEST(Camera, NoCameraOrABusyOneSaysSoAndOnlyCloseWorks)
{
    {
        FedCamera cam(false);
        TFrmCapture w;
        w.show();
        EXPECT_FALSE(w.HasCamera);
        EXPECT_EQ(cam.source->starts, 0);
        EXPECT_FALSE(w.bsSkinSpeedButton2->isEnabled());
        EXPECT_FALSE(w.bsSkinSpeedButton3->isEnabled());
        EXPECT_TRUE(w.StatusLabel->text().contains("没有找到摄像头"));
    }
    {
        FedCamera cam(true);
        TFrmCapture w;
        w.show();
        cam.source->fail("Device or resource busy");
        EXPECT_FALSE(w.bsSkinSpeedButton2->isEnabled());
        EXPECT_TRUE(w.StatusLabel->text().contains("摄像头无法打开"));
    }
    // The machine's own camera list (none on a test machine) never hangs the window.
    TFrmCapture real;
    real.show();
    if (!real.HasCamera) {
        EXPECT_FALSE(real.bsSkinSpeedButton3->isEnabled());
    }
}

TEST(PhotoViewer, PhotoIsStretchedOverTheClientAreaAndMissingPhotoSaysSo)
{
    // A tall photo in a wide window: stretched, it still reaches every corner.
    TFrmBaseVIPImage v;
    v.setPicture(colour(300, 1200, Qt::blue));
    v.show();
    v.resize(700, 400);
    QTest::qWait(10);
    const QPixmap shown = v.Image1->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), v.Image1->size());
    const QImage seen = v.Image1->grab().toImage();
    for (const QPoint corner : {QPoint(1, 1), QPoint(seen.width() - 2, 1), QPoint(1, seen.height() - 2),
                                QPoint(seen.width() - 2, seen.height() - 2)})
        EXPECT_EQ(QColor(seen.pixel(corner)), QColor(Qt::blue)) << corner.x() << "," << corner.y();
    EXPECT_GT(v.Image1->width(), v.Image1->height());

    const bool wasMax = v.isMaximized();
    QTest::mouseDClick(v.Image1, Qt::LeftButton);
    EXPECT_NE(v.isMaximized(), wasMax);

    TFrmBaseVIPImage empty;
    empty.setPicture({});
    empty.show();
    EXPECT_EQ(empty.Image1->text(), "没有照片");
    empty.sptClose->click();
    EXPECT_FALSE(empty.isVisible());
}
