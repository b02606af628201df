// Scaling and conversion to 8-bit sRGB. The source is brought to sRGB-encoded
// 16-bit values (through its own ICC profile with Little CMS when it has
// another colour space), then each row is linearised, averaged over the area
// every output pixel covers, and encoded back; so a downscale keeps the
// brightness of fine detail and colours stay right for wide-gamut sources.

#include "export/PhotoExporter.h"
#include "platform/ParallelFor.h"

#include <QColorSpace>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// sRGB-encoded 16-bit value to linear light.
const std::vector<float>& linearTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i) {
            const double v = i / 65535.0;
            t[size_t(i)] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// Linear light (quantised to 16 bits) to an sRGB-encoded byte.
const std::vector<uchar>& encodeTable() {
    static const std::vector<uchar> table = [] {
        std::vector<uchar> t(65536);
        for (int i = 0; i < 65536; ++i) {
            const double v = i / 65535.0;
            const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            t[size_t(i)] = uchar(std::clamp(std::lround(e * 255.0), 0L, 255L));
        }
        return t;
    }();
    return table;
}

inline uchar encodeByte(float linear) {
    const float v = std::clamp(linear, 0.0f, 1.0f);
    return encodeTable()[size_t(v * 65535.0f + 0.5f)];
}

// One photo is converted on at most this many threads: the run exports one
// photo at a time, and the machine has other work.
constexpr int maxThreads = 4;

struct Tap {
    int index;
    float weight;
};

// For each output position, the source positions it covers and their shares.
std::vector<std::vector<Tap>> areaTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<size_t>(to));
    const double scale = double(from) / to;
    for (int o = 0; o < to; ++o) {
        const double start = o * scale, end = std::min<double>(from, (o + 1) * scale);
        for (int s = int(std::floor(start)); s < from && s < end; ++s) {
            const double cover = std::min<double>(end, s + 1) - std::max<double>(start, s);
            if (cover > 1e-9)
                taps[size_t(o)].push_back({s, float(cover / scale)});
        }
    }
    return taps;
}

struct Transform {
    cmsHTRANSFORM handle = nullptr;
    ~Transform() {
        if (handle)
            cmsDeleteTransform(handle);
    }
};

bool isSRGB(const QColorSpace& space) {
    return !space.isValid() || space == QColorSpace(QColorSpace::SRgb) ||
           (space.primaries() == QColorSpace::Primaries::SRgb &&
            space.transferFunction() == QColorSpace::TransferFunction::SRgb);
}

// A profile for a colour space known by its parts (the ones the decoders
// name themselves: Adobe RGB for EXIF-tagged files, Display P3 for RAW renders).
cmsHPROFILE profileFromParts(const QColorSpace& space) {
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries;
    switch (space.primaries()) {
        case QColorSpace::Primaries::SRgb:
            primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
            break;
        case QColorSpace::Primaries::AdobeRgb:
            primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
            break;
        case QColorSpace::Primaries::DciP3D65:
            primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
            break;
        case QColorSpace::Primaries::ProPhotoRgb:
            white = {0.3457, 0.3585, 1.0};
            primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
            break;
        default:
            return nullptr;
    }
    cmsToneCurve* curve = nullptr;
    switch (space.transferFunction()) {
        case QColorSpace::TransferFunction::Linear:
            curve = cmsBuildGamma(nullptr, 1.0);
            break;
        case QColorSpace::TransferFunction::Gamma:
            curve = cmsBuildGamma(nullptr, space.gamma());
            break;
        case QColorSpace::TransferFunction::SRgb: {
            const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
        case QColorSpace::TransferFunction::ProPhotoRgb: {
            const cmsFloat64Number params[5] = {1.8, 1.0, 0.0, 1.0 / 16.0, 16.0 / 512.0};
            curve = cmsBuildParametricToneCurve(nullptr, 4, params);
            break;
        }
        default:
            return nullptr;
    }
    if (!curve)
        return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return p;
}

// The profile of a picture's colour space: its own ICC data when Little CMS
// reads it, else one built from the named parts.
cmsHPROFILE openProfile(const QColorSpace& space) {
    const QByteArray icc = space.iccProfile();
    if (icc.size() >= 132)
        if (cmsHPROFILE p = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())))
            return p;
    return profileFromParts(space);
}

}  // namespace

namespace PhotoExporter {

std::optional<QImage> sRGB(const QImage& picture, int longEdge, bool keepAlpha) {
    if (picture.isNull())
        return std::nullopt;
    const int w = picture.width(), h = picture.height();
    const int n = std::max(w, h);
    const double s = double(std::min(std::max(longEdge, 1), n)) / n;
    const int ow = std::max(1, int(std::lround(s * w)));
    const int oh = std::max(1, int(std::lround(s * h)));
    const bool alpha = keepAlpha && picture.hasAlphaChannel();

    QImage out(ow, oh, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (out.isNull())
        return std::nullopt;
    out.setColorSpace(QColorSpace(QColorSpace::SRgb));

    // Work on straight 16-bit RGBA rows; converting the pixel format only,
    // the colour space is handled below.
    const bool deep = picture.depth() > 32 || picture.format() == QImage::Format_Grayscale16;
    QImage src = picture.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_RGBA8888);
    if (src.isNull())
        return std::nullopt;

    Transform transform;
    if (!isSRGB(picture.colorSpace())) {
        cmsHPROFILE in = openProfile(picture.colorSpace());
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (in && srgb)
            transform.handle = cmsCreateTransform(in, deep ? TYPE_RGBA_16 : TYPE_RGBA_8, srgb, TYPE_RGBA_16,
                                                  INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
        if (in)
            cmsCloseProfile(in);
        if (srgb)
            cmsCloseProfile(srgb);
        // A colour space neither Little CMS nor the parts describe is
        // converted by Qt's own transform instead.
        if (!transform.handle) {
            src.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
            if (src.isNull())
                return std::nullopt;
        }
    }

    const auto& linear = linearTable();
    const auto columns = areaTaps(w, ow);
    const auto rows = areaTaps(h, oh);
    // For each source row, the output rows it feeds.
    std::vector<std::vector<std::pair<int, float>>> feeds(static_cast<size_t>(h));
    for (int o = 0; o < oh; ++o)
        for (const Tap& t : rows[size_t(o)])
            feeds[size_t(t.index)].push_back({o, t.weight});

    // Bands of output rows are made on their own threads; each reads the
    // source rows it covers (rows at a band's edge are read by both bands).
    uchar* const outBits = out.bits();  // detached here, before any thread writes
    const qsizetype outStride = out.bytesPerLine();
    // Whether kept alpha turned out to hold anything: a picture whose every
    // pixel is opaque (a developed RAW has an alpha channel all at 255) is
    // written without one.
    std::atomic<bool> translucent = false;
    auto band = [&](int o0, int o1) {
        std::vector<quint16> encoded(size_t(w) * 4);
        std::vector<float> line(size_t(w) * 4);     // one source row, linear, premultiplied
        std::vector<float> narrow(size_t(ow) * 4);  // that row at the output width
        std::vector<std::vector<float>> sums(static_cast<size_t>(o1 - o0));
        auto lastSource = [&](int o) { return rows[size_t(o)].empty() ? -1 : rows[size_t(o)].back().index; };
        int written = o0;
        auto finish = [&](int o) {
            auto& sum = sums[size_t(o - o0)];
            if (sum.empty())
                sum.assign(size_t(ow) * 4, 0.0f);
            uchar* q = outBits + qsizetype(o) * outStride;
            bool rowTranslucent = false;
            for (size_t x = 0; x < size_t(ow); ++x) {
                const float a = std::clamp(sum[x * 4 + 3], 0.0f, 1.0f);
                for (int c = 0; c < 3; ++c) {
                    const float v = sum[x * 4 + size_t(c)];
                    // Opaque output is composed on white; kept alpha is stored straight.
                    q[x * 4 + size_t(c)] = alpha ? (a > 0 ? encodeByte(v / a) : 0) : encodeByte(v + (1.0f - a));
                }
                q[x * 4 + 3] = alpha ? uchar(std::lround(a * 255.0f)) : 255;
                rowTranslucent = rowTranslucent || q[x * 4 + 3] != 255;
            }
            if (rowTranslucent)
                translucent.store(true, std::memory_order_relaxed);
            std::vector<float>().swap(sum);
        };
        const int y0 = rows[size_t(o0)].empty() ? 0 : rows[size_t(o0)].front().index;
        const int y1 = std::min(h, lastSource(o1 - 1) + 1);
        for (int y = y0; y < y1; ++y) {
            if (transform.handle) {
                cmsDoTransform(transform.handle, src.constScanLine(y), encoded.data(), cmsUInt32Number(w));
            } else if (deep) {
                const auto* p = reinterpret_cast<const quint16*>(src.constScanLine(y));
                std::copy(p, p + size_t(w) * 4, encoded.begin());
            } else {
                const uchar* p = src.constScanLine(y);
                for (size_t i = 0; i < size_t(w) * 4; ++i)
                    encoded[i] = quint16(p[i] * 257);
            }
            for (size_t x = 0; x < size_t(w); ++x) {
                const float a = encoded[x * 4 + 3] / 65535.0f;
                line[x * 4 + 0] = linear[encoded[x * 4 + 0]] * a;
                line[x * 4 + 1] = linear[encoded[x * 4 + 1]] * a;
                line[x * 4 + 2] = linear[encoded[x * 4 + 2]] * a;
                line[x * 4 + 3] = a;
            }
            for (int o = 0; o < ow; ++o) {
                std::array<float, 4> acc{};
                for (const Tap& t : columns[size_t(o)])
                    for (int c = 0; c < 4; ++c)
                        acc[size_t(c)] += line[size_t(t.index) * 4 + size_t(c)] * t.weight;
                std::copy(acc.begin(), acc.end(), narrow.begin() + o * 4);
            }
            for (const auto& [o, weight] : feeds[size_t(y)]) {
                if (o < o0 || o >= o1)
                    continue;
                auto& sum = sums[size_t(o - o0)];
                if (sum.empty())
                    sum.assign(size_t(ow) * 4, 0.0f);
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += narrow[i] * weight;
            }
            while (written < o1 && lastSource(written) <= y)
                finish(written++);
        }
        while (written < o1)
            finish(written++);
    };
    const int threads = std::clamp(std::min(int(std::thread::hardware_concurrency()), oh / 64), 1, maxThreads);
    parallelTasks(threads, [&](size_t t) { band(oh * int(t) / threads, oh * (int(t) + 1) / threads); });
    // Every alpha is 255, so the bytes are the same read as RGBX.
    if (alpha && !translucent.load())
        out.reinterpretAsFormat(QImage::Format_RGBX8888);
    return out;
}

}  // namespace PhotoExporter
