// Exporting a shoot's camera JPEGs to 2048 px JPEGs at quality 85 on eight
// workers, beside `vips thumbnail` of the same files at the same size and
// quality run eight at a time, in one run; with the export's peak memory.
//
// usage: export_run_bench [FOLDER=/work/benchdata/shoot] [COUNT=200] [WORKERS=8]
// (FOLDER's *.JPG files; scripts/make-bench-material.sh makes such a shoot)

#include "export/ExportRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Seconds from a monotonic clock, so the per-photo figures multiply by 1000.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Resident memory now and at its highest, in bytes (/proc/self/status).
std::pair<qint64, qint64> residentBytes() {
    // A line reads like "VmRSS:  123456 kB". Cutting six characters drops the label, and stoll
    // skips the spaces and stops at the unit, so this one gives 123456 * 1024 = 126418944 bytes. A
    // line that isn't found leaves its value at 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    qint64 rss = 0, hwm = 0;
    while (std::getline(status, line)) {
        // rfind with position 0 looks only at the start of the line, which makes it a prefix test.
        if (line.rfind("VmRSS:", 0) == 0)
            rss = std::stoll(line.substr(6)) * 1024;
        else if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::stoll(line.substr(6)) * 1024;
    }
    return {rss, hwm};
}

Photo photoFor(const QString& file, qint64 id) {
    Photo p;
    p.id = id;
    p.files = {file};
    p.displayURL = file;
    p.name = QFileInfo(file).fileName();
    p.kinds = QStringLiteral("JPG");
    return p;
}

// Reads every file once so that neither side pays for the disk.
void warm(const QStringList& files) {
    // Reads in blocks of 4 MiB and drops them, so the files fill the system's cache and not this
    // process's memory. An empty read ends the loop at the end of the file or on an error.
    for (const QString& f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            while (!file.read(1 << 22).isEmpty()) {
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.value(1, QStringLiteral("/work/benchdata/shoot"));
    // Text that isn't a number becomes 0, and a count of 0 ends the run below for lack of files.
    const int count = args.value(2, QStringLiteral("200")).toInt();
    const int workers = args.value(3, QStringLiteral("8")).toInt();

    QStringList files;
    // Sorted by name, so the same folder and count pick the same files each time. Qt's name
    // filters ignore case unless told otherwise, so *.jpg files match too.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.JPG")}, QDir::Files, QDir::Name))
        if (files.size() < count)
            files << QDir(folder).filePath(name);
    if (files.isEmpty()) {
        std::printf("no *.JPG files in %s\n", qPrintable(folder));
        return 1;
    }
    // Must come before both timed parts, or the one that runs first would pay for the disk reads.
    warm(files);

    QList<ExportJob> jobs;
    // The size before the append serves as the id, giving 0, 1, 2 and so on. The base name drops
    // only the last suffix: IMG_0001.JPG becomes IMG_0001.
    for (const QString& f : files)
        jobs.append(ExportJob{photoFor(f, jobs.size()), QFileInfo(f).completeBaseName(), std::nullopt, std::nullopt});
    ExportOptions options;
    options.format = ExportFormat::jpeg;
    // Quality and long edge have to agree with Q=85 and 2048 in the vips command below, or the two
    // times stop being comparable.
    options.quality = 0.85;
    options.resize = ExportResize::longEdge;
    options.longEdge = 2048;

    QTemporaryDir out;
    // The reference: vips thumbnail, eight processes at a time.
    const QString vipsOut = out.filePath(QStringLiteral("vips"));
    QDir().mkpath(vipsOut);
    QProcess vips;
    vips.setWorkingDirectory(vipsOut);
    vips.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double v0 = now();
    // xargs reads paths separated by NUL and starts one inner shell per file, as many at a time as
    // there are workers. In that shell "_" fills $0, the path is $1 and the output folder $2.
    // Passing the path as an argument keeps spaces and quotes in names out of the script text.
    // IMG_0001.JPG is written as IMG_0001.JPG.jpg.
    vips.start(
        QStringLiteral("sh"),
        {QStringLiteral("-c"),
         QStringLiteral("xargs -0 -P%1 -I{} sh -c 'vips thumbnail \"$1\" \"$2/$(basename \"$1\").jpg[Q=85]\" 2048' "
                        "_ {} %2")
             .arg(workers)
             .arg(vipsOut)});
    vips.waitForStarted();
    vips.write(files.join(QChar(0)).toLocal8Bit());
    // xargs ends only once its input does. Without closing the channel, the wait below, which has
    // no time limit, would not return.
    vips.closeWriteChannel();
    vips.waitForFinished(-1);
    const double vipsSeconds = now() - v0;
    const int vipsFiles = int(QDir(vipsOut).entryList(QDir::Files).size());
    // A clean exit isn't enough: there must be one output per input, or the reference is reported
    // as not run.
    const bool vipsRan = vips.exitStatus() == QProcess::NormalExit && vips.exitCode() == 0 && vipsFiles == files.size();

    // Taken after the file list and jobs exist, so they count as starting memory. The vips
    // processes are separate and don't show up in these figures.
    const auto [startRss, startPeak] = residentBytes();
    const double k0 = now();
    const ExportSummary summary = ExportRun::runExports(jobs, options, out.filePath(QStringLiteral("kelvo")),
                                                        QStringLiteral("Export"), false, {}, nullptr, {}, workers);
    const double kelvoSeconds = now() - k0;
    // The peak is the process's high-water mark, so it still shows the export's maximum after
    // memory has been given back.
    const auto [endRss, peak] = residentBytes();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    std::printf("export_run_bench: %d JPEGs of %s -> 2048 px JPEG q85, %d at a time\n", int(files.size()),
                qPrintable(folder), workers);
    // Wall time over the number of files, not the time one photo takes: 200 files in 20 s are 100
    // ms a photo, however many run side by side.
    std::printf("  kelvo export:    %7.2f s  (%.1f ms a photo, %d written, %d failed)\n", kelvoSeconds,
                kelvoSeconds * 1000 / files.size(), summary.exported, int(summary.failed.size()));
    if (vipsRan)
        std::printf("  vips thumbnail:  %7.2f s  (%.1f ms a photo)  reference, same run\n", vipsSeconds,
                    vipsSeconds * 1000 / files.size());
    else
        std::printf("  vips thumbnail:  did not run (%d of %d files; is libvips-tools installed?)\n", vipsFiles,
                    int(files.size()));
    // Below 1 the export was faster than vips.
    if (vipsRan)
        std::printf("  kelvo / vips:    %.2f\n", kelvoSeconds / vipsSeconds);
    // Megabytes here are 10^6 bytes. ru_maxrss comes in units of 1024 bytes on Linux, hence the
    // factor. Starting at 80 MB and peaking at 900 MB prints 820 MB above start.
    std::printf(
        "  memory: %.0f MB at start, peak %.0f MB (maxrss %.0f MB), %.0f MB at end; peak above start %.0f MB "
        "(bound 2500 MB)\n",
        startRss / 1e6, peak / 1e6, usage.ru_maxrss * 1024 / 1e6, endRss / 1e6, (peak - startRss) / 1e6);
    // Only failed exports make the status 1; a missing reference or the memory figures don't
    // change it.
    return summary.failed.isEmpty() ? 0 : 1;
}
