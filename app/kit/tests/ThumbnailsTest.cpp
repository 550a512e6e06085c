#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/kit/engine/PathText.h"
#include "app/kit/platform/QuickLook.h"
#include "app/kit/platform/SafeImage.h"
#include "app/kit/platform/Thumbnails.h"
#include "app/kit/shared/L.h"
#include "app/kit/tests/support/Eventually.h"
#include "platform/ConfinedWorkers.h"

namespace tovra::kit {
namespace {

// A PNG whose header claims 60000 × 60000 pixels: a decoder that trusted it would ask for
// 13 GiB.
const QByteArray hugePng = QByteArray::fromHex(
    "89504e470d0a1a0a0000000d494844520000ea600000ea60080600000080d275420000000b49444154789c6360"
    "000200000500017a5eab3f0000000049454e44ae426082");

quint32 pngCrc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffff;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

QByteArray pngBigEndian(quint32 value) {
    return QByteArray(1, char(value >> 24)) + char(value >> 16) + char(value >> 8) + char(value);
}

// As a desktop thumbnailer writes it: the modification time in a tEXt chunk after the header.
QByteArray withMTime(const QByteArray& png, qint64 mtime) {
    const QByteArray data = "Thumb::MTime" + QByteArray(1, '\0') + QByteArray::number(mtime);
    const QByteArray chunk =
        pngBigEndian(data.size()) + "tEXt" + data + pngBigEndian(pngCrc32("tEXt" + data));
    const int afterHeader = 8 + 8 + 13 + 4;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

QString writeTestImage(const QString& path, QColor color, QSize size = {300, 200},
                       const char* format = "png", qint64 mtimeText = -1) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QImageWriter writer(path, format);
    EXPECT_TRUE(writer.write(image)) << path.toStdString();
    if (mtimeText >= 0) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray marked = withMTime(file.readAll(), mtimeText);
        file.resize(0);
        file.write(marked);
    }
    return path;
}

void writeThumbBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(Thumbnails, CacheNameFollowsTheFreedesktopRule) {
    EXPECT_EQ(Thumbnails::cacheName("/home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697.png");
    // Special characters are escaped as in a file URI ("file:///tmp/a%20b.png").
    EXPECT_EQ(Thumbnails::cacheName("/tmp/a b.png"), "f2584ab78dd95a88bd0d3f0ecaee7a8c.png");
    // The URI GLib's thumbnailers name a file by: its own bytes, reserved characters as GLib
    // escapes them, and a bad byte never taken for the U+FFFD it reads as.
    EXPECT_EQ(Thumbnails::cacheName(pathFromBytes("/t/raw\xe9 [x]!$&'()*+,;=:@~#%.png")),
              "5cad48b4b80d9111bf6640f2bc52202b.png");
    EXPECT_EQ(Thumbnails::cacheName(pathFromBytes("/t/raw\xef\xbf\xbd [x].png")),
              "024c8fc2fbfee4e3da84f887d31debac.png");
}

// A picture whose name is not UTF-8 is read by its own bytes, from the desktop's cache or from
// the file, and the picture whose name holds the U+FFFD it reads as is another one.
TEST(Thumbnails, ANameThatIsNotTextIsThePictureItNames) {
    QTemporaryDir dir;
    const QString cache = dir.filePath("thumbnails");
    const std::string folder = dir.path().toStdString();
    const std::string bad = folder + "/raw\xe9.png", lookalike = folder + "/raw\xef\xbf\xbd.png";
    std::filesystem::rename(
        writeTestImage(dir.filePath("a.png"), Qt::red, {800, 400}).toStdString(), bad);
    std::filesystem::rename(
        writeTestImage(dir.filePath("b.png"), Qt::green, {800, 400}).toStdString(), lookalike);
    auto made = Thumbnails::make(cache, pathFromBytes(bad), 128);
    ASSERT_TRUE(made) << "decoded from the file itself";
    EXPECT_EQ(made->pixelColor(5, 5), QColor(Qt::red));
    made = Thumbnails::make(cache, pathFromBytes(lookalike), 128);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pixelColor(5, 5), QColor(Qt::green));

    struct stat st {};
    ASSERT_EQ(::stat(bad.c_str(), &st), 0);
    writeTestImage(cache + "/normal/" + Thumbnails::cacheName(pathFromBytes(bad)), Qt::blue,
                   {128, 64}, "png", st.st_mtim.tv_sec);
    made = Thumbnails::make(cache, pathFromBytes(bad), 96);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pixelColor(5, 5), QColor(Qt::blue)) << "the desktop's current thumbnail";
}

TEST(Thumbnails, CurrentCacheEntryFirstElseAScaledDecode) {
    QTemporaryDir dir;
    const QString cache = dir.filePath("thumbnails");
    const QString photo = writeTestImage(dir.filePath("photo.png"), Qt::red, {800, 400});
    const qint64 mtime = QFileInfo(photo).lastModified().toSecsSinceEpoch();
    const QString name = Thumbnails::cacheName(photo);

    // No cache: the file itself, scaled to the size asked for.
    auto made = Thumbnails::make(cache, photo, 128);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->size(), QSize(128, 64));
    EXPECT_EQ(made->pixelColor(5, 5), QColor(Qt::red));

    struct Case {
        const char* name;
        const char* folder;
        qint64 recorded;
        int pixels;
        QColor expected;
    };
    const Case cases[] = {
        {"current entry", "normal", mtime, 96, Qt::blue},
        {"stale entry: the file changed since", "normal", mtime - 10, 96, Qt::red},
        {"a larger folder serves a smaller size", "large", mtime, 96, Qt::blue},
        {"a smaller folder only when no larger one has it", "normal", mtime, 400, Qt::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(cache).removeRecursively();
        writeTestImage(cache + '/' + c.folder + '/' + name, Qt::blue, {128, 64}, "png", c.recorded);
        made = Thumbnails::make(cache, photo, c.pixels);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->pixelColor(5, 5), c.expected);
    }
}

TEST(Thumbnails, UntrustedFilesThatFailGetTheGenericIcon) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QString path;
        bool decodes;
    };
    const QString tiff = writeTestImage(dir.filePath("scan.tif"), Qt::green, {40, 40}, "tiff");
    const QString ppm = writeTestImage(dir.filePath("old.ppm"), Qt::green, {40, 40}, "ppm");
    const QString huge = dir.filePath("huge.png");
    writeThumbBytes(huge, hugePng);
    const QString broken = dir.filePath("broken.jpg");
    writeThumbBytes(broken, QByteArray("\xff\xd8\xff\xe0 not really", 16));
    const QString disguised = dir.filePath("picture.jpg");  // a PNG by its content
    writeTestImage(dir.filePath("real.png"), Qt::green, {40, 40});
    QFile::copy(dir.filePath("real.png"), disguised);
    const Case cases[] = {
        {"a format outside the allow-list (TIFF)", tiff, false},
        {"a format outside the allow-list (PPM)", ppm, false},
        {"a header claiming too many pixels", huge, false},
        {"a broken file", broken, false},
        {"a missing file", dir.filePath("gone.png"), false},
        {"the content decides, not the name", disguised, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Thumbnails::make(dir.filePath("cache"), c.path, 96).has_value(), c.decodes);
        EXPECT_FALSE(Thumbnails::genericIcon(c.path).isNull());
    }
}

TEST(Thumbnails, LoadAsksOncePerPathAndStopsWhenCancelled) {
    QTemporaryDir dir;
    Thumbnails thumbnails(dir.filePath("cache"));
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << writeTestImage(dir.filePath(QStringLiteral("p%1.png").arg(i)), Qt::blue, {64, 64});
    }
    const QString notAPicture = dir.filePath("notes.txt");
    writeThumbBytes(notAPicture, "hello");
    thumbnails.load({paths[0], paths[0], notAPicture, paths[1]}, 32, 2.0);
    ASSERT_TRUE(testing::eventually([&] { return !thumbnails.isLoading(); }));
    EXPECT_EQ(thumbnails.version(), 2);
    EXPECT_TRUE(thumbnails.image(paths[0]));
    EXPECT_FALSE(thumbnails.image(notAPicture));
    EXPECT_EQ(thumbnails.image(paths[1])->size(), QSize(64, 64));

    thumbnails.load(paths, 32, 1.0);
    // The first request already runs: it is given up, unless it ended first; no later one starts.
    thumbnails.cancelLoads();
    ASSERT_TRUE(testing::eventually([&] { return !thumbnails.isLoading(); }));
    EXPECT_LE(thumbnails.version(), 3);
    EXPECT_FALSE(thumbnails.image(paths[3]));
    EXPECT_FALSE(thumbnails.image(paths[4]));
}

// The list cancels the loads of rows that left the view and asks again for the rows still in it:
// a picture whose decode the cancel stopped is decoded again, not taken as already asked for.
TEST(Thumbnails, APathAskedAgainAfterACancelIsLoaded) {
    QTemporaryDir dir;
    Thumbnails thumbnails(dir.filePath("cache"));
    const QString photo = writeTestImage(dir.filePath("photo.png"), Qt::blue, {64, 64});
    // Every pooled thread held, so that the first decode is still waiting when it is cancelled.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore release;
    struct Hold {
        QSemaphore& release;
        int threads;
        ~Hold() {  // whatever the test's outcome, and before what the holders use goes
            release.release(threads);
            QThreadPool::globalInstance()->waitForDone();
        }
    };
    std::atomic<int> held{0};
    {
        Hold hold{release, threads};
        for (int i = 0; i < threads; ++i) {
            pool->start([&] {
                ++held;
                release.acquire();
            });
        }
        ASSERT_TRUE(testing::eventually([&] { return held == threads; }));
        thumbnails.load({photo}, 32, 1.0);
        thumbnails.cancelLoads();
        thumbnails.load({photo}, 32, 1.0);
    }
    ASSERT_TRUE(testing::eventually([&] { return !thumbnails.isLoading(); }));
    EXPECT_TRUE(thumbnails.image(photo));
}

// Marked pictures, sound in themselves, on which the stand-in decoder below crashes or hangs as
// an image library might on a hostile file.
const QColor crashMark(0xff, 0x01, 0x02);
const QColor hangMark(0x02, 0x01, 0xff);
constexpr const char* kPictureWorkerVariable = "TOVRA_PICTURE_TEST_WORKER";

std::string hostileDecoder(std::string_view request, int fd) {
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        if (auto image = SafeImage::decodeDevice(file, 0)) {
            if (image->pixelColor(0, 0) == crashMark) {
                std::abort();
            }
            if (image->pixelColor(0, 0) == hangMark) {
                for (volatile bool spin = true; spin;) {
                }
            }
        }
    }
    ::lseek(fd, 0, SEEK_SET);
    return SafeImage::answerRequest(request, fd);
}

// This test program doubles as that decoder: started with the variable set, it serves pictures
// and never reaches the tests.
[[maybe_unused]] const bool kPictureWorkerServed = [] {
    if (std::getenv(kPictureWorkerVariable) != nullptr) {
        ::_exit(platform::serveConfinedJobs(platform::kConfinedWorkerFd, &hostileDecoder));
    }
    return false;
}();

TEST(SafeImage, APictureThatCrashesOrHangsItsDecoderFailsAloneAndAStopEndsItAtOnce) {
    QTemporaryDir dir;
    const QString good = writeTestImage(dir.filePath("good.png"), Qt::green, {300, 200});
    const QString crash = writeTestImage(dir.filePath("crash.png"), crashMark, {64, 64});
    const QString hang = writeTestImage(dir.filePath("hang.png"), hangMark, {64, 64});
    // Decoder processes start while the variable is set.
    ::setenv(kPictureWorkerVariable, "1", 1);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // Far beyond how long the test waits: only the stop can end the hanging picture in time.
    SafeImage::configureWorkers({std::string(self, n > 0 ? std::size_t(n) : 0)},
                                {1024ull << 20, std::chrono::milliseconds(120'000)});
    struct Restore {
        ~Restore() {
            ::unsetenv(kPictureWorkerVariable);
            SafeImage::configureWorkers({}, {});
        }
    } restore;

    EXPECT_FALSE(SafeImage::decode(crash, 96));
    auto after = SafeImage::decode(good, 96);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), QSize(96, 64));
    EXPECT_EQ(after->pixelColor(5, 5), QColor(Qt::green));

    Thumbnails thumbnails(dir.filePath("cache"));
    thumbnails.load({hang, good}, 32, 1.0);
    QTest::qWait(300);
    ASSERT_TRUE(thumbnails.isLoading());
    thumbnails.cancelLoads();
    EXPECT_TRUE(testing::eventually([&] { return !thumbnails.isLoading(); }));
    EXPECT_FALSE(thumbnails.image(hang));
}

// The preview window over files sound and hostile: each picture is decoded by a decoder process
// or not at all, and whatever shows nothing says why in words.
TEST(QuickLook, ThePreviewShowsPicturesOnlyThroughTheConfinedDecoderAndSaysWhyNot) {
    QTemporaryDir dir;
    const QString good = writeTestImage(dir.filePath("good.png"), Qt::green, {300, 200});
    const QString crash = writeTestImage(dir.filePath("crash.png"), crashMark, {64, 64});
    const QString garbage = dir.filePath("garbage.jpg");
    writeThumbBytes(garbage, QByteArray("\xff\xd8\xff\xe0 not a picture at all"));
    const QString notes = dir.filePath("notes.txt");
    writeThumbBytes(notes, "hello <b>not bold</b>\n");
    const QString huge = dir.filePath("huge.png");
    writeThumbBytes(huge, hugePng);
    const QString loop = dir.filePath("loop.png");
    ASSERT_EQ(::symlink("loop.png", QFile::encodeName(loop).constData()), 0);
    const QString pipe = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString zero = dir.filePath("zero.png");
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(zero).constData()), 0);
    const QString gone = dir.filePath("gone.png");
    // A name that is not UTF-8, beside a picture under the name it reads as.
    const QString badByte = pathFromBytes(dir.path().toStdString() + "/raw\xe9.png");
    writeTestImage(dir.filePath("bad.png"), Qt::green, {300, 200});
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("bad.png")).constData(),
                       pathToBytes(badByte).c_str()),
              0);
    writeThumbBytes(dir.filePath("raw\uFFFD.png"), QByteArray("not a picture"));
    ::setenv(kPictureWorkerVariable, "1", 1);
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    SafeImage::configureWorkers({std::string(self, n > 0 ? std::size_t(n) : 0)}, {});
    struct Restore {
        ~Restore() {
            ::unsetenv(kPictureWorkerVariable);
            SafeImage::configureWorkers({}, {});
        }
    } restore;

    auto panel = ui::makePreviewWindow(confinedPictures());
    ui::QuickLookBridge bridge(*panel);
    const auto shownFor = [&](const QString& path) {
        const std::vector<QUrl> urls = {fileUrl(path)};
        if (!bridge.isVisible()) {
            bridge.toggle(urls, 0);
        } else {
            bridge.update(urls, 0);
        }
        EXPECT_TRUE(testing::eventually(
            [&] { return ui::previewWindowShows(*panel) != ui::PreviewShows::loading; }));
        return ui::previewWindowShows(*panel);
    };
    using ui::PreviewShows;
    const QString cannot = QStringLiteral("This picture can’t be previewed. ");
    struct Case {
        QString path;
        PreviewShows shows;
        QString says;
    };
    const Case cases[] = {
        {good, PreviewShows::picture, {}},
        {badByte, PreviewShows::picture, {}},
        // A decoder that crashes, and bytes that are no picture, leave the app standing.
        {crash, PreviewShows::cannotPreview, cannot + L::text("preview.decoderFailed")},
        {garbage, PreviewShows::cannotPreview, cannot + L::text("preview.damaged")},
        {huge, PreviewShows::cannotPreview,
         cannot + L::format("preview.tooLarge", "60,000", "60,000")},
        {notes, PreviewShows::text, {}},
        {loop, PreviewShows::cannotPreview,
         "This link leads round in a circle and never reaches a file."},
        {gone, PreviewShows::cannotPreview, "This file is no longer there."},
        {pipe, PreviewShows::cannotPreview,
         "This is a pipe that programs pass data through, not a file: it holds nothing to "
         "preview."},
        {zero, PreviewShows::cannotPreview,
         "This is a device, not a file: it holds nothing to preview."},
        {good, PreviewShows::picture, {}},
        {badByte, PreviewShows::picture, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QFileInfo(c.path).fileName().toStdString());
        EXPECT_EQ(shownFor(c.path), c.shows);
        EXPECT_EQ(ui::previewWindowSays(*panel), c.says);
    }
    EXPECT_TRUE(L::format("preview.tooLarge", "60,000", "60,000").contains("60,000 × 60,000"));
    shownFor(notes);
    auto* window = dynamic_cast<QWidget*>(panel.get());
    ASSERT_NE(window, nullptr);
    auto* text = window->findChild<QPlainTextEdit*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->toPlainText(), "hello <b>not bold</b>\n");  // plain text, never markup

    // Without a decoder process there is no picture: nothing in the app decodes one instead.
    SafeImage::configureWorkers({dir.filePath("no-such-decoder").toStdString()}, {});
    EXPECT_EQ(shownFor(notes), PreviewShows::text);
    EXPECT_EQ(shownFor(good), PreviewShows::cannotPreview);
    EXPECT_EQ(ui::previewWindowSays(*panel), cannot + L::text("preview.decoderFailed"));
}

// The screens' toggle: a file opens the preview, the same file closes it, another replaces it,
// also over a preview another list opened; Space on the preview closes it.
TEST(QuickLook, TheScreensPreviewAFileAtATimeThroughTheSharedBridge) {
    QTemporaryDir dir;
    const QString picture = writeTestImage(dir.filePath("a.png"), Qt::red, {50, 50});
    const QString notes = dir.filePath("notes.txt");
    writeThumbBytes(notes, "notes");
    auto panel = ui::makePreviewWindow({});
    QuickLook look(*panel);
    look.toggle(picture);
    ASSERT_TRUE(look.isShowing());
    EXPECT_EQ(look.shownPath(), picture);
    look.toggle(notes);  // another file replaces it
    ASSERT_TRUE(look.isShowing());
    EXPECT_EQ(look.shownPath(), notes);
    look.toggle(notes);  // the same file closes it
    EXPECT_FALSE(look.isShowing());
    EXPECT_FALSE(panel->isVisible());
    look.toggle(notes);
    EXPECT_TRUE(look.isShowing());

    ui::QuickLookBridge other(*panel);
    other.toggle({}, 0);  // closes what shows
    other.toggle({QUrl::fromLocalFile(picture)}, 0);
    EXPECT_FALSE(look.isShowing());
    look.toggle(notes);  // the other list's preview gives way
    EXPECT_TRUE(look.isShowing());
    EXPECT_NE(panel->dataSource(), &other);
    EXPECT_EQ(look.shownPath(), notes);

    auto* window = dynamic_cast<QWidget*>(panel.get());
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(look.isShowing());
}

}  // namespace
}  // namespace tovra::kit
