// RAW development for export with LibRaw: the camera's white balance and the
// usual brightening, demosaiced at half size when the export wants half the
// sensor or less, rendered linear in ProPhoto at 16 bits and converted to
// Display P3 with Little CMS. The picture comes out upright.

#include "export/PhotoExporter.h"
#include "imaging/RawReader.h"

#include <QColorSpace>
#include <QFile>

#include <lcms2.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <memory>

namespace {

constexpr qint64 maxPixels = 300'000'000;

cmsHPROFILE linearProPhoto() {
    const cmsCIExyY white{0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

cmsHPROFILE displayP3() {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    // The sRGB tone curve.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

}  // namespace

namespace PhotoExporter {

std::optional<QImage> developRAW(const QString& rawFile, const std::optional<ExportOptions>& options) {
    auto raw = RawReading::open(rawFile);
    if (!raw)
        return std::nullopt;
    const auto& sizes = raw->imgdata.sizes;
    if (sizes.width == 0 || sizes.height == 0 || qint64(sizes.width) * sizes.height > maxPixels ||
        qint64(sizes.raw_width) * sizes.raw_height > maxPixels)
        return std::nullopt;

    auto& params = raw->imgdata.params;
    params.use_camera_wb = 1;
    params.output_color = 4;  // ProPhoto: wide enough for every camera colour
    params.output_bps = 16;
    params.gamm[0] = 1.0;  // linear, so the profile below describes it exactly
    params.gamm[1] = 1.0;
    if (options) {
        const int l = std::max(sizes.width, sizes.height);
        const int t = targetLongEdge(l, *options);
        if (t > 0 && t < l) {
            const float scale = std::min(float(t) * 1.25f / float(l), 1.0f);
            // Half-size demosaicing gives the sensor's half directly; a larger
            // scale is developed in full and brought to size afterwards.
            if (scale <= 0.5f)
                params.half_size = 1;
        }
    }
    if (!RawReading::unpack(*raw) || raw->dcraw_process() != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&error);
    if (!image)
        return std::nullopt;
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owned(
        image, [](libraw_processed_image_t* i) { LibRaw::dcraw_clear_mem(i); });
    const int w = image->width, h = image->height;
    if (image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 16 || w <= 0 || h <= 0 ||
        qint64(w) * h > maxPixels || qint64(image->data_size) < qint64(w) * h * 6)
        return std::nullopt;
    raw->recycle();

    QImage out(w, h, QImage::Format_RGBA8888);
    if (out.isNull())
        return std::nullopt;
    const QColorSpace p3(QColorSpace::DisplayP3);
    cmsHPROFILE in = linearProPhoto();
    cmsHPROFILE outProfile = displayP3();
    cmsHTRANSFORM transform =
        in && outProfile ? cmsCreateTransform(in, TYPE_RGB_16, outProfile, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0)
                         : nullptr;
    if (in)
        cmsCloseProfile(in);
    if (outProfile)
        cmsCloseProfile(outProfile);
    if (!transform)
        return std::nullopt;
    const auto* src = reinterpret_cast<const quint16*>(image->data);
    for (int y = 0; y < h; ++y) {
        uchar* line = out.scanLine(y);
        cmsDoTransform(transform, src + size_t(y) * w * 3, line, cmsUInt32Number(w));
        for (int x = 0; x < w; ++x)
            line[x * 4 + 3] = 255;  // Little CMS leaves the filler untouched
    }
    cmsDeleteTransform(transform);
    out.setColorSpace(p3);
    return out;
}

}  // namespace PhotoExporter
