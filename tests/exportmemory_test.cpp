// An export run lets photos go at once only while their estimated memory
// fits its budget, so the estimate must cover what one export really holds at
// its peak, for every format. Each export is measured in a process of its own,
// whose peak resident size then shows that export alone.

#include "checks/ExportEdgeTest.h"
#include "export/ExportRun.h"
#include "export/PhotoExporter.h"
#include "model/PhotoScanner.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

constexpr char sourceVariable[] = "KELVO_MEMORY_SOURCE";
constexpr char formatVariable[] = "KELVO_MEMORY_FORMAT";

qint64 peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

ExportOptions fullSize(ExportFormat format) {
    ExportOptions o;
    o.format = format;
    o.resize = ExportResize::original;
    return o;
}

}  // namespace

// Runs only inside the child the next test starts.
TEST(ExportMemory, OneExportInAProcessOfItsOwn) {
    const QString source = qEnvironmentVariable(sourceVariable);
    if (source.isEmpty())
        GTEST_SKIP() << "started by ExportMemory.EstimateCoversTheExportsPeak";
    const auto format = exportFormatFromString(qEnvironmentVariable(formatVariable));
    ASSERT_TRUE(format);
    const auto photos = PhotoScanner::scan(QFileInfo(source).path()).photos;
    ASSERT_EQ(photos.size(), 1);
    QTemporaryDir out;
    const qint64 before = peakResidentBytes();
    const ExportResult r = PhotoExporter::exportPhoto(photos[0], out.path(), std::nullopt, fullSize(*format),
                                                      std::nullopt, std::nullopt, {});
    ASSERT_TRUE(r.ok());
    const qint64 cost = ExportRun::memoryCost(ExportJob{photos[0], "x", std::nullopt, std::nullopt}, fullSize(*format));
    std::printf("growth %lld cost %lld\n", static_cast<long long>(peakResidentBytes() - before),
                static_cast<long long>(cost));
}

TEST(ExportMemory, EstimateCoversTheExportsPeak) {
    QTemporaryDir scratch;
    const QString source = scratch.filePath("shoot/IMG_0001.jpg");
    QDir().mkpath(scratch.filePath("shoot"));
    // 12 MP: large enough that the picture and the encoder stand far above
    // what the process holds anyway.
    ExportEdgeTest::write(ExportEdgeTest::quadrants(4000, 3000), source, ExportEdgeTest::ImageType::jpeg, 1);
    ASSERT_TRUE(QFile::exists(source));

    for (const ExportFormat format : allExportFormats) {
        if (!ExportFormats::isAvailable(format))
            continue;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(sourceVariable, source);
        env.insert(formatVariable, toString(format));
        child.setProcessEnvironment(env);
        child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                    {"--gtest_filter=ExportMemory.OneExportInAProcessOfItsOwn"});
        ASSERT_TRUE(child.waitForFinished(300000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        ASSERT_EQ(child.exitCode(), 0) << qPrintable(out);
        const qsizetype at = out.indexOf("growth ");
        ASSERT_GE(at, 0) << qPrintable(out);
        const QStringList words = out.mid(at).section('\n', 0, 0).split(' ');
        ASSERT_EQ(words.size(), 4);
        const qint64 growth = words[1].toLongLong(), cost = words[3].toLongLong();
        EXPECT_GE(cost, growth) << qPrintable(ExportFormats::title(format)) << ": " << growth / 1000000
                                << " MB at the peak, estimated " << cost / 1000000 << " MB";
    }
}
