// RAW files whose image data is missing or cut short give no picture, on
// every path that develops a RAW (display, RAW statistics, export), whatever
// the memory held before: each decode runs in a fresh process whose heap is
// filled with a different pattern, so a picture made of leftover memory
// would come out different, or at all.

#include "export/PhotoExporter.h"
#include "imaging/ImageDecoding.h"
#include "imaging/RawData.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QString digest(const void* data, qsizetype size) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(static_cast<const char*>(data), size), QCryptographicHash::Md5)
            .toHex()
            .left(12));
}

// What the three developing paths give for a file, one line each.
QString decodeAll(const QString& path) {
    QString out;
    const auto shown = Decode::full(path, 256);
    out += shown ? QStringLiteral("display %1x%2 %3\n")
                       .arg(shown->width())
                       .arg(shown->height())
                       .arg(digest(shown->constBits(), shown->sizeInBytes()))
                 : QStringLiteral("display none\n");
    const auto developed = RawData::develop(path);
    out += developed ? QStringLiteral("stats %1x%2 %3\n")
                           .arg(developed->width)
                           .arg(developed->height)
                           .arg(digest(developed->rgb.data(), qsizetype(developed->rgb.size() * sizeof(float))))
                     : QStringLiteral("stats none\n");
    const auto exported = PhotoExporter::developRAW(path, std::nullopt);
    out += exported ? QStringLiteral("export %1x%2 %3\n")
                          .arg(exported->width())
                          .arg(exported->height())
                          .arg(digest(exported->constBits(), exported->sizeInBytes()))
                    : QStringLiteral("export none\n");
    return out;
}

// The same file decoded in a child process with the heap in another state:
// glibc fills freed and new memory with `perturb`, and the child fills and
// frees blocks of its own before it decodes.
QString decodeInChild(const QString& path, int perturb) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVO_RAW_CHILD", path);
    env.insert("KELVO_RAW_FILL", QString::number(perturb));
    if (perturb)
        env.insert("GLIBC_TUNABLES", QStringLiteral("glibc.malloc.perturb=%1").arg(perturb));
    else
        env.remove("GLIBC_TUNABLES");
    child.setProcessEnvironment(env);
    child.start(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=RawWithoutData.ChildDecodes"});
    if (!child.waitForFinished(240000))
        return QStringLiteral("child did not finish");
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype from = out.indexOf("<<<"), to = out.indexOf(">>>");
    if (child.exitCode() != 0 || from < 0 || to < from)
        return QStringLiteral("child failed: ") + out;
    return out.mid(from + 3, to - from - 3);
}

QString cutCopy(const QTemporaryDir& dir, const QString& fixture, double keep) {
    QFile in(TestSupport::fixture(fixture));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = in.readAll();
    const QString name = dir.filePath("cut-" + fixture.section('/', -1));
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(all.left(qsizetype(all.size() * keep)));
    return name;
}

const int heapStates[] = {0, 0x55, 0xAA, 0x0F, 0xF3};

}  // namespace

TEST(RawWithoutData, ChildDecodes) {
    const QByteArray path = qgetenv("KELVO_RAW_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "run by the tests below, in a child process";
    // Memory with a pattern in it, given back before the decode asks for its own.
    const int fill = qEnvironmentVariableIntValue("KELVO_RAW_FILL");
    std::vector<void*> blocks;
    for (size_t size : {size_t(1) << 20, size_t(8) << 20, size_t(32) << 20, size_t(96) << 20}) {
        void* block = std::malloc(size);
        if (block)
            std::memset(block, fill ^ 0x3C, size);
        blocks.push_back(block);
    }
    for (void* block : blocks)
        std::free(block);
    std::printf("<<<%s>>>\n", decodeAll(QString::fromUtf8(path)).toUtf8().constData());
}

TEST(RawWithoutData, GiveNoPictureWhateverTheHeapHeld) {
    QTemporaryDir dir;
    // Each file's data is missing or cut short (see tests/data/MANIFEST.md):
    // metadata-only samples, a phone DNG shrunk to 64 KB, and two files that
    // LibRaw develops whole, cut in the middle of their image data.
    const QString files[] = {
        TestSupport::fixture("raw/dng/DNG.dng"),
        TestSupport::fixture("raw/dng/IMG_1361.dng"),
        TestSupport::fixture("raw/nikon-nef/Nikon.nef"),
        TestSupport::fixture("raw/canon-cr3/CanonRaw.cr3"),
        TestSupport::fixture("raw/panasonic-rw2/Panasonic.rw2"),
        cutCopy(dir, "raw/dng/colorchart.dng", 0.6),
        cutCopy(dir, "raw/kodak-kdc/RAW_KODAK_DC50_é.KDC", 0.5),
    };
    for (const QString& file : files) {
        ASSERT_TRUE(QFile::exists(file)) << qPrintable(file);
        for (const int state : heapStates)
            EXPECT_EQ(decodeInChild(file, state), "display none\nstats none\nexport none\n")
                << qPrintable(file) << " heap state " << state;
    }
}

TEST(RawWithoutData, WholeRawsStillDevelopTheSameEveryTime) {
    for (const char* fixture : {"raw/dng/colorchart.dng", "raw/kodak-kdc/RAW_KODAK_DC50_é.KDC"}) {
        const QString file = TestSupport::fixture(fixture);
        const QString first = decodeInChild(file, heapStates[0]);
        EXPECT_FALSE(first.contains("none")) << fixture << "\n" << qPrintable(first);
        EXPECT_TRUE(first.startsWith("display ")) << fixture << "\n" << qPrintable(first);
        for (const int state : {0x55, 0xAA})
            EXPECT_EQ(decodeInChild(file, state), first) << fixture << " heap state " << state;
    }
}
