// RAW development for export with LibRaw: the camera's white balance and the
// usual brightening, demosaiced at half size when the export wants half the
// sensor or less, rendered linear in ProPhoto at 16 bits and converted to
// Display P3 with Little CMS. The picture comes out upright.

#include "export/PhotoExporter.h"
#include "imaging/RawData.h"

#include <QColorSpace>

#include <lcms2.h>

#include <algorithm>

namespace {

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
    // The usual brightening, in ProPhoto: wide enough for every camera colour,
    // and linear, so the profile below describes it exactly.
    const RawData::LinearDevelop forExport{
        .outputColor = 4, .autoBright = true, .halfSize = [&options](int width, int height) {
            if (!options)
                return false;
            const int l = std::max(width, height);
            const int t = targetLongEdge(l, *options);
            // Half-size demosaicing gives the sensor's half directly; a larger
            // scale is developed in full and brought to size afterwards.
            return t > 0 && t < l && std::min(float(t) * 1.25f / float(l), 1.0f) <= 0.5f;
        }};
    std::optional<QImage> developed;
    RawData::developLinear(rawFile, forExport, [&developed](const quint16* src, int w, int h) {
        QImage out(w, h, QImage::Format_RGBA8888);
        if (out.isNull())
            return false;
        const QColorSpace p3(QColorSpace::DisplayP3);
        cmsHPROFILE in = linearProPhoto();
        cmsHPROFILE outProfile = displayP3();
        cmsHTRANSFORM transform = in && outProfile ? cmsCreateTransform(in, TYPE_RGB_16, outProfile, TYPE_RGBA_8,
                                                                        INTENT_RELATIVE_COLORIMETRIC, 0)
                                                   : nullptr;
        if (in)
            cmsCloseProfile(in);
        if (outProfile)
            cmsCloseProfile(outProfile);
        if (!transform)
            return false;
        for (int y = 0; y < h; ++y) {
            uchar* line = out.scanLine(y);
            cmsDoTransform(transform, src + size_t(y) * w * 3, line, cmsUInt32Number(w));
            for (int x = 0; x < w; ++x)
                line[x * 4 + 3] = 255;  // Little CMS leaves the filler untouched
        }
        cmsDeleteTransform(transform);
        out.setColorSpace(p3);
        developed = std::move(out);
        return true;
    });
    return developed;
}

}  // namespace PhotoExporter
