// The four writers of exported files, all in memory: TurboJPEG, libheif with
// its HEVC encoder, libpng and libtiff (LZW). Each file gets the sRGB profile;
// the metadata share is added by ExportMetadata.

#include "export/ExportMetadataWriter.h"
#include "export/PhotoExporter.h"

#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>

namespace ExportFormats {

// Only HEIC depends on the machine, because libheif may have been set up without an HEVC encoder.
// encode() asks this first, so a missing encoder is reported as noWriter and not as a failed
// encode.
bool isAvailable(ExportFormat format) {
    if (format == ExportFormat::heic)
        return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
    return true;
}

}  // namespace ExportFormats

namespace ExportMetadataWriter {

// Built on the first call and kept for the life of the program, so the reference stays valid and
// concurrent first calls wait for one build. It is empty when Little CMS fails; the writers then
// leave the profile out and still write the picture.
const QByteArray& sRGBProfile() {
    static const QByteArray profile = [] {
        QByteArray out;
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsUInt32Number size = 0;
        // The call with a null buffer only reports the size; the second call fills the buffer once
        // it has been resized to that.
        if (p && cmsSaveProfileToMem(p, nullptr, &size) && size > 0) {
            out.resize(qsizetype(size));
            if (!cmsSaveProfileToMem(p, out.data(), &size))
                out.clear();
        }
        if (p)
            cmsCloseProfile(p);
        return out;
    }();
    return profile;
}

}  // namespace ExportMetadataWriter

namespace {

using ExportMetadataWriter::sRGBProfile;

ExportError cannotEncode(ExportFormat format) {
    return ExportError{ExportErrorCode::notWritten, QStringLiteral("Could not encode ") + ExportFormats::title(format)};
}

// Turns a 0 to 1 quality into the whole percent the encoders take: 0.88 gives 88, 0 gives 1 and
// 1.7 gives 100. NaN and infinity can't be rounded to an integer, so they fall back to 88. The
// size search uses the same function, so its percents match the encoders'.
int qualityPercent(double quality) {
    if (!std::isfinite(quality))
        return 88;
    return std::clamp(int(std::lround(quality * 100.0)), 1, 100);
}

// Expects four bytes per pixel, as encode() prepares them. JPEG has no transparency, so an alpha
// byte is skipped just like the filler byte.
std::optional<QByteArray> encodeJPEG(const QImage& picture, double quality) {
    tjhandle handle = tjInitCompress();
    if (!handle)
        return std::nullopt;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int q = qualityPercent(quality);
    // A null buffer and a zero size make TurboJPEG allocate the output itself. From 90 percent up
    // the colour channels keep full resolution; below that they are halved in both directions, so
    // 89 to 90 is a step in file size as well as in quality.
    const int result = tjCompress2(handle, picture.constBits(), picture.width(), int(picture.bytesPerLine()),
                                   picture.height(), picture.hasAlphaChannel() ? TJPF_RGBA : TJPF_RGBX, &buffer, &size,
                                   q >= 90 ? TJSAMP_444 : TJSAMP_420, q, TJFLAG_ACCURATEDCT);
    std::optional<QByteArray> out;
    // The bytes are copied out before tjFree releases the buffer, which must happen on failure
    // too.
    if (result == 0 && buffer && size > 0)
        out = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    tjFree(buffer);
    tjDestroy(handle);
    return out;
}

// ------------------------------------------------------------------ PNG

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// There is nothing to flush in memory, but the function must exist: given a null one, libpng uses
// its default, which treats the io pointer as a FILE.
void pngFlush(png_structp) {}

// Appends the PNG to out through pngWrite. On false, out may hold part of a file and must be
// thrown away, as encode() does by keeping it local to its case.
bool encodePNGInto(const QImage& picture, QByteArray& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const bool alpha = picture.hasAlphaChannel();
    const int w = picture.width(), h = picture.height();
    // Rows are packed before the jump point, so nothing with a destructor is
    // created between setjmp and the end of the write.
    std::vector<png_byte> packed(alpha ? 0 : size_t(w) * 3 * size_t(h));
    // With alpha the row pointers lead straight into the picture, which must stay alive and
    // unchanged until the write ends; libpng only reads through them. Without alpha they lead into
    // packed, where the fourth byte of each pixel has been dropped: at width 100, row 2 starts at
    // byte 600.
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        if (alpha) {
            rows[size_t(y)] = const_cast<png_bytep>(picture.constScanLine(y));
        } else {
            const uchar* in = picture.constScanLine(y);
            png_bytep row = packed.data() + size_t(y) * size_t(w) * 3;
            for (int x = 0; x < w; ++x) {
                row[x * 3 + 0] = in[x * 4 + 0];
                row[x * 3 + 1] = in[x * 4 + 1];
                row[x * 3 + 2] = in[x * 4 + 2];
            }
            rows[size_t(y)] = row;
        }
    }
    // Returns 0 when first passed. An error in a libpng call below jumps back here with a non-zero
    // value, so this must stand before the first of them, and one cleanup serves them all.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    // The profile has to be set before png_write_info, which writes the chunks that come ahead of
    // the pixels.
    if (const QByteArray& icc = sRGBProfile(); !icc.isEmpty())
        png_set_iCCP(png, info, "sRGB", PNG_COMPRESSION_TYPE_BASE, reinterpret_cast<png_const_bytep>(icc.constData()),
                     png_uint_32(icc.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ------------------------------------------------------------------ TIFF

struct MemoryFile {
    // The file so far. The callbacks below share it with position and keep position between 0 and
    // the data's size, which lets them index without further checks.
    QByteArray data;
    qint64 position = 0;
};

// Near the end it gives fewer bytes than asked: with 100 bytes and position 90, a request for 16
// returns 10, and at the end 0.
tsize_t tiffRead(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    const qint64 n = std::clamp<qint64>(f->data.size() - f->position, 0, size);
    std::memcpy(buffer, f->data.constData() + f->position, size_t(n));
    f->position += n;
    return tsize_t(n);
}

// Overwrites what lies at the position and grows the data only past its end: 4 bytes at position 8
// of a 10-byte file make it 12 long. libtiff needs both, as it goes back to fill in offsets.
tsize_t tiffWrite(thandle_t handle, tdata_t buffer, tsize_t size) {
    auto* f = static_cast<MemoryFile*>(handle);
    const qint64 end = f->position + size;
    if (end > f->data.size())
        f->data.resize(qsizetype(end));
    std::memcpy(f->data.data() + f->position, buffer, size_t(size));
    f->position = end;
    return size;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(handle);
    // toff_t is unsigned, so a step backwards arrives as a huge number; the cast makes it negative
    // again before the base is added.
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR)
        to += f->position;
    else if (whence == SEEK_END)
        to += f->data.size();
    if (to < 0)
        return toff_t(-1);
    // Seeking past the end extends the data at once, which keeps position within it for the next
    // read or write.
    if (to > f->data.size())
        f->data.resize(qsizetype(to));
    f->position = to;
    return toff_t(to);
}

// The bytes belong to encodeTIFF, which still needs them after TIFFClose has called this.
int tiffClose(thandle_t) {
    return 0;
}

toff_t tiffSize(thandle_t handle) {
    return toff_t(static_cast<MemoryFile*>(handle)->data.size());
}

// Zero means the file can't be mapped, so libtiff goes through tiffRead instead.
int tiffMap(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, tdata_t, toff_t) {}

std::optional<QByteArray> encodeTIFF(const QImage& picture) {
    MemoryFile file;
    // The "m" in the mode turns memory mapping off. libtiff keeps the pointer to file until
    // TIFFClose, so file must outlive tif.
    TIFF* tif =
        TIFFClientOpen("export", "wm", &file, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
    if (!tif)
        return std::nullopt;
    const bool alpha = picture.hasAlphaChannel();
    const int w = picture.width(), h = picture.height();
    const int channels = alpha ? 4 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The predictor tag belongs to the LZW codec and is known only after the compression has been
    // set, so these two lines can't be swapped.
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Zero asks libtiff for its default strip height, which it works out from the bytes in a row;
    // width, sample size and channel count must be set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // The fourth sample has to be declared, here as straight alpha, to match the RGBA8888 rows
    // that aren't premultiplied.
    if (alpha) {
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const QByteArray& icc = sRGBProfile();
    if (!icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    // One row is reused for the whole picture. It takes the first three or four bytes of each
    // four-byte pixel, which drops the filler when there is no alpha.
    std::vector<uchar> row(static_cast<size_t>(w) * size_t(channels));
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        const uchar* in = picture.constScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                row[size_t(x) * channels + c] = in[x * 4 + c];
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    // TIFFClose reports no errors, so the directory is written here, where a failure can still be
    // seen. The data is taken only after the close, which may flush more of it.
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    if (!ok)
        return std::nullopt;
    return file.data;
}

// ------------------------------------------------------------------ HEIC

heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The metadata comes in as arguments because libheif stores it inside its context: the image is
// encoded first, EXIF and XMP are attached to the resulting handle, and only then is the file
// written.
std::optional<QByteArray> encodeHEIC(const QImage& picture, double quality, const QByteArray& exif,
                                     const QByteArray& xmp) {
    // Each libheif object gets an owner as soon as it exists, so every early return frees them, in
    // reverse order with the context last.
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx)
        return std::nullopt;
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), qualityPercent(quality));
    // The encoder's own default is its slow preset; a size-limit search runs
    // it up to eight times a photo.
    heif_encoder_set_parameter_string(encoder.get(), "preset", "fast");

    const bool alpha = picture.hasAlphaChannel();
    const int w = picture.width(), h = picture.height();
    heif_image* rawImage = nullptr;
    if (heif_image_create(w, h, heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, heif_image_release);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8).code != heif_error_Ok)
        return std::nullopt;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (!plane)
        return std::nullopt;
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        const uchar* in = picture.constScanLine(y);
        // libheif chooses the stride, which may be wider than the pixels of a row, so rows are
        // found through it and not through w * channels.
        uint8_t* out = plane + size_t(y) * size_t(stride);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                out[x * channels + c] = in[x * 4 + c];
    }
    const QByteArray& icc = sRGBProfile();
    if (!icc.isEmpty())
        heif_image_set_raw_color_profile(image.get(), "prof", icc.constData(), size_t(icc.size()));

    heif_image_handle* rawHandle = nullptr;
    if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, heif_image_handle_release);
    // Empty metadata is skipped, but metadata that can't be added fails the whole file, so none is
    // lost silently.
    if (!exif.isEmpty() &&
        heif_context_add_exif_metadata(ctx.get(), handle.get(), exif.constData(), int(exif.size())).code !=
            heif_error_Ok)
        return std::nullopt;
    if (!xmp.isEmpty() &&
        heif_context_add_XMP_metadata(ctx.get(), handle.get(), xmp.constData(), int(xmp.size())).code != heif_error_Ok)
        return std::nullopt;
    QByteArray out;
    // The 1 is the version of libheif's writer interface; &out comes back to heifWrite as
    // userdata.
    heif_writer writer{1, heifWrite};
    if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok || out.isEmpty())
        return std::nullopt;
    return out;
}

}  // namespace

namespace PhotoExporter {

Result<QByteArray, ExportError> encode(const QImage& picture, const ExportProperties& props, ExportFormat format) {
    if (!ExportFormats::isAvailable(format))
        return ExportError{ExportErrorCode::noWriter, QStringLiteral("This system can't write ") +
                                                          ExportFormats::title(format) + QStringLiteral(" files")};
    // The writers take 8-bit RGBX or straight RGBA rows.
    const QImage image = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_RGBA8888)
                                                   : picture.convertToFormat(QImage::Format_RGBX8888);
    // Null when the picture was null or there was no memory for the converted copy.
    if (image.isNull())
        return cannotEncode(format);
    const QSize size = image.size();
    std::optional<QByteArray> data;
    switch (format) {
        case ExportFormat::jpeg:
            data = encodeJPEG(image, props.quality.value_or(0.88));
            break;
        case ExportFormat::png: {
            QByteArray out;
            if (encodePNGInto(image, out))
                data = std::move(out);
            break;
        }
        case ExportFormat::tiff:
            data = encodeTIFF(image);
            break;
        case ExportFormat::heic:
            data = encodeHEIC(image, props.quality.value_or(0.88), ExportMetadataWriter::exifBlob(props, size),
                              ExportMetadataWriter::xmpPacket(props));
            // The HEIC already holds its metadata, so it returns here and skips the embed step the
            // other three formats go through.
            if (data)
                return *data;
            return cannotEncode(format);
    }
    if (!data)
        return cannotEncode(format);
    auto withMetadata = ExportMetadataWriter::embed(*data, props, size);
    if (!withMetadata)
        return cannotEncode(format);
    return *withMetadata;
}

// Tries the wanted quality first and searches lower percents only when that file is too big. The
// result carries the bytes, whether they fit and the number of encodes. An encode error at any
// step ends the search with that error.
Result<Encoded, ExportError> encodeFittingQuality(const QImage& picture, const ExportProperties& props,
                                                  ExportFormat format, double quality, qint64 maxBytes) {
    ExportProperties at = props;
    int encodes = 0;
    auto attempt = [&](double q) {
        at.quality = q;
        ++encodes;
        return encode(picture, at, format);
    };
    auto first = attempt(quality);
    if (!first.ok())
        return first.error();
    if (first.value().size() <= maxBytes)
        return Encoded{std::move(first).value(), true, encodes};

    // A 24 MP HEIC takes seconds to encode, so halving the range blindly (up
    // to eight encodes a photo) is what made size-limited exports crawl. The
    // file size grows about exponentially with the quality, so each next try
    // follows the slope of the logarithm of the size through the last two
    // tries, aiming just under the limit, on the whole percents the encoders
    // take. It ends when a try fills the limit closely, or when the highest
    // fitting percent is known, which is never lower than what six halvings
    // would keep.
    constexpr int lowest = 30;
    // The last resort: the file at 30 percent is returned even when it is too big, with the flag
    // telling the caller so.
    auto atLowest = [&]() -> Result<Encoded, ExportError> {
        auto floor = attempt(lowest / 100.0);
        if (!floor.ok())
            return floor.error();
        const bool fits = floor.value().size() <= maxBytes;
        return Encoded{std::move(floor).value(), fits, encodes};
    };
    // hi is the lowest percent known to be too big and lo, once set, the highest known to fit; the
    // search closes the gap between them.
    int hi = qualityPercent(quality);
    if (hi <= lowest)
        return atLowest();
    // Within 8 % under the limit a file is as good as full: the next percent
    // up changes the picture less than the limit's own rounding does.
    const double closeEnough = double(maxBytes) * 0.92;
    // For a limit of 1,000,000 bytes the tries aim at 960,000, and a file from 920,000 up to the
    // limit ends the search.
    const double target = std::log(double(maxBytes) * 0.96);
    std::optional<int> lo;
    // Holds the file made at lo, so the answer needn't be encoded again.
    QByteArray best;
    // The last two tries, for a secant through the curve where it is now.
    std::pair<int, double> last{hi, std::log(double(first.value().size()))};
    std::optional<std::pair<int, double>> before;
    // Before a second try: how steeply the size of a typical photo grows per
    // percent of quality between the wanted quality and the limit's.
    const double typicalSlope = format == ExportFormat::heic ? 0.045 : 0.03;
    while (encodes < 8 && (!lo || hi - *lo > 1)) {
        double slope = typicalSlope;
        // Two tries with equal percents or sizes give no usable slope, so the typical one stays.
        // The floor of 0.002 keeps the division below from blowing up or turning round when a
        // lower quality didn't give a smaller file.
        if (before && before->first != last.first && before->second != last.second)
            slope = std::max(0.002, (last.second - before->second) / double(last.first - before->first));
        // Example: a JPEG at 88 percent has 2,000,000 bytes and the limit is 1,000,000. The
        // logarithm must fall by 0.734, which at 0.03 per percent is 24.5 percent, so the next try
        // is 64.
        const double guess = last.first + (target - last.second) / slope;
        // Keeping the try strictly between lo and hi makes each one narrow the range. The bounds
        // can't cross: the loop needs a gap above 1 once lo is set, and before that hi stays above
        // 30.
        const int next = std::clamp(int(std::lround(guess)), lo ? *lo + 1 : lowest, hi - 1);
        auto tried = attempt(next / 100.0);
        if (!tried.ok())
            return tried.error();
        const qint64 size = tried.value().size();
        before = last;
        // The size is raised to at least 1 because the logarithm of 0 is infinite.
        last = {next, std::log(double(std::max<qint64>(1, size)))};
        if (size <= maxBytes) {
            best = std::move(tried).value();
            lo = next;
            if (double(size) >= closeEnough)
                break;
        } else {
            // Even the lowest quality is too big, so this file is the answer and atLowest needn't
            // encode it again.
            if (next <= lowest)
                return Encoded{std::move(tried).value(), false, encodes};
            hi = next;
        }
    }
    // Without a fit the loop ends only when its eight encodes are used up, so this one comes on
    // top of them.
    if (!lo)
        return atLowest();  // every try was too big: the lowest quality decides
    return Encoded{std::move(best), true, encodes};
}

}  // namespace PhotoExporter
