// Lays out the photo folder the --exportmatrix check runs on in CI: one
// sample of each kind, copied from the repository's sample files, plus the
// two kinds those lack, made here from them: a RAW file with the JPEG a
// camera would have written beside it (developed from that very RAW), and a
// PNG. Usage: exportmatrix_samples <sample files folder> <folder to make>

#include "export/PhotoExporter.h"
#include "model/ImageProperties.h"
#include "model/PhotoScanner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool copy(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
        return false;
    }
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return true;
}

// The only photo of a folder holding one file, exported into `to`.
bool exportOnly(const QString& folder, const QString& to, const ExportOptions& options) {
    const auto photos = PhotoScanner::scan(folder).photos;
    if (photos.size() != 1)
        return false;
    const ExportResult r =
        PhotoExporter::exportPhoto(photos.first(), to, std::nullopt, options, std::nullopt, std::nullopt, {});
    if (!r.ok())
        std::fprintf(stderr, "%s\n", qPrintable(r.error().text));
    return r.ok() && r.value().kind == ExportOutcome::Kind::written;
}

}  // namespace

int main(int argc, char** argv) {
    ImageProperties::initializeLibraries();
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: exportmatrix_samples <sample files folder> <folder to make>\n");
        return 2;
    }
    const QString data = QFile::decodeName(argv[1]);
    const QString out = QFile::decodeName(argv[2]);
    // Only ever a folder of the build tree, made again on every run.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const QString work = out + QStringLiteral(".work");
    QDir(work).removeRecursively();

    bool ok = copy(data + QStringLiteral("/jpeg/camera/Nikon D70.jpg"), out + QStringLiteral("/Nikon D70.jpg")) &&
              copy(data + QStringLiteral("/heic/Stonehenge.heic"), out + QStringLiteral("/Stonehenge.heic")) &&
              copy(data + QStringLiteral("/raw/kodak-kdc/RAW_KODAK_DC50_é.KDC"),
                   out + QStringLiteral("/RAW_KODAK_DC50_é.KDC")) &&
              // Sorted after the landscape JPEG, so that it is the portrait sample.
              copy(data + QStringLiteral("/jpeg/camera/Canon EOS 7D.jpg"), out + QStringLiteral("/portrait.jpg"));

    // The RAW and its camera JPEG: the JPEG is the RAW developed at full size.
    QDir().mkpath(work + QStringLiteral("/raw"));
    ok = ok && copy(data + QStringLiteral("/raw/dng/colorchart.dng"), work + QStringLiteral("/raw/colorchart.dng"));
    ExportOptions camera;
    camera.quality = 0.92;
    camera.developRAW = true;
    ok = ok && exportOnly(work + QStringLiteral("/raw"), out, camera) &&
         copy(work + QStringLiteral("/raw/colorchart.dng"), out + QStringLiteral("/colorchart.dng"));

    // A PNG made from a camera JPEG.
    QDir().mkpath(work + QStringLiteral("/png"));
    ok = ok &&
         copy(data + QStringLiteral("/jpeg/camera/Olympus PEN E-P3.jpg"), work + QStringLiteral("/png/Graphic.jpg"));
    ExportOptions png;
    png.format = ExportFormat::png;
    ok = ok && exportOnly(work + QStringLiteral("/png"), out, png);

    QDir(work).removeRecursively();
    if (!ok) {
        std::fprintf(stderr, "could not make the samples in %s\n", qPrintable(out));
        return 1;
    }
    return 0;
}
