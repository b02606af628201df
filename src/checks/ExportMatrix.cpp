/*
 * Reads back what an image file says about itself: its metadata, colour profile name, pixel layout
 * and upright size. props fills one table in two steps: the metadata library goes first, then the
 * file is opened as an image, which adds the layout, replaces sizes with those from the codec and
 * fills a few gaps. The second step looks at what the first one found, so their order matters.
 * metadataSize works separately, comparing the sizes the metadata names and falling back to
 * embedded previews. Errors from the metadata library end in a missing entry, not in an exception
 * for the caller.
 */
#include "checks/ExportMatrix.h"

#include "checks/Exiv2Ready.h"
#include "imaging/EmbeddedJPEG.h"
#include "imaging/ImageDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace ExportMatrix {

namespace {

// Checks no bounds, so callers test the range first. The bytes are read as unsigned because a char
// of 0x80 or more could be negative and spoil the upper bits. 00 00 00 84 gives 132.
quint32 be32(const QByteArray& d, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Subtracts instead of adding, so that huge offsets from a damaged file can't overflow into a
// pass. With 200 bytes, 12 bytes at 190 fail, because 12 is more than the 10 that remain.
bool fits(const QByteArray& d, quint64 at, quint64 length) {
    return at <= quint64(d.size()) && length <= quint64(d.size()) - at;
}

// Reads the older form of the description: type and reserved bytes, the text length at 8, the text
// from 12. The size test comes first, so size - 12 can't wrap: a tag of 24 bytes allows at most 12
// bytes of text.
QString textDescription(const QByteArray& d, quint32 at, quint32 size) {
    if (size < 12 || !fits(d, at, size))
        return {};
    const quint32 count = be32(d, at + 8);
    if (count == 0 || count > size - 12)
        return {};
    QByteArray ascii = d.mid(at + 12, count);
    // The stored length includes the closing zero, which must not end up in the name.
    if (const qsizetype nul = ascii.indexOf('\0'); nul >= 0)
        ascii.truncate(nul);
    return QString::fromLatin1(ascii);
}

// Reads the newer form, UTF-16 text found through a table of languages. The record count is at 8,
// the record size at 12, and the table starts at 16.
QString multiLanguage(const QByteArray& d, quint32 at, quint32 size) {
    if (size < 16 || !fits(d, at, size))
        return {};
    const quint32 records = be32(d, at + 8), recordSize = be32(d, at + 12);
    // The product is taken in 64 bits, since two large 32-bit counts could otherwise wrap to a
    // small number and pass. A record under 12 bytes couldn't hold its own length and offset.
    if (records == 0 || recordSize < 12 || quint64(records) * recordSize > size - 16)
        return {};
    // The first record is the profile's own language; others are translations.
    const quint32 length = be32(d, at + 16 + 4), offset = be32(d, at + 16 + 8);
    // The offset counts from the start of the tag, not of the profile. The text must lie inside
    // both the data and the tag, and an odd length can't be UTF-16.
    if (length % 2 || !fits(d, quint64(at) + offset, length) || quint64(offset) + length > size)
        return {};
    QString text;
    for (quint32 i = 0; i < length; i += 2) {
        const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at + offset + i;
        text.append(QChar(char16_t(p[0] << 8 | p[1])));
    }
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    return text;
}

}  // namespace

// Finds the profile's name by walking its tag table: a 128-byte header, the tag count, then
// entries of 12 bytes with name, offset and size. An empty result stands for a damaged profile as
// well as for one without a usable name.
QString iccDescription(const QByteArray& profile) {
    if (profile.size() < 132 || profile.mid(36, 4) != "acsp")
        return {};
    const quint32 tags = be32(profile, 128);
    // Checks the whole table once, so the loop can read its entries without further tests. The
    // third entry, for example, starts at 132 + 24 = 156.
    if (!fits(profile, 132, quint64(tags) * 12))
        return {};
    for (quint32 i = 0; i < tags; ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (profile.mid(entry, 4) != "desc")
            continue;
        const quint32 at = be32(profile, entry + 4), size = be32(profile, entry + 8);
        // Only the four type bytes are checked here; the reader chosen below checks the rest
        // against the tag's size.
        if (!fits(profile, at, 4))
            return {};
        const QByteArray type = profile.mid(at, 4);
        // The same four letters name the tag and, separately, one of the two types its data can
        // have.
        if (type == "desc")
            return textDescription(profile, at, size);
        if (type == "mluc")
            return multiLanguage(profile, at, size);
        return {};
    }
    return {};
}

namespace {

QString text(const Exiv2::Metadatum& d) {
    return QString::fromStdString(d.toString()).trimmed();
}

// Degrees from the three rationals of a GPS coordinate.
std::optional<double> degrees(const Exiv2::Metadatum& d) {
    // The sign isn't applied: south and west stay in the reference entries, which readExif stores
    // beside the value.
    if (d.count() < 3)
        return std::nullopt;
    // Each step divides by 60 more than the last: 48/1, 30/1 and 36/1 give 48 + 0.5 + 0.01 =
    // 48.51. A zero denominator drops the whole coordinate, as a part of it would be a different
    // place.
    double value = 0, scale = 1;
    for (long i = 0; i < 3; ++i) {
        const Exiv2::Rational r = d.toRational(i);
        if (r.second == 0)
            return std::nullopt;
        value += double(r.first) / r.second / scale;
        scale *= 60;
    }
    return value;
}

// Sorts the entries into the {Exif}, {TIFF} and {GPS} tables and leaves out other groups, such as
// maker notes. It runs a second time for HEIF files whose Exif block was found another way. A tag
// that occurs twice keeps its last value.
void readExif(const Exiv2::ExifData& exif, QVariantMap& table) {
    QVariantMap e, tiff, gps;
    // The layout tags belong to a RAW file's own image; an export that copied
    // them would describe its pixels wrongly.
    static const QStringList tiffKeys = {"Make",        "Model",       "Software",
                                         "DateTime",    "Artist",      "Copyright",
                                         "Orientation", "Compression", "PhotometricInterpretation"};
    for (const Exiv2::Exifdatum& d : exif) {
        const QString group = QString::fromStdString(d.groupName());
        const QString tag = QString::fromStdString(d.tagName());
        if (group == QLatin1String("Photo")) {
            // Text and undefined data stay text; other types become a number, so 28/10 is stored
            // as 2.8. Of a tag with several numbers the first one is kept.
            e.insert(tag, d.typeId() == Exiv2::asciiString || d.typeId() == Exiv2::undefined ? QVariant(text(d))
                                                                                             : QVariant(d.toFloat()));
        } else if (group == QLatin1String("Image") && tiffKeys.contains(tag)) {
            // These three are codes to be compared as whole numbers, while the other listed tags
            // are text.
            if (tag == QLatin1String("Orientation") || tag == QLatin1String("Compression") ||
                tag == QLatin1String("PhotometricInterpretation"))
                tiff.insert(tag, int(d.toLong()));
            else
                tiff.insert(tag, text(d));
        } else if (group == QLatin1String("GPSInfo")) {
            // Coordinates become decimal degrees and lose their first three letters, so
            // "GPSLatitude" is stored as "Latitude". One that can't be worked out is left out, not
            // stored as zero.
            if (tag == QLatin1String("GPSLatitude") || tag == QLatin1String("GPSLongitude")) {
                if (const auto v = degrees(d))
                    gps.insert(tag.mid(3), *v);
            } else if (tag == QLatin1String("GPSLatitudeRef") || tag == QLatin1String("GPSLongitudeRef")) {
                gps.insert(tag.mid(3), text(d));
            } else if (tag != QLatin1String("GPSTag")) {
                gps.insert(tag.mid(3), text(d));
            }
        }
    }
    // Empty tables aren't added, so that testing for the key tells whether anything was found.
    // readLayout relies on this before it searches a HEIF file again.
    if (!e.isEmpty())
        table.insert(QStringLiteral("{Exif}"), e);
    if (!tiff.isEmpty())
        table.insert(QStringLiteral("{TIFF}"), tiff);
    if (!gps.isEmpty())
        table.insert(QStringLiteral("{GPS}"), gps);
    // The orientation is also put at the top level, where readLayout can replace it without
    // changing the {TIFF} entry.
    if (const auto o = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); o != exif.end())
        table.insert(QStringLiteral("Orientation"), int(o->toLong()));
}

// Collects the IPTC fields under one set of names, then fills the gaps from XMP. Keywords and
// bylines may repeat and become lists; another field that repeats keeps its last value.
void readIPTC(const Exiv2::IptcData& iptcData, const Exiv2::XmpData& xmp, QVariantMap& table) {
    QVariantMap iptc;
    QStringList keywords, byline;
    for (const Exiv2::Iptcdatum& d : iptcData) {
        const QString tag = QString::fromStdString(d.tagName());
        const QString value = QString::fromUtf8(d.toString().c_str());
        if (tag == QLatin1String("Keywords"))
            keywords << value;
        else if (tag == QLatin1String("Byline"))
            byline << value;
        else if (tag == QLatin1String("Caption"))
            iptc.insert(QStringLiteral("Caption/Abstract"), value);
        else if (tag == QLatin1String("CountryName"))
            iptc.insert(QStringLiteral("Country/PrimaryLocationName"), value);
        else if (tag == QLatin1String("Copyright"))
            iptc.insert(QStringLiteral("CopyrightNotice"), value);
        else
            iptc.insert(tag, value);
    }
    // Files without an IPTC block (HEIC) carry the same fields in XMP.
    const auto xmpText = [&](const char* key) -> QString {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it == xmp.end())
            return {};
        QString v = QString::fromUtf8(it->toString().c_str());
        // The library prints a text with languages as lang="x-default" Sunset. Cutting after the
        // first space leaves Sunset; the language tag itself has no space in it.
        if (v.startsWith(QLatin1String("lang=")))
            v = v.mid(v.indexOf(QLatin1Char(' ')) + 1);
        return v;
    };
    // A list property holds its values separately, so they are read one by one; joined text
    // couldn't be split again if a keyword contained a comma.
    const auto xmpList = [&](const char* key) {
        QStringList list;
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        if (it != xmp.end())
            for (long i = 0; i < it->count(); ++i)
                list << QString::fromUtf8(it->toString(i).c_str());
        return list;
    };
    const struct {
        const char* xmpKey;
        const char* iptcKey;
    } texts[] = {{"Xmp.dc.title", "ObjectName"},
                 {"Xmp.dc.description", "Caption/Abstract"},
                 {"Xmp.dc.rights", "CopyrightNotice"},
                 {"Xmp.photoshop.City", "City"},
                 {"Xmp.photoshop.Country", "Country/PrimaryLocationName"}};
    // A value from the IPTC block wins; XMP is used only for a name still absent, and an empty XMP
    // text adds nothing.
    for (const auto& t : texts)
        if (!iptc.contains(QLatin1String(t.iptcKey)))
            if (const QString v = xmpText(t.xmpKey); !v.isEmpty())
                iptc.insert(QLatin1String(t.iptcKey), v);
    // The lists are taken whole from one side or the other. Merging them would count a keyword
    // twice in a file that carries both forms.
    if (keywords.isEmpty())
        keywords = xmpList("Xmp.dc.subject");
    if (byline.isEmpty())
        byline = xmpList("Xmp.dc.creator");
    if (!keywords.isEmpty())
        iptc.insert(QStringLiteral("Keywords"), keywords);
    if (!byline.isEmpty())
        iptc.insert(QStringLiteral("Byline"), byline);
    if (!iptc.isEmpty())
        table.insert(QStringLiteral("{IPTC}"), iptc);
}

// What the pixel data is made of, from the file's header.
void readLayout(const QString& file, QVariantMap& table) {
    // A file that can't be opened as an image adds nothing. props notices that by the missing
    // width.
    const auto source = ImageSource::open(file);
    if (!source)
        return;
    // These values come first so that they stand when the codec below can't read the file; where
    // it can, its own sizes replace them.
    const auto& p = source->properties();
    if (p.pixelWidth)
        table.insert(QStringLiteral("PixelWidth"), *p.pixelWidth);
    if (p.pixelHeight)
        table.insert(QStringLiteral("PixelHeight"), *p.pixelHeight);
    if (p.orientation)
        table.insert(QStringLiteral("Orientation"), *p.orientation);
    QString model = QStringLiteral("RGB");
    int depth = 8;
    bool alpha = false;
    switch (source->kind()) {
        case ImageSource::Kind::jpeg: {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) {
                // The header comes before the pixel data, so the first mebibyte is read instead of
                // the whole picture.
                const QByteArray data = f.read(1 << 20);
                int w = 0, h = 0, sub = 0, space = 0;
                tjhandle tj = tjInitDecompress();
                // Parses the header without decoding a pixel. If that fails, the model stays RGB
                // and the size stays the one already stored.
                if (tj && tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(data.constData()),
                                              (unsigned long)data.size(), &w, &h, &sub, &space) == 0) {
                    if (space == TJCS_GRAY)
                        model = QStringLiteral("Gray");
                    else if (space == TJCS_CMYK || space == TJCS_YCCK)
                        model = QStringLiteral("CMYK");
                    table.insert(QStringLiteral("PixelWidth"), w);
                    table.insert(QStringLiteral("PixelHeight"), h);
                }
                // Outside the header test, so the handle is freed when the header can't be read
                // too.
                if (tj)
                    tjDestroy(tj);
            }
            break;
        }
        case ImageSource::Kind::heif: {
            // The picture handle exists only when both calls below succeed and is released inside
            // that branch; the context is freed on either path.
            heif_context* ctx = heif_context_alloc();
            heif_image_handle* handle = nullptr;
            if (heif_context_read_from_file(ctx, QFile::encodeName(file).constData(), nullptr).code == heif_error_Ok &&
                heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
                alpha = heif_image_handle_has_alpha_channel(handle);
                // An unknown depth is reported as a negative number, which becomes 8 here.
                depth = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle));
                // libheif hands the picture over already turned by the file's own
                // transforms, which are what a HEIF reader obeys: the size is
                // the turned one and nothing is left to turn. The EXIF tag stays
                // readable under {TIFF}.
                table.insert(QStringLiteral("PixelWidth"), heif_image_handle_get_width(handle));
                table.insert(QStringLiteral("PixelHeight"), heif_image_handle_get_height(handle));
                // Asks libheif for the profile only when the metadata library gave no name. A size
                // of zero means there is no embedded profile to read.
                if (!table.contains(QStringLiteral("ProfileName"))) {
                    QByteArray icc(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), '\0');
                    if (!icc.isEmpty() && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == 0)
                        if (const QString name = iccDescription(icc); !name.isEmpty())
                            table.insert(QStringLiteral("ProfileName"), name);
                }
                // Exif blocks some writers leave where the metadata library does not look.
                if (!table.contains(QStringLiteral("{Exif}")) && !table.contains(QStringLiteral("{GPS}"))) {
                    heif_item_id id = 0;
                    // Room for one ID is given, so this takes the first Exif block even if the
                    // file has several.
                    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
                        QByteArray blob(qsizetype(heif_image_handle_get_metadata_size(handle, id)), '\0');
                        if (blob.size() > 4 && heif_image_handle_get_metadata(handle, id, blob.data()).code == 0) {
                            // A big-endian offset to the TIFF header comes first.
                            const quint32 skip = be32(blob, 0);
                            // Added in 64 bits so that a huge offset can't wrap. With an offset of
                            // 6 in a block of 100 bytes, the TIFF header starts at 10 and 90 bytes
                            // are passed on.
                            if (quint64(skip) + 4 < quint64(blob.size())) {
                                // Caught here and not in props, because an exception leaving this
                                // block would skip the release of the handle and the context.
                                try {
                                    Exiv2::ExifData exif;
                                    Exiv2::ExifParser::decode(
                                        exif, reinterpret_cast<const Exiv2::byte*>(blob.constData()) + 4 + skip,
                                        uint32_t(blob.size() - 4 - qsizetype(skip)));
                                    readExif(exif, table);
                                } catch (const Exiv2::AnyError&) {
                                } catch (const std::exception&) {
                                }
                            }
                        }
                    }
                }
                // Must stay below the Exif step, since readExif may have just stored the tag's
                // value under this key. A 6 left here would make a reader turn the picture a
                // second time.
                table.insert(QStringLiteral("Orientation"), 1);
                heif_image_handle_release(handle);
            }
            heif_context_free(ctx);
            break;
        }
        // For the other kinds Qt names the pixel format without decoding the picture, and that
        // format tells model, depth and alpha. The size is the one stored above.
        default: {
            QImageReader reader(file);
            const QImage::Format format = reader.imageFormat();
            if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16 ||
                format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
                model = QStringLiteral("Gray");
            if (format == QImage::Format_Grayscale16 || format == QImage::Format_RGBA64 ||
                format == QImage::Format_RGBX64 || format == QImage::Format_RGBA64_Premultiplied)
                depth = 16;
            // Qt answers the alpha question for an image, not for a format, so a single pixel is
            // made for it. An unknown format would give a null image, so plain RGB takes its
            // place.
            alpha = QImage(1, 1, format == QImage::Format_Invalid ? QImage::Format_RGB32 : format).hasAlphaChannel();
            break;
        }
    }
    table.insert(QStringLiteral("ColorModel"), model);
    table.insert(QStringLiteral("Depth"), depth);
    table.insert(QStringLiteral("HasAlpha"), alpha);
}

}  // namespace

// The photo's size as seen upright, from metadata and without decoding the main picture. It is
// meant to work for RAW files too, where the first size the library reports may belong to a small
// preview.
QSizeF metadataSize(const QString& file) {
    CheckSupport::exiv2Ready();
    // A file the metadata library gives up on (one cut short inside its
    // data) still has the camera's own JPEGs, stored the sensor's way round.
    const auto fromPreviews = [&]() -> QSizeF {
        const auto source = ImageSource::open(file);
        if (!source)
            return {};
        const auto preview = EmbeddedJPEG::largest(source->bytes());
        if (!preview || preview->width <= 0 || preview->height <= 0)
            return {};
        // Orientations 5 to 8 swap the sides, so a stored 6000 x 4000 preview with orientation 6
        // gives 4000 x 6000. Without the tag nothing is turned.
        const bool turned = source->properties().orientation.value_or(1) > 4;
        return turned ? QSizeF(preview->height, preview->width) : QSizeF(preview->width, preview->height);
    };
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        if (!image.get())
            return {};
        image->readMetadata();
        // Every image directory names its own size (the main picture, the
        // sensor's, a preview's); the largest is the photo's.
        QHash<QString, std::pair<long, long>> sizes;
        // Width and height arrive as separate entries, so they are paired by directory and by the
        // first five letters of the tag. PixelXDimension and PixelYDimension meet under
        // "PhotoPixel" and can't mix with an ImageWidth from the same group.
        for (const Exiv2::Exifdatum& d : image->exifData()) {
            const std::string tag = d.tagName();
            const QString group = QString::fromStdString(d.groupName());
            if (d.count() != 1)
                continue;
            if (tag == "ImageWidth" || tag == "PixelXDimension")
                sizes[group + QString::fromStdString(tag.substr(0, 5))].first = d.toLong();
            else if (tag == "ImageLength" || tag == "ImageHeight" || tag == "PixelYDimension")
                sizes[group + QString::fromStdString(tag.substr(0, 5))].second = d.toLong();
        }
        // The reported size is the starting point, and a larger area replaces it: 160 x 120 has
        // 19,200 pixels and loses to 6000 x 4000 with 24,000,000. A directory that gave only one
        // side still has a zero and drops out. The product is taken in 64 bits.
        long width = image->pixelWidth(), height = image->pixelHeight();
        for (const auto& [w, h] : sizes)
            if (w > 0 && h > 0 && qint64(w) * h > qint64(width) * height) {
                width = w;
                height = h;
            }
        if (width <= 0 || height <= 0)
            return fromPreviews();
        const auto o = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // Done last, after the areas were compared, so that the sizes are compared the way round
        // they are stored.
        if (o != image->exifData().end() && o->toLong() > 4)
            std::swap(width, height);
        return QSizeF(double(width), double(height));
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    // Reached when the library threw, which it may do for a damaged file that still holds whole
    // previews.
    return fromPreviews();
}

// Gives an empty table for anything that isn't a readable picture, so a caller can test for that
// before looking at single entries.
QVariantMap props(const QString& file) {
    CheckSupport::exiv2Ready();
    QVariantMap table;
    if (!QFileInfo(file).isFile())
        return table;
    // What was stored before an error stays in the table, and the layout is still read afterwards:
    // a file with broken metadata can have intact pixels.
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        if (image.get()) {
            image->readMetadata();
            if (image->iccProfileDefined()) {
                const Exiv2::DataBuf* icc = image->iccProfile();
                const QString name =
                    iccDescription(QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_)));
                if (!name.isEmpty())
                    table.insert(QStringLiteral("ProfileName"), name);
            }
            readExif(image->exifData(), table);
            readIPTC(image->iptcData(), image->xmpData(), table);
        }
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    // Comes after the metadata because it searches for a profile name and Exif data only where
    // they are still missing, and because its orientation for HEIF files must be the last one
    // written.
    readLayout(file, table);
    // Without a width the file wasn't readable as a picture, so metadata found on its own is
    // dropped too.
    if (!table.contains(QStringLiteral("PixelWidth")))
        return {};
    return table;
}

}  // namespace ExportMatrix

#pragma GCC diagnostic pop
