/*
 * Makes test pictures, writes them as JPEG, PNG or TIFF files with EXIF data, and reads image
 * files back to measure their pixels. On the way out, pixels are encoded in memory, pass through
 * withMetadata and end in save; a failed step gives empty bytes, which the later steps hand on and
 * save ignores. On the way in, decodeForProbe picks a decoder by file content and brings the
 * picture to sRGB, and flattened turns it into the buffer layout that pixel reads. Orientation
 * takes two calls: store turns the pixels, and write only sets the matching tag.
 */
#include "checks/ExportEdgeTest.h"

#include "checks/Exiv2Ready.h"
#include "checks/ExportMatrix.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libheif/heif.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace ExportEdgeTest {

namespace {

constexpr char sampleDate[] = "2026:11:30 12:00:00";
// Stated sizes beyond this are refused before any pixel memory is taken.
constexpr qint64 maxPixels = 300'000'000;

// ------------------------------------------------------------ encoding

QByteArray turboJPEG(const uchar* pixels, int width, int height, int pitch, int format, int subsampling, int quality) {
    tjhandle handle = tjInitCompress();
    if (!handle)
        return {};
    // A null pointer makes the library allocate the output buffer itself. It therefore has to go
    // back through tjFree, and only after QByteArray has taken its own copy of the bytes.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    QByteArray bytes;
    if (tjCompress2(handle, pixels, width, pitch, height, format, &out, &size, subsampling, quality,
                    TJFLAG_ACCURATEDCT) == 0)
        bytes = QByteArray(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// Grey pictures stay single-channel. Everything else is encoded from RGBX at 4:4:4, so chroma
// subsampling does not smear colour across sharp edges such as those between the quadrants.
QByteArray jpegPixels(const QImage& picture, int quality) {
    if (picture.format() == QImage::Format_Grayscale8)
        return turboJPEG(picture.constBits(), picture.width(), picture.height(), int(picture.bytesPerLine()), TJPF_GRAY,
                         TJSAMP_GRAY, quality);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGBX8888);
    return turboJPEG(rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), TJPF_RGBX, TJSAMP_444,
                     quality);
}

// The bytes stay in memory so that withMetadata can work on them. A failed write returns an empty
// array rather than the partial output the buffer may hold.
QByteArray pngPixels(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(picture) ? bytes : QByteArray();
}

// Describes the interleaved buffer handed to libtiff and has to match it exactly, because the rows
// are written without any conversion. The sample count includes alpha: 8-bit RGBA is {4, 8,
// PHOTOMETRIC_RGB, true}, and CMYK is four samples with inks set.
struct TiffLayout {
    int samples = 0;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    bool alpha = false;
    bool inks = false;
};

// libtiff writes through a file; the bytes are taken back so the metadata
// step and the final write work on memory, as for the other types.
QByteArray tiffPixels(const uchar* pixels, int width, int height, qsizetype pitch, const TiffLayout& layout,
                      const QByteArray& icc) {
    // The folder and the file in it are removed when this function returns, which is after the
    // bytes have been read back.
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("sample.tif")));
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(layout.samples));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(layout.bits));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(layout.photometric));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    // The default strip size is worked out from the length of a row, so width, samples and bits
    // must be set before this call.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (layout.inks)
        TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
    if (layout.alpha) {
        // Unassociated means the colour values are not multiplied by alpha. That fits the RGBA8888
        // and RGBA64 formats the QImage overload converts to; premultiplied pixels would come out
        // too dark here.
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    if (!icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    bool ok = true;
    // Stepping by pitch skips padding at the end of a QImage row. The cast is there because
    // libtiff takes a non-const pointer, and the first failed row ends the loop.
    for (int y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uchar*>(pixels + y * pitch), uint32_t(y), 0) >= 0;
    // Closing writes out the directory, so the file is complete only from here on and must not be
    // read earlier. It is closed after a failed row too, to release the handle.
    TIFFClose(tif);
    if (!ok)
        return {};
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray tiffPixels(const QImage& picture) {
    const QByteArray icc = picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
    if (picture.format() == QImage::Format_Grayscale8)
        return tiffPixels(picture.constBits(), picture.width(), picture.height(), picture.bytesPerLine(),
                          {1, 8, PHOTOMETRIC_MINISBLACK}, icc);
    // A depth of 64 bits per pixel means four 16-bit channels. Alpha is decided by the format and
    // not by the pixels, so p3Wide16, though fully opaque, becomes a TIFF with four 16-bit
    // samples.
    const bool deep = picture.depth() == 64;
    const bool alpha = picture.hasAlphaChannel();
    const QImage::Format format = deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                                       : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage pixels = picture.convertToFormat(format);
    // RGBX64 keeps a filler channel the TIFF must not claim; drop it.
    if (deep && !alpha) {
        // Three 16-bit samples take 6 bytes per pixel, and the rows are packed without padding: a
        // picture 400 pixels wide has a pitch of 2400 bytes, as passed to the call below.
        QByteArray rows(qsizetype(pixels.width()) * pixels.height() * 6, Qt::Uninitialized);
        auto* out = reinterpret_cast<quint16*>(rows.data());
        for (int y = 0; y < pixels.height(); ++y) {
            const auto* in = reinterpret_cast<const quint16*>(pixels.constScanLine(y));
            for (int x = 0; x < pixels.width(); ++x, in += 4, out += 3)
                std::copy(in, in + 3, out);
        }
        return tiffPixels(reinterpret_cast<const uchar*>(rows.constData()), pixels.width(), pixels.height(),
                          qsizetype(pixels.width()) * 6, {3, 16, PHOTOMETRIC_RGB}, icc);
    }
    return tiffPixels(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(),
                      {alpha ? 4 : 3, deep ? 16 : 8, PHOTOMETRIC_RGB, alpha}, icc);
}

// Sets the EXIF entries (and, when given, the colour profile) on encoded
// image bytes; empty when exiv2 cannot take the data.
QByteArray withMetadata(const QByteArray& encoded, const QList<ExifEntry>& exif, const QByteArray& icc) {
    // Lets the encoders pass their empty failure result straight in, so callers need no check
    // between the two steps.
    if (encoded.isEmpty())
        return {};
    CheckSupport::exiv2Ready();
    try {
        auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()), long(encoded.size()));
        if (!image.get())
            return {};
        // Writing stores what the image object holds, so the existing metadata is loaded first and
        // the entries below are added to it.
        image->readMetadata();
        Exiv2::ExifData& data = image->exifData();
        // A missing key is created, and the text is parsed into the type of its tag, so "2/1"
        // becomes a rational. A key or a value exiv2 rejects by throwing ends in the handler below
        // and gives an empty result.
        for (const ExifEntry& e : exif)
            data[e.key.toStdString()] = e.value.toStdString();
        if (!icc.isEmpty()) {
            Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
            image->setIccProfile(profile, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // The changed file exists only in the image's own memory stream, so it is opened again and
        // read in full. The result is copied because the buffer goes away with this scope.
        if (io.open() != 0)
            return {};
        const Exiv2::DataBuf all = io.read(long(io.size()));
        io.close();
        return QByteArray(reinterpret_cast<const char*>(all.pData_), int(all.size_));
    } catch (const Exiv2::AnyError&) {
        return {};
    }
}

QList<ExifEntry> sampleExif(int orientation) {
    return {{QStringLiteral("Exif.Image.Orientation"), QString::number(orientation)},
            {QStringLiteral("Exif.Photo.DateTimeOriginal"), QString::fromLatin1(sampleDate)}};
}

// Empty bytes mean an earlier step failed. The target is then left as it was, neither created nor
// emptied.
void save(const QString& file, const QByteArray& bytes) {
    if (!bytes.isEmpty())
        (void)FileSystem::writeAtomically(file, bytes);
}

QByteArray iccOf(const QImage& picture) {
    return picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
}

// ------------------------------------------------------------ decoding for the probes

QImage upright(const QImage& image, int orientation) {
    // Turns stored pixels upright for an EXIF orientation. Positive angles turn clockwise, since y
    // points down. For 5 and 7 the mirroring has to come before the rotation: with 5, the top left
    // pixel moves to the top right and the turn by 270 brings it back, which swaps rows and
    // columns. Values outside 2 to 8 leave the image unchanged.
    switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.transformed(QTransform().rotate(180));
        case 4:
            return image.mirrored(false, true);
        case 5:
            return image.mirrored(true, false).transformed(QTransform().rotate(270));
        case 6:
            return image.transformed(QTransform().rotate(90));
        case 7:
            return image.mirrored(true, false).transformed(QTransform().rotate(90));
        case 8:
            return image.transformed(QTransform().rotate(270));
        default:
            return image;
    }
}

// Returns 1, which upright treats as nothing to do, when the file cannot be read, has no
// orientation tag or holds a value outside 1 to 8, such as 0 or 9.
int exifOrientation(const QString& file) {
    CheckSupport::exiv2Ready();
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        if (!image.get())
            return 1;
        image->readMetadata();
        const auto it = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == image->exifData().end() || it->count() == 0)
            return 1;
        const long value = it->toLong();
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const Exiv2::AnyError&) {
        return 1;
    }
}

// Goes by content, so a wrong file extension does not matter. Twelve bytes cover the size, type
// and main brand of the first box; a shorter file is not HEIF. Uncertain and unsupported brands
// also count as HEIF and are left to libheif.
bool looksLikeHeif(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 &&
           heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), 12) != heif_filetype_no;
}

// An embedded ICC profile is used when it can be read. For the nclx form only the colour primaries
// are looked at: P3 primaries give Display P3, and everything else, including a file without a
// profile, counts as sRGB.
QColorSpace heifColorSpace(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
        if (!icc.isEmpty() && !heif_image_handle_get_raw_color_profile(handle, icc.data()).code)
            return QColorSpace::fromIccProfile(icc);
    }
    if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        if (!heif_image_handle_get_nclx_color_profile(handle, &nclx).code && nclx) {
            // Taken before the free below, because the structure may not be read after it.
            const bool p3 = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
            heif_nclx_color_profile_free(nclx);
            if (p3)
                return QColorSpace(QColorSpace::DisplayP3);
        }
    }
    return QColorSpace(QColorSpace::SRgb);
}

// HEIF orientation lives in its own transform boxes, which libheif applies.
QImage decodeHeif(const QString& file, bool applyOrientation) {
    // The owners are destroyed in reverse order, so the image and the handle are released before
    // the context they came from. Each early return cleans up the same way.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(ctx.get(), QFile::encodeName(file).constData(), nullptr).code)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    // The product is formed in 64 bits, since 50,000 by 50,000 is 2,500,000,000 and would overflow
    // an int. The size comes from the handle, before the costly decoding starts.
    if (qint64(heif_image_handle_get_width(rawHandle)) * heif_image_handle_get_height(rawHandle) > maxPixels)
        return {};
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(heif_decoding_options_alloc(),
                                                                                          heif_decoding_options_free);
    // With the flag at 1 the pixels come as they are stored, which matches decodeOther when it
    // does not call upright.
    options->ignore_transformations = applyOrientation ? 0 : 1;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(rawHandle, &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get()).code)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> decoded(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(rawImage, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(rawImage, heif_channel_interleaved);
    const int h = heif_image_get_height(rawImage, heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0)
        return {};
    QImage image(w, h, QImage::Format_RGBA8888);
    // Copied row by row because the decoder's stride can be larger than four bytes per pixel. The
    // copy also lets the QImage outlive the decoded image, which is released on return.
    for (int y = 0; y < h; ++y)
        std::copy_n(data + qsizetype(y) * stride, qsizetype(w) * 4, image.scanLine(y));
    image.setColorSpace(heifColorSpace(rawHandle));
    return image;
}

QImage decodeOther(const QString& file, bool applyOrientation, int maxLongEdge) {
    QImageReader reader(file);
    // Turning is left to upright alone. With the reader doing it as well, a rotated photo would be
    // turned twice, and callers asking for the stored pixels would not get them.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {};
    // Large pictures are reduced while reading, to four times the wanted edge, and decodeForProbe
    // does the final smooth step. With a limit of 64, a 400 by 300 picture is read at 256 by 192
    // and then becomes 64 by 48. A reader that cannot tell the size beforehand reads in full.
    if (maxLongEdge > 0 && size.isValid() && std::max(size.width(), size.height()) > maxLongEdge * 4)
        reader.setScaledSize(size.scaled(maxLongEdge * 4, maxLongEdge * 4, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return applyOrientation ? upright(image, exifOrientation(file)) : image;
}

// The file's first picture in sRGB, upright when asked, fitted into
// maxLongEdge pixels when that is above 0.
QImage decodeForProbe(const QString& file, bool applyOrientation, int maxLongEdge) {
    QImage image =
        looksLikeHeif(file) ? decodeHeif(file, applyOrientation) : decodeOther(file, applyOrientation, maxLongEdge);
    if (image.isNull())
        return {};
    if (maxLongEdge > 0 && std::max(image.width(), image.height()) > maxLongEdge)
        image = image.scaled(maxLongEdge, maxLongEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QColorSpace srgb(QColorSpace::SRgb);
    // A picture without a valid colour space keeps its values and is thereby treated as sRGB.
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) {
        // A grey format has no room for separate colour channels, so it is widened before the
        // conversion to an RGB colour space.
        if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16)
            image = image.convertToFormat(QImage::Format_RGB32);
        image.convertToColorSpace(srgb);
    }
    return image;
}

// An opaque 8-bit sRGB buffer of the picture drawn over the given ground.
QImage flattened(const QImage& image, Qt::GlobalColor ground) {
    // The ground shows wherever the picture is transparent: corners passes white and bandPixels
    // black. The format must keep four bytes per pixel in the order red, green, blue, filler,
    // because pixel reads the bytes directly.
    QImage canvas(image.size(), QImage::Format_RGBX8888);
    canvas.fill(ground);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return canvas;
}

// Expects the RGBX8888 buffer that flattened returns and coordinates inside it; neither is checked
// here, so callers limit theirs first.
RGB pixel(const QImage& rgbx, int x, int y) {
    const uchar* p = rgbx.constScanLine(y) + qsizetype(x) * 4;
    return {p[0], p[1], p[2]};
}

}  // namespace

// ------------------------------------------------------------ makers

QImage quadrants(int width, int height) {
    // The quarters are red, green, blue and white from top left to bottom right, the order in
    // which corners returns its samples. With an odd size the split falls inside a pixel: at a
    // width of 401 it lies at 200.5, and antialiasing mixes that column.
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width / 2.0, h = height / 2.0;
    painter.fillRect(QRectF(0, 0, w, h), QColor(255, 0, 0));
    painter.fillRect(QRectF(w, 0, w, h), QColor(0, 255, 0));
    painter.fillRect(QRectF(0, h, w, h), QColor(0, 0, 255));
    painter.fillRect(QRectF(w, h, w, h), QColor(255, 255, 255));
    return image;
}

// Does the reverse of upright for 2, 3, 6 and 8, so a reader that obeys the tag sees the original
// picture. For 6, a 400 by 300 picture is stored as 300 by 400, and the clockwise quarter turn in
// upright restores it. Other values give an unturned copy.
QImage store(const QImage& picture, int orientation) {
    QImage stored;
    switch (orientation) {
        case 2:
            stored = picture.mirrored(true, false);
            break;
        case 3:
            stored = picture.transformed(QTransform().rotate(180));
            break;
        case 6:
            stored = picture.transformed(QTransform().rotate(-90));
            break;
        case 8:
            stored = picture.transformed(QTransform().rotate(90));
            break;
        default:
            stored = picture.copy();
            break;
    }
    // Each branch hands back the same format. The colour space is only labelled here and no values
    // are converted, so the picture passed in has to be sRGB already.
    stored = stored.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    stored.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return stored;
}

// The orientation goes into the EXIF tag only; the pixels are expected to come from store with the
// same value.
void write(const QImage& picture, const QString& file, ImageType type, int orientation) {
    QByteArray encoded;
    QByteArray icc;
    // Only JPEG hands a profile to withMetadata, because turbojpeg encodes bare pixels. Qt's PNG
    // writer and tiffPixels embed the picture's colour space themselves.
    switch (type) {
        case ImageType::jpeg:
            encoded = jpegPixels(picture, 95);
            icc = iccOf(picture);
            break;
        case ImageType::png:
            encoded = pngPixels(picture);
            break;
        case ImageType::tiff:
            encoded = tiffPixels(picture);
            break;
    }
    save(file, withMetadata(encoded, sampleExif(orientation), icc));
}

void write(const CmykPicture& picture, const QString& file, ImageType type, int orientation) {
    // The encoders below get a bare pointer and would read past the end of a shorter buffer. At
    // four bytes per pixel, 400 by 300 needs exactly 480,000 bytes.
    if (picture.pixels.size() != qsizetype(picture.width) * picture.height * 4)
        return;
    QByteArray encoded;
    if (type == ImageType::jpeg) {
        // JPEG readers take CMYK data in the inverted Adobe form (255 = no ink).
        QByteArray inverted = picture.pixels;
        for (char& c : inverted)
            c = char(255 - uchar(c));
        encoded = turboJPEG(reinterpret_cast<const uchar*>(inverted.constData()), picture.width, picture.height,
                            picture.width * 4, TJPF_CMYK, TJSAMP_444, 95);
    } else if (type == ImageType::tiff) {
        // TIFF takes the ink amounts as they are, with 255 as full ink, so no inversion is needed.
        // For PNG neither branch runs, the bytes stay empty and no file is written.
        encoded = tiffPixels(reinterpret_cast<const uchar*>(picture.pixels.constData()), picture.width, picture.height,
                             qsizetype(picture.width) * 4, {4, 8, PHOTOMETRIC_SEPARATED, false, true}, {});
    }
    save(file, withMetadata(encoded, sampleExif(orientation), {}));
}

CmykPicture cmyk() {
    CmykPicture picture{400, 300, QByteArray()};
    picture.pixels.reserve(400 * 300 * 4);
    // No cyan, full magenta, full yellow and no black make a plain red. The length is passed
    // explicitly because the first byte is zero, and a plain string append would stop there.
    for (int i = 0; i < 400 * 300; ++i)
        picture.pixels.append("\x00\xff\xff\x00", 4);
    return picture;
}

QImage p3Wide16() {
    QImage image(400, 300, QImage::Format_RGBA64_Premultiplied);
    // Filled before the colour space is set, so the numbers stand as Display P3 values: its purest
    // green, which lies outside sRGB. A conversion to sRGB must therefore change the colour.
    image.fill(QColor::fromRgba64(0, 65535, 0, 65535));
    image.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    return image;
}

// Gives the same picture for the same size on each call, since the generator starts from a fixed
// state. Random pixels compress poorly, so the encoded file stays large for its dimensions.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_RGBX8888);
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    quint32 state = 0x92D68CA2u;
    auto next = [&state] {
        // Three xor-shift steps make the next 32-bit state, and its low byte is the sample. The
        // starting state must not be zero, because zero would only produce zeros.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return uchar(state & 0xFF);
    };
    for (int y = 0; y < height; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = next();
            p[1] = next();
            p[2] = next();
            // RGBX8888 requires the filler byte to be 255.
            p[3] = 255;
        }
    }
    return image;
}

// Sets just the entries given, so without an orientation entry the result carries no such tag. The
// bytes are empty when encoding or tagging fails.
QByteArray encodeJPEG(const QImage& picture, int quality, const QList<ExifEntry>& exif) {
    return withMetadata(jpegPixels(picture, quality), exif, iccOf(picture));
}

void writeWithCameraDetails(const QImage& picture, const QString& file) {
    // Fractions are written as text in numerator/denominator form, here f/2, 1/250 s and 33 mm. No
    // orientation is set, which exifOrientation reads as 1.
    const QList<ExifEntry> exif = {
        {QStringLiteral("Exif.Image.Make"), QStringLiteral("FUJIFILM")},
        {QStringLiteral("Exif.Image.Model"), QStringLiteral("X-T5")},
        {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("2026:12:07 11:45:25")},
        {QStringLiteral("Exif.Photo.LensModel"), QStringLiteral("XF33mmF1.4 R LM WR")},
        {QStringLiteral("Exif.Photo.FNumber"), QStringLiteral("2/1")},
        {QStringLiteral("Exif.Photo.ExposureTime"), QStringLiteral("1/250")},
        {QStringLiteral("Exif.Photo.ISOSpeedRatings"), QStringLiteral("200")},
        {QStringLiteral("Exif.Photo.FocalLength"), QStringLiteral("33/1")},
    };
    save(file, encodeJPEG(picture, 90, exif));
}

// ------------------------------------------------------------ probes

Corners corners(const QString& file) {
    // Upright and at most 64 pixels long, which is enough because each sample sits in the middle
    // of a quarter. An unreadable file gives default values.
    const QImage thumb = decodeForProbe(file, true, 64);
    if (thumb.isNull())
        return {};
    const QImage canvas = flattened(thumb, Qt::white);
    const int w = canvas.width(), h = canvas.height();
    // Quarter points stay clear of the mixed pixels along the centre lines. For a 64 by 48
    // thumbnail they are x 16 and 48, y 12 and 36.
    const int x1 = std::min(int(w * 0.25), w - 1), x3 = std::min(int(w * 0.75), w - 1);
    const int y1 = std::min(int(h * 0.25), h - 1), y3 = std::min(int(h * 0.75), h - 1);
    return {pixel(canvas, x1, y1), pixel(canvas, x3, y1), pixel(canvas, x1, y3), pixel(canvas, x3, y3)};
}

QString profile(const QString& file) {
    // A missing name or one that is not a string becomes "?", so callers can always compare text.
    const QVariant name = ExportMatrix::props(file).value(QStringLiteral("ProfileName"));
    return name.typeId() == QMetaType::QString ? name.toString() : QStringLiteral("?");
}

Band bandPixels(const QString& file) {
    // Read at full size and without turning: scaling would blend thin strokes into the ground, and
    // the bottom edge meant here is that of the stored pixels.
    const QImage image = decodeForProbe(file, false, 0);
    if (image.isNull())
        return {};
    const QImage canvas = flattened(image, Qt::black);
    const int w = canvas.width(), h = canvas.height();
    Band band;
    // The reference colour comes from near the bottom left corner, a little inside the edge; at a
    // height of 100 this is row 97. The limits keep it inside very small pictures.
    band.edge = pixel(canvas, std::min(2, w - 1), std::max(h - 3, 0));
    // The lowest 6% of the rows are examined: at a height of 300 these are 18 rows, 282 to 299.
    // Small pictures still get one row.
    const int rows = std::max(1, (6 * h) / 100);
    int samples = 0, ink = 0;
    // Every second column is enough for a fraction and halves the work.
    for (int y = std::max(h - rows, 0); y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            const RGB p = pixel(canvas, x, y);
            ++samples;
            // The three channel differences are added up. Against a white edge, a grey of 200
            // differs by 165 and counts as ink, while a grey of 220 differs by 105 and does not,
            // so slight compression noise stays out.
            if (std::abs(p.red - band.edge.red) + std::abs(p.green - band.edge.green) +
                    std::abs(p.blue - band.edge.blue) >
                120)
                ++ink;
        }
    band.inkFraction = samples ? double(ink) / samples : 0;
    return band;
}

}  // namespace ExportEdgeTest

#pragma GCC diagnostic pop
