// CMYK JPEGs with their own printing profile: the inks are converted to sRGB
// through that profile with Little CMS, not by the plain arithmetic the
// viewing decoders use.

#include "export/ExportCMYK.h"

#include "imaging/EmbeddedJPEG.h"
#include "platform/FileReader.h"

#include <QColorSpace>
#include <QFile>

#include <lcms2.h>
#include <turbojpeg.h>

#include <memory>
#include <vector>

namespace ExportCMYK {

namespace {

constexpr qint64 maxFileBytes = 1LL << 30;
constexpr qint64 maxPixels = 300'000'000;

}  // namespace

std::optional<QImage> decode(const QString& file) {
    const FileReader f(file);
    if (!f.isOpen() || f.size() < 4 || f.size() > maxFileBytes)
        return std::nullopt;
    // Only JPEG files are looked at; the first bytes say so without reading the rest.
    if (f.read(0, 2) != QByteArray("\xFF\xD8", 2))
        return std::nullopt;
    const Result<QByteArray> read = readWhole(f, maxFileBytes);
    if (!read.ok())
        return std::nullopt;
    const QByteArray& bytes = read.value();
    const Bytes data(reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()), nullptr);
    const auto header = readJPEGHeader(data, ByteRange{0, bytes.size()});
    if (!header || header->components != 4 || header->icc.size() < 132)
        return std::nullopt;
    if (qint64(header->width) * header->height > maxPixels || header->width <= 0 || header->height <= 0)
        return std::nullopt;

    std::unique_ptr<void, int (*)(cmsHPROFILE)> profile(
        cmsOpenProfileFromMem(header->icc.data(), cmsUInt32Number(header->icc.size())), cmsCloseProfile);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigCmykData)
        return std::nullopt;

    tjhandle handle = tjInitDecompress();
    if (!handle)
        return std::nullopt;
    const int w = header->width, h = header->height;
    std::vector<uchar> inks(size_t(w) * size_t(h) * 4);
    const auto* jpeg = reinterpret_cast<const uchar*>(bytes.constData());
    const int result =
        tjDecompress2(handle, jpeg, static_cast<unsigned long>(bytes.size()), inks.data(), w, w * 4, h, TJPF_CMYK, 0);
    // A warning about a damaged tail still leaves a usable picture.
    const bool usable = result == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
    tjDestroy(handle);
    if (!usable)
        return std::nullopt;

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // CMYK JPEGs are written with inverted inks (0 is full ink), as the
    // viewing decoder also assumes.
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(profile.get(), TYPE_CMYK_8_REV, srgb, TYPE_RGBA_16, INTENT_PERCEPTUAL, 0) : nullptr;
    if (srgb)
        cmsCloseProfile(srgb);
    if (!transform)
        return std::nullopt;
    QImage out(w, h, QImage::Format_RGBX64);
    if (out.isNull()) {
        cmsDeleteTransform(transform);
        return std::nullopt;
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint16*>(out.scanLine(y));
        cmsDoTransform(transform, inks.data() + size_t(y) * size_t(w) * 4, line, cmsUInt32Number(w));
        for (int x = 0; x < w; ++x)
            line[x * 4 + 3] = 0xFFFF;
    }
    cmsDeleteTransform(transform);
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));

    int orientation = 1;
    if (header->exif)
        orientation = exifFacts(data.subspan(size_t(header->exif->start), size_t(header->exif->length())))
                          .orientation.value_or(1);
    if (orientation != 1)
        if (auto upright = EmbeddedJPEG::orient(out, orientation))
            return upright;
    return out;
}

}  // namespace ExportCMYK
