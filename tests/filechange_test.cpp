// Photo files that shrink while Kelvo reads them (a card pulled, another
// program rewriting the file) give a read error for that file and nothing
// worse: every reader reads with pread into memory of its own.

#include "imaging/EmbeddedJPEG.h"
#include "imaging/ImageDecoding.h"
#include "imaging/ImagePipeline.h"
#include "model/ImageProperties.h"
#include "model/Meta.h"
#include "platform/FileReader.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace {

// A 6000 x 4000 camera-like JPEG: detailed pixels and a real camera's EXIF.
QString makeLargeJpeg(const QString& dir) {
    QImage image(6000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7) ^ (y * 3), (x + y) & 0xff, (x * y) >> 5);
    }
    const QString path = dir + "/large.jpg";
    if (!image.save(path, "JPEG", 90))
        return {};
    const QString camera = TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg");
    QProcess::execute("exiftool", {"-q", "-overwrite_original", "-TagsFromFile", camera, "-exif:all", path});
    return path;
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool cutTo(const QString& path, qint64 size) {
    return ::truncate(QFile::encodeName(path).constData(), size) == 0;
}

// Writes the content back into the same file (same inode), as a program
// rewriting it in place would.
void restore(const QString& path, const QByteArray& content) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    qint64 done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + done, size_t(content.size() - done), off_t(done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
}

struct Sample {
    QString path;
    QByteArray content;
};

}  // namespace

TEST(FileChange, FileBytesReadOnlyWhatIsAskedAndFailWhenTheFileShrank) {
    QTemporaryDir dir;
    QByteArray content(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < content.size(); ++i)
        content[i] = char(i * 31 + (i >> 8));
    const QString path = TestSupport::writeFile(dir.path(), "file.bin", content);

    const auto file = FileBytes::open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), content.size());
    const Bytes bytes = file->bytes();
    EXPECT_EQ(bytes[5], std::uint8_t(content[5]));
    EXPECT_EQ(file->bytesLoaded(), FileBytes::blockSize);  // one block for one byte
    EXPECT_TRUE(bytes.load(0, 1000));

    // Cut after it was opened: the part already read stays, the rest fails.
    ASSERT_TRUE(cutTo(path, content.size() / 2));
    EXPECT_FALSE(bytes.load(0, bytes.size()));
    EXPECT_TRUE(file->failed());
    EXPECT_EQ(bytes[content.size() - 1], 0);
    EXPECT_EQ(bytes[7], std::uint8_t(content[7]));
    EXPECT_FALSE(bytes.load(bytes.size() - 1, 2));  // past the end of the view

    // A FIFO, a folder and a missing file are not opened.
    EXPECT_FALSE(FileBytes::open(dir.path()));
    EXPECT_FALSE(FileBytes::open(dir.path() + "/missing"));
    const QString fifo = dir.path() + "/fifo.jpg";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(FileBytes::open(fifo));
    FileReaderDevice device(fifo);
    EXPECT_FALSE(device.open(QIODevice::ReadOnly));
}

// Opened (its size taken and its first bytes read), then cut to half before
// the picture is decoded: the decode fails instead of reading past the end.
TEST(FileChange, AFileCutToHalfAfterItWasOpenedGivesNoPicture) {
    QTemporaryDir dir;
    const QString large = makeLargeJpeg(dir.path());
    ASSERT_FALSE(large.isEmpty());
    const QStringList fixtures = {"raw/dng/colorchart.dng", "raw/canon-cr3/canon-r6.cr3", "heic/IMG_2927.HEIC"};
    // Qt's TIFF reader, which maps any QFile it is given.
    const QString tiff = dir.path() + "/scan.tif";
    ASSERT_TRUE(QImage(large).scaled(3000, 2000).save(tiff, "TIFF"));
    QStringList files{large, tiff};
    for (const QString& relative : fixtures) {
        const QString source = TestSupport::fixture(relative);
        if (!QFile::exists(source))
            continue;
        const QString copy = dir.path() + "/" + relative.section('/', -1);
        ASSERT_TRUE(QFile::copy(source, copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        files << copy;
    }
    ASSERT_GE(files.size(), 3) << "sample files missing under " << qPrintable(TestSupport::fixtures());
    int cases = 0;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        const QByteArray content = contentOf(path);
        const bool decodes = ImageSource::open(path)->decodeImage(800).has_value();
        if (decodes) {
            const auto source = ImageSource::open(path);
            ASSERT_TRUE(source);
            ASSERT_TRUE(cutTo(path, content.size() / 2));
            EXPECT_FALSE(source->decodeImage(800));
            // Qt's readers read the file themselves and fail on their own.
            if (source->kind() != ImageSource::Kind::qtImage) {
                EXPECT_TRUE(source->readFailed());
            }
            // Opened again, the cut file is simply damaged.
            (void)Decode::display(path, 2764);
            (void)ImageProperties::read(path);
            restore(path, content);
            ++cases;
        }
        // The largest JPEG inside a RAW file, found and then cut in its middle.
        const auto source = ImageSource::open(path);
        ASSERT_TRUE(source);
        const auto candidate = EmbeddedJPEG::largest(source->bytes());
        if (candidate && candidate->range.length() > 3 * FileBytes::blockSize) {
            ASSERT_TRUE(EmbeddedJPEG::decode(*candidate, *ImageSource::open(path), 800));
            ASSERT_TRUE(cutTo(path, candidate->range.start + candidate->range.length() * 3 / 4));
            EXPECT_FALSE(EmbeddedJPEG::decode(*candidate, *source, 800));
            EXPECT_TRUE(source->readFailed());
            restore(path, content);
            ++cases;
        }
    }
    EXPECT_GE(cases, 5);
    // The cut JPEG gives no display picture at all (its stored thumbnail was removed).
    const auto source = ImageSource::open(large);
    ASSERT_TRUE(source);
    ASSERT_TRUE(cutTo(large, QFile(large).size() / 2));
    EXPECT_FALSE(source->decodeImage(2764));
}

// One thread cuts and restores copies of real files in a loop while others
// read their metadata, previews and pictures: every reader survives, and each
// answer is either a whole picture or none.
TEST(FileChange, ReadersSurviveFilesThatShrinkWhileTheyAreRead) {
    QTemporaryDir dir;
    std::vector<Sample> samples;
    const QString large = makeLargeJpeg(dir.path());
    ASSERT_FALSE(large.isEmpty());
    samples.push_back({large, contentOf(large)});
    for (const char* relative : {"raw/canon-cr3/canon-r6.cr3", "raw/dng/colorchart.dng",
                                 "raw/sony-arw/fixture-sony-zv-e10.arw", "heic/IMG_2927.HEIC"}) {
        const QString source = TestSupport::fixture(relative);
        if (!QFile::exists(source))
            continue;
        const QString copy = dir.path() + "/" + QString(relative).section('/', -1);
        ASSERT_TRUE(QFile::copy(source, copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        samples.push_back({copy, contentOf(copy)});
    }
    ASSERT_GE(samples.size(), 3u) << "sample files missing under " << qPrintable(TestSupport::fixtures());

    std::atomic<bool> done{false};
    std::atomic<int> cuts{0};
    std::thread cutter([&] {
        std::mt19937 random(14);
        while (!done.load()) {
            const Sample& s = samples[random() % samples.size()];
            cutTo(s.path, qint64(random() % quint64(s.content.size())));
            std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
            restore(s.path, s.content);
            ++cuts;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    });

    constexpr int readers = 4, rounds = 8;
    std::atomic<int> pictures{0}, failures{0}, wrong{0};
    auto check = [&](const std::optional<QImage>& image, int maxPixel) {
        if (!image) {
            ++failures;
            return;
        }
        const int edge = ImageDecoding::longEdge(*image);
        if (image->isNull() || edge <= 0 || (maxPixel > 0 && edge > maxPixel))
            ++wrong;
        else
            ++pictures;
    };
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            ImageProperties::beginBatch();
            for (int i = 0; i < rounds; ++i) {
                const QString& path = samples[size_t(r + i) % samples.size()].path;
                (void)PhotoMeta::read(path);
                (void)ImageProperties::read(path);
                if (const auto source = ImageSource::open(path)) {
                    (void)source->properties();
                    check(source->storedPreview(400), 400);
                    if (const auto c = EmbeddedJPEG::largest(source->bytes()))
                        check(EmbeddedJPEG::decode(*c, *source, 1000), 1000);
                }
                check(Decode::thumb(path, 400), 400);
                const auto display = Decode::display(path, 2764);
                check(display ? std::optional(display->image) : std::nullopt, 2764);
                check(Decode::full(path, 1200), 1200);
                if (i % 4 == r % 4) {
                    const auto full = Decode::fullResolution(path);
                    check(full ? std::optional(full->image) : std::nullopt, 0);
                }
            }
            ImageProperties::endBatch();
        });
    for (std::thread& t : threads)
        t.join();
    done = true;
    cutter.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(cuts.load(), 0);
    EXPECT_GT(pictures.load(), 0) << "some reads fall between the cuts";
    std::printf("%d cuts; %d pictures, %d reads refused\n", cuts.load(), pictures.load(), failures.load());

    // Restored, every file reads as before.
    for (const Sample& s : samples)
        EXPECT_TRUE(Decode::thumb(s.path, 400)) << qPrintable(s.path);
}
