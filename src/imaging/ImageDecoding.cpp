/*
 * Turns the path of a photo or clip into pictures: stored previews, embedded JPEGs, full decodes,
 * thumbnails, and a histogram of a picture. ImageSource::open settles the kind of file, and its
 * State then works out facts, header, properties and previews on first demand, once each. The
 * JPEG, HEIF, LibRaw and Qt decoders do the pixel work and return 32-bit pictures tagged with a
 * colour space. The Decode functions sit on top: they weigh sizes read from headers, take a cheap
 * picture when it is large enough and otherwise decode the image itself. A picture read through
 * ImageSource is dropped when the file failed during the read, so that check has to follow the
 * decode.
 */
#include "imaging/ImageDecoding.h"

#include "imaging/RawReader.h"
#include "imaging/VideoFile.h"
#include "model/Model.h"
#include "model/PhotoScanner.h"
#include "platform/FileReader.h"

#include <QFile>
#include <QImageReader>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

// ---------------------------------------------------------------- DecodeSource

QString toString(DecodeSource source) {
    // decodeSourceFromString matches these strings, so a changed one no longer reads back. The
    // labels in sourceName take no part in that.
    switch (source) {
        case DecodeSource::embedded:
            return QStringLiteral("embedded");
        case DecodeSource::extracted:
            return QStringLiteral("extracted");
        case DecodeSource::full:
            return QStringLiteral("full");
        case DecodeSource::videoFrame:
            return QStringLiteral("videoFrame");
    }
    return {};
}

QString sourceName(DecodeSource source) {
    switch (source) {
        case DecodeSource::embedded:
            return QStringLiteral("embedded");
        case DecodeSource::extracted:
            return QStringLiteral("embedded (large)");
        case DecodeSource::full:
            return QStringLiteral("full decode");
        case DecodeSource::videoFrame:
            return QStringLiteral("video frame");
    }
    return {};
}

std::optional<DecodeSource> decodeSourceFromString(const QString& text) {
    // Comparing through toString keeps both directions in step, but a new source must be added to
    // this list before its name is recognised.
    for (DecodeSource s :
         {DecodeSource::embedded, DecodeSource::extracted, DecodeSource::full, DecodeSource::videoFrame})
        if (toString(s) == text)
            return s;
    return std::nullopt;
}

// ---------------------------------------------------------------- helpers

namespace ImageDecoding {

const QStringList& rawList() {
    // For these extensions display and fullResolution also search the file for a larger embedded
    // JPEG. CR3 is not among them; findPreview already takes the largest one there.
    static const QStringList list = {"arw", "srf", "sr2", "nef", "nrw", "dng", "pef",
                                     "orf", "erf", "3fr", "mef", "rwl", "srw", "iiq"};
    return list;
}

bool isOnRawList(const QString& path) {
    return rawList().contains(lowerExtension(path));
}

int longEdge(int width, int height) {
    return std::max(width, height);
}
int longEdge(const QImage& image) {
    return longEdge(image.width(), image.height());
}

// Memory of the pixels including row padding, multiplied in 64 bits because large pictures can
// exceed an int.
qint64 cost(const QImage& image) {
    return qint64(image.bytesPerLine()) * image.height();
}

namespace {

// Asked with the sizes a file states before pixel buffers are made for them, so a false header
// cannot demand huge memory. Zero and negative sizes are refused too.
bool withinCeiling(qint64 width, qint64 height) {
    return width > 0 && height > 0 && width * height <= maxPixelCount;
}

// The pictures we hand out are 32-bit: opaque RGB32 or premultiplied ARGB32.
QImage normalized(QImage image) {
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    // Scaling relies on four bytes per pixel. Premultiplied alpha lets it average neighbours
    // without colour bleeding in from transparent pixels.
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QColorSpace sRGB() {
    return QColorSpace(QColorSpace::SRgb);
}

QColorSpace fromICC(const std::vector<std::uint8_t>& icc) {
    // An invalid colour space is the answer for a missing profile as well as for one Qt cannot
    // read, so callers test isValid() and choose their own fallback.
    if (icc.empty())
        return {};
    return QColorSpace::fromIccProfile(
        QByteArray::fromRawData(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
}

// Cameras that shoot Adobe RGB mark it as "uncalibrated" and embed no profile.
QColorSpace colorSpaceFromExif(std::optional<int> exifColorSpace) {
    return exifColorSpace == 65535 ? QColorSpace(QColorSpace::AdobeRgb) : sRGB();
}

}  // namespace

// OpenCV's thread count is a setting of the whole process, so it is made once, before the first
// resize. With 1, a resize stays on the thread that asked for it.
void prepareOpenCV() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(1); });
}

// Only ever shrinks: a null picture, a limit of 0 or less and a picture that already fits come
// back as they are.
QImage scaledToMaxPixel(const QImage& image, int maxPixel) {
    const int edge = longEdge(image);
    if (image.isNull() || maxPixel <= 0 || edge <= maxPixel)
        return image;
    const double s = double(maxPixel) / edge;
    // The longer side is set to maxPixel itself, so rounding cannot miss it, and the shorter is at
    // least 1. 6000x4000 at 1500 gives 1500x1000; 10000x2 at 1000 would round to a height of 0 and
    // gets 1.
    const int w = std::max(1, image.width() >= image.height() ? maxPixel : int(std::lround(image.width() * s)));
    const int h = std::max(1, image.height() > image.width() ? maxPixel : int(std::lround(image.height() * s)));
    prepareOpenCV();
    const QImage src = normalized(image);
    QImage out(w, h, src.format());
    if (out.isNull())
        return {};
    // Both matrices wrap the memory of the QImages, with Qt's row length, and copy nothing, so src
    // and out must outlive them. The target already has the right size and type, so resize writes
    // into it and allocates nothing.
    const cv::Mat from(src.height(), src.width(), CV_8UC4, const_cast<uchar*>(src.constBits()),
                       size_t(src.bytesPerLine()));
    cv::Mat to(h, w, CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
    // Area averaging when shrinking a lot; after a DCT-scaled decode the step
    // left is under 2x, where bilinear is as sharp and much faster.
    cv::resize(from, to, cv::Size(w, h), 0, 0, s < 0.5 ? cv::INTER_AREA : cv::INTER_LINEAR);
    // The new picture starts without a colour space. This labels the pixels and does not convert
    // them.
    out.setColorSpace(image.colorSpace());
    return out;
}

// ---------------------------------------------------------------- JPEG via TurboJPEG

namespace {

struct TurboHandle {
    tjhandle handle = tjInitDecompress();
    ~TurboHandle() {
        if (handle)
            tjDestroy(handle);
    }
};

tjhandle turbo() {
    // One decompressor per thread, made on first use and destroyed when the thread ends: a handle
    // cannot serve two decodes at once, and a new one per picture would repeat the setup. It may
    // be null if the setup failed.
    thread_local TurboHandle h;
    return h.handle;
}

// The smallest DCT scaling whose output is at least maxPixel long, so the
// decoder does most of the shrinking for free. Only the halving steps: they
// have SIMD code, and the others are slower than a full decode.
tjscalingfactor scalingFor(int width, int height, std::optional<int> maxPixel) {
    tjscalingfactor best{1, 1};
    if (!maxPixel)
        return best;
    // For 6000x4000 at 1400 the steps give 3000, 1500 and 750. The last is too small, so 1/4 is
    // kept and scaledToMaxPixel brings 1500 down to 1400.
    for (int denom : {2, 4, 8}) {
        const tjscalingfactor f{1, denom};
        if (longEdge(TJSCALED(width, f), TJSCALED(height, f)) < *maxPixel)
            break;
        best = f;
    }
    return best;
}

// libjpeg calls a few oddities "corrupt data" that leave every pixel intact;
// anything else it warns about means missing or garbled image data.
bool harmlessWarning(tjhandle h) {
    // tjDecompress2 reports warnings and errors alike as non-zero, and the code alone does not
    // tell which warning it was, hence the look at the text. Ask right after the decode, while the
    // handle still holds its message.
    return tjGetErrorCode(h) == TJERR_WARNING && std::strstr(tjGetErrorStr2(h), "extraneous bytes") != nullptr;
}

// Adobe-style (inverted) CMYK, as such files are written.
QImage rgbFromCMYK(const std::vector<std::uint8_t>& cmyk, int width, int height) {
    QImage out(width, height, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = cmyk.data() + size_t(y) * width * 4;
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x, in += 4) {
            const int k = in[3];
            // Inverted values mean that 255 is no ink, so each channel is just scaled by k: 200
            // with k = 128 gives 100.
            line[x] = qRgb(in[0] * k / 255, in[1] * k / 255, in[2] * k / 255);
        }
    }
    return out;
}

}  // namespace

// The picture comes back as stored, not turned upright: the right orientation may stand in the
// stream, in the RAW file around it or in the main EXIF block, so callers pass the result to
// orient.
std::optional<QImage> decodeJPEG(Bytes data, ByteRange range, std::optional<int> maxPixel,
                                 const QColorSpace& untagged) {
    const auto header = readJPEGHeader(data, range);
    // Our own header walk comes first, because the size must be checked before buffers are made
    // and the component count chooses the path below.
    if (!header || !withinCeiling(header->width, header->height))
        return std::nullopt;
    tjhandle h = turbo();
    // The decoder reads the bytes directly, so they are all read in first.
    if (!h || !data.load(std::size_t(range.start), std::size_t(range.length())))
        return std::nullopt;
    const unsigned char* jpeg = data.data() + range.start;
    const unsigned long length = static_cast<unsigned long>(range.length());
    const tjscalingfactor f = scalingFor(header->width, header->height, maxPixel);
    // TJSCALED rounds up, so 1001 at 1/2 becomes 501. The decoder picks its scaling from the width
    // and height it is given, so these must be the numbers the buffers are made for.
    const int w = TJSCALED(header->width, f), hgt = TJSCALED(header->height, f);

    QImage image;
    if (header->components == 4) {
        // TurboJPEG does not turn four-component streams into RGB, so they are decoded as CMYK
        // first and converted afterwards.
        std::vector<std::uint8_t> cmyk(size_t(w) * hgt * 4);
        if (tjDecompress2(h, jpeg, length, cmyk.data(), w, w * 4, hgt, TJPF_CMYK, 0) != 0 && !harmlessWarning(h))
            return std::nullopt;
        image = rgbFromCMYK(cmyk, w, hgt);
    } else {
        image = QImage(w, hgt, QImage::Format_RGB32);
        if (image.isNull())
            return std::nullopt;
        // BGRX is how RGB32 lies in memory on a little-endian machine, so the decoder writes
        // straight into the picture, using Qt's row length.
        if (tjDecompress2(h, jpeg, length, image.bits(), w, int(image.bytesPerLine()), hgt, TJPF_BGRX, 0) != 0 &&
            !harmlessWarning(h))
            return std::nullopt;
    }
    if (image.isNull())
        return std::nullopt;
    // CMYK is turned into RGB by plain arithmetic above, not through its profile.
    const QColorSpace own = header->components == 4 ? sRGB() : fromICC(header->icc);
    // A readable profile in the stream wins; the caller's choice is used only without one.
    image.setColorSpace(own.isValid() ? own : untagged);
    if (maxPixel)
        image = scaledToMaxPixel(image, *maxPixel);
    return image.isNull() ? std::nullopt : std::optional(image);
}

}  // namespace ImageDecoding

using namespace ImageDecoding;

// ---------------------------------------------------------------- ImageSource state

namespace {

using HeifContext = std::shared_ptr<heif_context>;
using HeifHandle = std::shared_ptr<heif_image_handle>;

// Null stays null, so a handle can be tested to see whether the picture exists.
HeifHandle wrap(heif_image_handle* h) {
    return h ? HeifHandle(h, [](heif_image_handle* p) { heif_image_handle_release(p); }) : nullptr;
}

std::unique_ptr<LibRaw, RawReading::Closer> openRaw(Bytes bytes) {
    return RawReading::open(bytes);
}

// LibRaw's flip code as an EXIF orientation value.
int orientationFromFlip(int flip) {
    // The flip code is a set of bits: 1 mirrors left to right, 2 top to bottom, 4 swaps the axes.
    // Code 3 is thus a half turn (EXIF 3), and 6 and 5 are the quarter turns (EXIF 6 and 8). Codes
    // outside the table count as upright.
    static const int table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip < 8 ? table[flip] : 1;
}

bool startsWith(Bytes b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.load(at, n) && std::memcmp(b.data() + at, text, n) == 0;
}

bool isHEIF(Bytes b) {
    if (!startsWith(b, 4, "ftyp") || b.size() < 12)
        return false;
    // Only the main brand at byte 8 is compared, not the compatible brands listed after it.
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif"})
        if (startsWith(b, 8, brand))
            return true;
    return false;
}

bool isTIFF(Bytes b) {
    return startsWith(b, 0, "II*") || startsWith(b, 0, "MM\0*");
}

}  // namespace

// What is known about one open file. Most fields are filled behind a once_flag, so reach them
// through the accessor or the call_once that fills them; read directly before that, they are
// merely empty.
struct ImageSource::State {
    QString path;
    Kind kind = Kind::qtImage;
    // Null for a clip, which open returns before any file is opened. The methods here call bytes()
    // only for the other kinds.
    std::shared_ptr<FileBytes> file;

    // How a RAW file stores its previews.
    enum class RawLayout { tiff, cr3, other } rawLayout = RawLayout::other;

    // The stored preview when it is a JPEG (in the file, or copied out by LibRaw).
    struct PreviewJPEG {
        // The range counts from the start of this data, which can be the whole file, its EXIF
        // block or ownedPreview.
        Bytes data;
        ByteRange range;
        int width = 0, height = 0;
    };

    // These nest in one direction: properties use facts and header, while facts and preview use
    // header. A call the other way round would wait for itself and hang.
    std::once_flag factsOnce, propertiesOnce, previewOnce, headerOnce, heifOnce;
    ExifFacts facts;  // what the file's own EXIF says
    Properties properties;
    std::optional<JPEGHeader> header;  // kind jpeg
    std::optional<PreviewJPEG> previewJPEG;
    // previewJPEG may point into this array, so it must not change once findPreview has run.
    QByteArray ownedPreview;  // LibRaw's copy of a thumbnail
    HeifContext heif;         // kind heif
    HeifHandle primary, thumbnail;

    Bytes bytes() const { return file->bytes(); }

    const std::optional<JPEGHeader>& jpegHeader() {
        std::call_once(headerOnce, [&] { header = readJPEGHeader(bytes(), {0, std::int64_t(bytes().size())}); });
        return header;
    }

    // A failure at any step leaves the remaining handles null and is not tried again, so users
    // test the handles instead of a result.
    void openHEIF() {
        std::call_once(heifOnce, [&] {
            heif_context* ctx = heif_context_alloc();
            if (!ctx)
                return;
            heif = HeifContext(ctx, [](heif_context* c) { heif_context_free(c); });
            // libheif works on our bytes without a copy, so all are loaded first and must stay
            // valid as long as the context. Members are destroyed in reverse order, which releases
            // the handles and the context before the file.
            if (!bytes().loadAll() ||
                heif_context_read_from_memory_without_copy(ctx, bytes().data(), bytes().size(), nullptr).code !=
                    heif_error_Ok)
                return;
            heif_image_handle* h = nullptr;
            if (heif_context_get_primary_image_handle(ctx, &h).code != heif_error_Ok)
                return;
            primary = wrap(h);
            heif_item_id id = 0;
            // There is room for one id only, so the first thumbnail is taken even when the file
            // lists more.
            if (heif_image_handle_get_list_of_thumbnail_IDs(h, &id, 1) == 1) {
                heif_image_handle* t = nullptr;
                if (heif_image_handle_get_thumbnail(h, id, &t).code == heif_error_Ok)
                    thumbnail = wrap(t);
            }
        });
    }

    const ExifFacts& exif() {
        std::call_once(factsOnce, [&] { readFacts(); });
        return facts;
    }
    // The colour space of the main picture when it carries no profile of its own.
    QColorSpace fileColorSpace();
    void readFacts();
    void readProperties();
    void findPreview();
};

// HEIF files, pictures read by Qt and clips are left without facts. For the first two the decoder
// applies the stored turn itself, so no orientation is needed afterwards.
void ImageSource::State::readFacts() {
    if (kind == Kind::jpeg) {
        if (const auto& h = jpegHeader(); h && h->exif)
            facts = ::exifFacts(bytes().subspan(h->exif->start, h->exif->length()));
    } else if (kind == Kind::raw && rawLayout == RawLayout::tiff) {
        facts = ::exifFacts(bytes());
    } else if (kind == Kind::raw && rawLayout == RawLayout::cr3) {
        if (const auto cr3 = CR3Reader::make(bytes())) {
            // A missing block becomes empty data, which cannot be opened as TIFF. Without CMT2 the
            // colour space is therefore looked up through the main block.
            const auto slice = [&](std::optional<ByteRange> r) {
                return r ? bytes().subspan(r->start, r->length()) : Bytes{};
            };
            facts = ::exifFacts(slice(cr3->mainTIFF()), slice(cr3->exifTIFF()));
        }
    } else if (kind == Kind::raw) {
        // Only the orientation comes from LibRaw here. The colour space stays absent, which
        // colorSpaceFromExif takes as sRGB.
        if (auto raw = openRaw(bytes()))
            facts.orientation = orientationFromFlip(raw->imgdata.sizes.flip);
    }
}

// A size that cannot be read stays absent. fullResolution takes that as 0 and goes straight to the
// full decode.
void ImageSource::State::readProperties() {
    Properties& p = properties;
    p.orientation = exif().orientation;
    p.exifColorSpace = exif().colorSpace;
    switch (kind) {
        case Kind::jpeg:
            if (const auto& h = jpegHeader()) {
                p.pixelWidth = h->width;
                p.pixelHeight = h->height;
            }
            break;
        case Kind::heif:
            openHEIF();
            if (primary) {
                // As stored, like every other kind; libheif turns the picture itself.
                p.pixelWidth = heif_image_handle_get_ispe_width(primary.get());
                p.pixelHeight = heif_image_handle_get_ispe_height(primary.get());
            }
            break;
        case Kind::raw:
            if (auto raw = openRaw(bytes())) {
                const auto& s = raw->imgdata.sizes;
                if (s.width > 0 && s.height > 0) {
                    p.pixelWidth = s.width;
                    p.pixelHeight = s.height;
                }
                // LibRaw's flip only fills the gap; an orientation from the file's own EXIF wins.
                if (!p.orientation)
                    p.orientation = orientationFromFlip(s.flip);
            }
            break;
        case Kind::qtImage: {
            FileReaderDevice device(path);
            device.open(QIODevice::ReadOnly);
            QImageReader reader(&device, lowerExtension(path).toLatin1());
            // Asks the format's reader for the size without decoding pixels; it is invalid when
            // the format cannot tell.
            const QSize size = reader.size();
            if (size.isValid()) {
                p.pixelWidth = size.width();
                p.pixelHeight = size.height();
            }
            break;
        }
        case Kind::clip:
            break;
    }
}

// Four-component files are left out because decodeJPEG turns them into RGB by arithmetic and
// ignores their profile. Otherwise the embedded profile comes first and the EXIF entry second.
QColorSpace ImageSource::State::fileColorSpace() {
    if (kind == Kind::jpeg)
        if (const auto& h = jpegHeader(); h && h->components != 4)
            if (const QColorSpace own = fromICC(h->icc); own.isValid())
                return own;
    return colorSpaceFromExif(exif().colorSpace);
}

// A TIFF-based RAW file gives the first picture of its main IFD chain, not its largest; display
// and fullResolution look for that one themselves. Clips, HEIF and Qt pictures leave previewJPEG
// empty.
void ImageSource::State::findPreview() {
    const auto fromRange = [&](Bytes data, ByteRange r) -> std::optional<PreviewJPEG> {
        const auto size = EmbeddedJPEG::jpegSize(data, r);
        if (!size)
            return std::nullopt;
        return PreviewJPEG{data, r, size->width, size->height};
    };
    if (kind == Kind::jpeg) {
        // The EXIF thumbnail, found by the same walk as a RAW file's JPEGs.
        const auto& h = jpegHeader();
        if (!h || !h->exif)
            return;
        // The offsets inside an EXIF block count from its own start, so the block and not the file
        // is stored beside the range.
        const Bytes exif = bytes().subspan(h->exif->start, h->exif->length());
        if (const auto c = EmbeddedJPEG::largest(exif))
            previewJPEG = PreviewJPEG{exif, c->range, c->width, c->height};
    } else if (kind == Kind::raw) {
        if (rawLayout == RawLayout::tiff) {
            if (const auto tiff = TIFFReader::make(bytes()))
                if (const auto r = tiff->chainPreviewRange())
                    previewJPEG = fromRange(bytes(), *r);
        } else if (rawLayout == RawLayout::cr3) {
            if (const auto c = EmbeddedJPEG::largest(bytes()))
                previewJPEG = PreviewJPEG{bytes(), c->range, c->width, c->height};
        } else if (auto raw = openRaw(bytes())) {
            if (raw->unpack_thumb() == LIBRAW_SUCCESS && raw->imgdata.thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG &&
                raw->imgdata.thumbnail.thumb && raw->imgdata.thumbnail.tlength > 0 &&
                raw->imgdata.thumbnail.tlength <= bytes().size()) {
                // LibRaw's thumbnail goes away with the raw object at the end of this branch, so
                // it is copied, and the view below is made on the copy.
                ownedPreview = QByteArray(raw->imgdata.thumbnail.thumb, int(raw->imgdata.thumbnail.tlength));
                const Bytes own(reinterpret_cast<const std::uint8_t*>(ownedPreview.constData()),
                                size_t(ownedPreview.size()));
                previewJPEG = fromRange(own, {0, std::int64_t(own.size())});
            }
        }
    }
}

// ---------------------------------------------------------------- ImageSource

std::optional<ImageSource> ImageSource::open(const QString& path) {
    auto state = std::make_shared<State>();
    state->path = path;
    const QString ext = lowerExtension(path);
    // A clip is recognised by its extension alone, before anything is opened, so even a missing
    // clip file gives a source.
    if (VideoFile::extensions().contains(ext)) {
        state->kind = Kind::clip;
        return ImageSource(state);
    }
    state->file = FileBytes::open(path);
    if (!state->file)
        return std::nullopt;
    const Bytes b = state->bytes();
    // The content decides, so a JPEG named like a RAW file is read as the JPEG it is.
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
        state->kind = Kind::jpeg;
    } else if (CR3Reader::make(b)) {
        state->kind = Kind::raw;
        state->rawLayout = State::RawLayout::cr3;
    } else if (isHEIF(b)) {
        state->kind = Kind::heif;
    } else if (PhotoScanner::rawExtensions().contains(ext)) {
        // A TIFF-based RAW file begins like any other TIFF, so once the content tests have failed
        // the extension has to decide.
        state->kind = Kind::raw;
        state->rawLayout = isTIFF(b) ? State::RawLayout::tiff : State::RawLayout::other;
    } else {
        // The rest is left to Qt without a test, so open also succeeds for a file nothing can
        // read; that shows at the decode.
        state->kind = Kind::qtImage;
    }
    return ImageSource(state);
}

const QString& ImageSource::path() const {
    return d->path;
}
ImageSource::Kind ImageSource::kind() const {
    return d->kind;
}
Bytes ImageSource::bytes() const {
    return d->file ? d->file->bytes() : Bytes{};
}
bool ImageSource::readFailed() const {
    // Tells only about reads made so far, so ask it after the bytes have been used.
    return d->file && d->file->failed();
}

const ImageSource::Properties& ImageSource::properties() const {
    std::call_once(d->propertiesOnce, [&] { d->readProperties(); });
    return d->properties;
}

const ExifFacts& ImageSource::exifFacts() const {
    return d->exif();
}

// 0 when there is no stored preview. The size comes from headers and no pixels are decoded, so the
// Decode functions can judge a preview before they pay for it.
int ImageSource::storedPreviewLongEdge() const {
    if (d->kind == Kind::heif) {
        d->openHEIF();
        return d->thumbnail ? longEdge(heif_image_handle_get_width(d->thumbnail.get()),
                                       heif_image_handle_get_height(d->thumbnail.get()))
                            : 0;
    }
    std::call_once(d->previewOnce, [&] { d->findPreview(); });
    return d->previewJPEG ? longEdge(d->previewJPEG->width, d->previewJPEG->height) : 0;
}

// EmbeddedJPEG::decode uses this for pictures that carry no profile: the preview's own profile
// first, else the space of the file.
QColorSpace ImageSource::storedPreviewColorSpace() const {
    std::call_once(d->previewOnce, [&] { d->findPreview(); });
    if (d->previewJPEG)
        if (const auto h = readJPEGHeader(d->previewJPEG->data, d->previewJPEG->range); h && h->components != 4)
            if (const QColorSpace own = fromICC(h->icc); own.isValid())
                return own;
    return d->fileColorSpace();
}

namespace {

// Accepts a null handle and returns nothing for it, so callers pass the primary or thumbnail
// handle without a test.
std::optional<QImage> decodeHEIF(heif_image_handle* handle, std::optional<int> maxPixel) {
    if (!handle || !withinCeiling(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)))
        return std::nullopt;
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* img = nullptr;
    if (heif_decode_image(handle, &img, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok)
        return std::nullopt;
    // Frees the decoded image on each way out. The QImage below first wraps its plane, and the
    // change of format makes the copy that outlives it.
    std::unique_ptr<heif_image, void (*)(const heif_image*)> owner(img, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(img, heif_channel_interleaved);
    const int h = heif_image_get_height(img, heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0)
        return std::nullopt;
    QImage image = QImage(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                       .convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;

    QColorSpace space;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (!icc.isEmpty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            space = QColorSpace::fromIccProfile(icc);
    } else if (type == heif_color_profile_type_nclx) {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok && nclx) {
            // Of the numeric colour descriptions only the P3 primaries are told apart; others
            // leave the space invalid, and it becomes sRGB below.
            if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1)
                space = QColorSpace(QColorSpace::DisplayP3);
            heif_nclx_color_profile_free(nclx);
        }
    }
    image.setColorSpace(space.isValid() ? space : sRGB());
    return maxPixel ? scaledToMaxPixel(image, *maxPixel) : image;
}

std::optional<QImage> decodeWithLibRaw(Bytes bytes, std::optional<int> maxPixel) {
    auto raw = openRaw(bytes);  // one LibRaw object per decode: they are not shareable
    if (!raw)
        return std::nullopt;
    const auto& s = raw->imgdata.sizes;
    // The raw size includes the sensor's margins and can be larger than the picture, so both are
    // checked before unpacking needs the memory.
    if (!withinCeiling(s.raw_width, s.raw_height) || !withinCeiling(s.width, s.height))
        return std::nullopt;
    auto& params = raw->imgdata.params;
    params.output_bps = 8;
    params.output_color = 1;  // sRGB
    params.use_camera_wb = 1;
    // Half size makes one pixel from each 2x2 block of the sensor and skips the interpolation, so
    // it is used only when half is still enough: a 6000 pixel edge qualifies for 3000 but not for
    // 3001.
    params.half_size = maxPixel && longEdge(s.width, s.height) / 2 >= *maxPixel;
    if (!RawReading::unpack(*raw) || raw->dcraw_process() != LIBRAW_SUCCESS)
        return std::nullopt;
    int error = 0;
    libraw_processed_image_t* out = raw->dcraw_make_mem_image(&error);
    if (!out)
        return std::nullopt;
    // The bitmap is a block of its own beside the LibRaw object and has to be freed by LibRaw's
    // matching call.
    std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> owner(out, LibRaw::dcraw_clear_mem);
    // Checked before the data is wrapped, so that the rows read below lie inside the buffer.
    if (out->type != LIBRAW_IMAGE_BITMAP || out->colors != 3 || out->bits != 8 || out->width == 0 || out->height == 0 ||
        qint64(out->data_size) < qint64(out->width) * out->height * 3)
        return std::nullopt;
    // The rows are packed without padding, so their length is given; QImage would otherwise expect
    // each row to fill a multiple of four bytes. A width of 1001 gives rows of 3003 bytes.
    QImage image = QImage(out->data, out->width, out->height, out->width * 3, QImage::Format_RGB888)
                       .convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    image.setColorSpace(sRGB());
    return maxPixel ? scaledToMaxPixel(image, *maxPixel) : image;
}

std::optional<QImage> decodeWithQt(const QString& path, std::optional<int> maxPixel) {
    static std::once_flag limitOnce;
    // Our own ceiling is checked first; Qt's smaller default would refuse large panoramas.
    std::call_once(limitOnce, [] {
        // The limit is in megabytes and holds for the whole process: four bytes for each pixel of
        // the ceiling, plus 1 for what the division cuts off.
        QImageReader::setAllocationLimit(int(maxPixelCount * 4 / (1024 * 1024)) + 1);
        // Qt's TIFF reader lets libtiff print every unknown tag; nothing is logged here.
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
    });
    FileReaderDevice device(path);
    if (!device.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&device, lowerExtension(path).toLatin1());
    // The reader turns the picture itself, so orient is not called for this kind.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A file that does not state its size passes here; the allocation limit set above still bounds
    // the read.
    if (size.isValid() && !withinCeiling(size.width(), size.height()))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (!image.colorSpace().isValid())
        image.setColorSpace(sRGB());
    image = normalized(image);
    return maxPixel ? scaledToMaxPixel(image, *maxPixel) : image;
}

}  // namespace

std::optional<QImage> ImageSource::storedPreview(std::optional<int> maxPixel) const {
    // The decode runs first, because a failure shows only once the bytes are touched. decodeImage
    // keeps the same order.
    auto image = readStoredPreview(maxPixel);
    // Bytes the file no longer held read as 0: nothing made from them is shown.
    return readFailed() ? std::nullopt : image;
}

std::optional<QImage> ImageSource::decodeImage(std::optional<int> maxPixel) const {
    auto image = readImage(maxPixel);
    return readFailed() ? std::nullopt : image;
}

std::optional<QImage> ImageSource::readStoredPreview(std::optional<int> maxPixel) const {
    if (d->kind == Kind::heif) {
        d->openHEIF();
        return decodeHEIF(d->thumbnail.get(), maxPixel);
    }
    std::call_once(d->previewOnce, [&] { d->findPreview(); });
    if (!d->previewJPEG)
        return std::nullopt;
    // The file's colour space is only the fallback for a preview without a profile.
    const auto image = decodeJPEG(d->previewJPEG->data, d->previewJPEG->range, maxPixel, d->fileColorSpace());
    if (!image)
        return std::nullopt;
    // Turned by the orientation of the file, whereas EmbeddedJPEG::decode asks the embedded JPEG
    // first. If the turned picture cannot be made, the unturned one is returned.
    if (auto upright = EmbeddedJPEG::orient(*image, d->exif().orientation.value_or(1)))
        return upright;
    return image;
}

std::optional<QImage> ImageSource::readImage(std::optional<int> maxPixel) const {
    switch (d->kind) {
        case Kind::jpeg: {
            const auto image = decodeJPEG(bytes(), {0, std::int64_t(bytes().size())}, maxPixel, d->fileColorSpace());
            if (!image)
                return std::nullopt;
            if (auto upright = EmbeddedJPEG::orient(*image, d->exif().orientation.value_or(1)))
                return upright;
            return image;
        }
        case Kind::heif:
            d->openHEIF();
            return decodeHEIF(d->primary.get(), maxPixel);
        case Kind::raw:
            // LibRaw applies the flip while it makes the bitmap, so the result is already upright.
            return decodeWithLibRaw(bytes(), maxPixel);
        case Kind::qtImage:
            return decodeWithQt(d->path, maxPixel);
        case Kind::clip:
            return std::nullopt;  // clip frames are read by the clip reader
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- the pipeline's decoders

namespace {

// Goes by the extension, like ImageSource::open, so both agree on what a clip is.
bool isClip(const QString& url) {
    return VideoFile::extensions().contains(lowerExtension(url));
}

// Every decoder shows a clip by its frame at one second into it.
constexpr double clipFrameAt = 1.0;

// A preview under this long edge is not worth showing even for a moment.
constexpr int interimFloor = 1000;

}  // namespace

namespace Decode {

std::optional<QImage> embeddedPreview(const ImageSource& source, std::optional<int> maxPixel) {
    return source.storedPreview(maxPixel);
}

std::optional<QImage> full(const QString& url, std::optional<int> maxPixel) {
    if (isClip(url))
        return VideoFile::frame(url, maxPixel, clipFrameAt);
    const auto source = ImageSource::open(url);
    return source ? source->decodeImage(maxPixel) : std::nullopt;
}

// Tries the cheap sources first: the stored preview, then the largest embedded JPEG, then the full
// decode. The last field of the result is true for a final picture and false for an interim one
// that a full decode would better.
std::optional<DisplayDecode> display(const QString& url, int m) {
    if (isClip(url)) {
        if (auto frame = VideoFile::frame(url, m, clipFrameAt))
            return DisplayDecode{*frame, DecodeSource::videoFrame, true};
        return std::nullopt;
    }
    const auto source = ImageSource::open(url);
    if (!source)
        return std::nullopt;
    // Three quarters of the wanted size count as final. For m = 2000 that is 1500: a preview of
    // 1600 is final, one of 1200 is interim and one of 800 leads on to the full decode.
    const int t = (3 * m) / 4;

    // A preview that would come out under both the final size and the interim
    // floor can never be shown, so it is not decoded; only its size counts.
    std::optional<QImage> preview;
    int p = 0;
    // Capped at m, since the decode would shrink a larger preview to that anyway.
    const int stated = std::min(source->storedPreviewLongEdge(), m);
    if (stated > 0) {
        if (stated >= t || stated >= interimFloor) {
            preview = embeddedPreview(*source, m);
            if (preview && longEdge(*preview) >= t)
                return DisplayDecode{*preview, DecodeSource::embedded, true};
            // p is the size an embedded JPEG must beat. A preview that failed to decode counts as
            // 0, which leaves the way open for the candidate below.
            p = preview ? longEdge(*preview) : 0;
        } else {
            // The skipped preview still counts with its size, so the same small JPEG is not
            // decoded below as if it were a better one.
            p = stated;
        }
    }

    std::optional<QImage> interim;
    DecodeSource interimSource = DecodeSource::embedded;
    if (isOnRawList(url)) {
        if (const auto candidate = EmbeddedJPEG::largest(source->bytes()); candidate && candidate->longSide() > p) {
            if (auto extracted = EmbeddedJPEG::decode(*candidate, *source, m)) {
                // Judged by the side stored in the file, not by the edge of the decoded picture.
                if (candidate->longSide() >= t)
                    return DisplayDecode{*extracted, DecodeSource::extracted, true};
                interim = std::move(extracted);
                interimSource = DecodeSource::extracted;
            }
        }
    }
    // An extracted picture was larger than the preview, so it keeps its place.
    if (!interim && preview)
        interim = preview;

    if (interim && longEdge(*interim) >= interimFloor)
        return DisplayDecode{*interim, interimSource, false};
    if (auto image = source->decodeImage(m))
        return DisplayDecode{*image, DecodeSource::full, true};
    return std::nullopt;
}

// Takes a stored JPEG only when it comes close to the full size of the image; otherwise the image
// itself is decoded without a size limit.
std::optional<SourcedImage> fullResolution(const QString& url) {
    if (isClip(url)) {
        if (auto frame = VideoFile::frame(url, std::nullopt, clipFrameAt))
            return SourcedImage{*frame, DecodeSource::videoFrame};
        return std::nullopt;
    }
    const auto source = ImageSource::open(url);
    if (!source)
        return std::nullopt;
    const auto& props = source->properties();
    const int f = std::max(props.pixelWidth.value_or(0), props.pixelHeight.value_or(0));
    // Nine tenths, so that a preview slightly smaller than the picture still counts: for 6000 the
    // threshold is 5400, which 5616 passes and 1920 does not.
    const int threshold = (9 * f) / 10;
    // Without a known size the threshold would be 0 and any preview would pass, so the full decode
    // is used.
    if (f > 0) {
        // The stated size is tested first to spare a useless decode, and the decoded edge again
        // because that is what gets returned.
        if (source->storedPreviewLongEdge() >= threshold)
            if (const auto preview = embeddedPreview(*source, std::nullopt); preview && longEdge(*preview) >= threshold)
                return SourcedImage{*preview, DecodeSource::embedded};
        if (isOnRawList(url))
            if (const auto candidate = EmbeddedJPEG::largest(source->bytes());
                candidate && candidate->longSide() >= threshold)
                if (auto extracted = EmbeddedJPEG::decode(*candidate, *source, std::nullopt))
                    return SourcedImage{*extracted, DecodeSource::extracted};
    }
    if (auto image = source->decodeImage(std::nullopt))
        return SourcedImage{*image, DecodeSource::full};
    return std::nullopt;
}

std::optional<QImage> thumb(const QString& url, int maxPixel) {
    if (isClip(url))
        return VideoFile::frame(url, maxPixel, clipFrameAt);
    const auto source = ImageSource::open(url);
    if (!source)
        return std::nullopt;
    // The stored preview when the file has one, unless it is too small to show
    // in a grid; else a thumbnail made from the image.
    if (source->storedPreviewLongEdge() > 0)
        if (auto preview = embeddedPreview(*source, maxPixel); preview && longEdge(*preview) > 149)
            return preview;
    // Also reached when a stored preview exists but fails to decode or comes out at 149 pixels or
    // less.
    return source->decodeImage(maxPixel);
}

// Counts the brightness of a fixed 96x64 sample, so the counting costs the same for any picture,
// and scales the counts so that the fullest bin is 1. A null picture or fewer than one bin gives
// an empty list.
QList<double> histogram(const QImage& image, int bins) {
    if (bins < 1 || image.isNull())
        return {};
    // Fast scaling picks existing pixels and does not average them, so bright and dark extremes
    // stay in the count. The target format puts red, green and blue in bytes 0 to 2 on any
    // machine.
    const QImage canvas = image.scaled(96, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                              .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull() || canvas.width() != 96 || canvas.height() != 64)
        return {};
    QList<double> counts(bins, 0.0);
    for (int y = 0; y < 64; ++y) {
        const uchar* px = canvas.constScanLine(y);
        for (int x = 0; x < 96; ++x, px += 4) {
            // The Rec. 709 weights add up to 1, so the brightness stays between 0 and 255.
            const double l = 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
            // Dividing by 256 keeps the brightest value inside the last bin: with 64 bins, 255
            // gives 63.75 and so bin 63. The minimum guards that limit against rounding.
            counts[std::min(bins - 1, int(l / 256.0 * bins))] += 1;
        }
    }
    const double top = *std::max_element(counts.begin(), counts.end());
    // With 6144 samples the fullest bin holds at least 1; at exactly 1 the counts are already in
    // range.
    if (top > 1)
        for (double& c : counts)
            c /= top;
    return counts;
}

}  // namespace Decode
