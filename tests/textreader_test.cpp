// Text read from photos.

#include "assist/TextReader.h"
#include "assist/PhotoAnalyzer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Fonts need the application object.
void ensureApp() {
    static int argc = 1;
    static char name[] = "textreader_test";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance())
        new QGuiApplication(argc, argv);
}

// A photo with a sign on it: a white board with dark words of the given
// share of the photo's height.
QImage withSign(const QImage& photo, const QString& words, double height, QPointF at) {
    ensureApp();
    QImage out = photo.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(int(height * out.height()));
    painter.setFont(font);
    const QRectF text = painter.boundingRect(QRectF(), Qt::AlignLeft, words);
    const QRectF board(at.x() * out.width(), at.y() * out.height(), text.width() + 40, text.height() + 20);
    painter.fillRect(board, QColor(245, 242, 235));
    painter.setPen(QColor(30, 30, 40));
    painter.drawText(board, Qt::AlignCenter, words);
    painter.end();
    return out;
}

QString allText(const std::optional<PhotoAnalysis>& a) {
    return a ? a->text.join(QLatin1Char('\n')) : QString();
}

}  // namespace

TEST(TextReader, readsPrintedWordsOnAPhoto) {
    PhotoAnalyzer analyzer;
    if (!TextReader().available())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    QTemporaryDir dir;
    const std::optional<QImage> photo =
        PhotoAnalyzer::decode(TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg"), 1024);
    ASSERT_TRUE(photo);
    QImage signed_ = withSign(*photo, QStringLiteral("FRESH TOMATOES"), 0.045, {0.05, 0.1});
    signed_ = withSign(signed_, QStringLiteral("tiny print nobody reads"), 0.018, {0.1, 0.8});
    const QString path = dir.filePath("market.jpg");
    ASSERT_TRUE(signed_.save(path, "JPEG", 90));
    signed_.save(TestSupport::outputFolder() + QStringLiteral("/text-sign.png"));

    const std::optional<PhotoAnalysis> a = analyzer.run(path, {false, true, false});
    ASSERT_TRUE(a);
    std::printf("read: %s\n", qPrintable(a->text.join(" | ")));
    EXPECT_TRUE(a->text.contains(QStringLiteral("FRESH TOMATOES"))) << allText(a).toStdString();
    // Words under 3 % of the photo's height are left out.
    EXPECT_FALSE(allText(a).contains(QStringLiteral("nobody"), Qt::CaseInsensitive)) << allText(a).toStdString();
}

TEST(TextReader, sampleCameraPhotos) {
    if (!TextReader().available())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    PhotoAnalyzer analyzer;
    // The camera box in this one is printed with the maker's name.
    const auto box = analyzer.run(TestSupport::fixture("jpeg/camera/Olympus PEN E-P3.jpg"), {false, true, false});
    ASSERT_TRUE(box);
    std::printf("box: %s\n", qPrintable(box->text.join(" | ")));
    EXPECT_TRUE(allText(box).contains(QStringLiteral("OLYMPUS"))) << allText(box).toStdString();
    // A portrait and a heap of tomatoes show no text.
    for (const char* file : {"jpeg/camera/Canon EOS 7D.jpg", "jpeg/camera/Canon EOS 5D.jpg"}) {
        const auto a = analyzer.run(TestSupport::fixture(file), {false, true, false});
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->text.isEmpty()) << file << ": " << allText(a).toStdString();
    }
    // Without the request nothing is read.
    const auto skipped = analyzer.run(TestSupport::fixture("jpeg/camera/Olympus PEN E-P3.jpg"), {true, false, false});
    ASSERT_TRUE(skipped);
    EXPECT_TRUE(skipped->text.isEmpty());
}

// Light words with dark outlines over foliage and water: read alone, their
// areas lose the levels of the photo around them, so the reader goes back to
// the whole photo for them.
TEST(TextReader, lightWordsOnABusyGround) {
    if (!TextReader().available())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    PhotoAnalyzer analyzer;
    const auto a = analyzer.run(TestSupport::fixture("jpeg/orientation/landscape_8.jpg"), {false, true, false});
    ASSERT_TRUE(a);
    std::printf("read: %s\n", qPrintable(a->text.join(" | ")));
    for (const char* word : {"left", "right", "bottom"})
        EXPECT_TRUE(allText(a).contains(QLatin1String(word))) << word << ": " << allText(a).toStdString();
}

namespace {

const char childVar[] = "KELVO_TEXTREADER_CHILD";

}  // namespace

// Not a test by itself: the body of the child process below. The shared
// analyser is never destroyed, like the application's.
TEST(TextReaderChild, ReadsWithTheSharedAnalyserAndEnds) {
    if (qEnvironmentVariableIsEmpty(childVar))
        GTEST_SKIP() << "runs only as a child of the exit test";
    const std::optional<PhotoAnalysis> a =
        PhotoAnalyzer::shared().run(TestSupport::fixture("jpeg/camera/Canon EOS 5D.jpg"), {false, true, false});
    ASSERT_TRUE(a);
}

// Tesseract warns of every engine still open when the process ends ("LEAK!"
// on standard error); the engines of the analyser that lives as long as the
// process are ended on the way out.
TEST(TextReader, engineEndsWhenTheProcessEnds) {
    if (!TextReader().available())
        GTEST_SKIP() << "Tesseract's English data is not installed";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childVar), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
                {QStringLiteral("--gtest_filter=TextReaderChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("LEAK!"))) << err.toStdString();
}
