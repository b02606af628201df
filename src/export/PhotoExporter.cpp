#include "export/PhotoExporter.h"

#include "export/CameraFrame.h"
#include "export/ExportCMYK.h"

#include "imaging/ImageDecoding.h"
#include "model/Model.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace PhotoExporter {

namespace {

// The file system's limit for one name, in bytes.
constexpr int nameBytes = 255;
// The longest suffix uniqueURL adds: "-" and six random characters.
constexpr int longestSuffix = 7;

bool exists(const QString& path) {
    return FileSystem::exists(path);
}

QString sidecarOf(const Photo& photo) {
    return removingExtension(photo.rawURL.value_or(photo.displayURL)) + QStringLiteral(".xmp");
}

bool isOwnFile(const Photo& photo, const QString& target) {
    const QString key = protectedKey(target);
    if (protectedKey(sidecarOf(photo)) == key)
        return true;
    if (photo.sidecar && protectedKey(*photo.sidecar) == key)
        return true;
    for (const QString& file : photo.files)
        if (protectedKey(file) == key)
            return true;
    return protectedKey(photo.displayURL) == key || (photo.rawURL && protectedKey(*photo.rawURL) == key);
}

bool hasTransparency(const QImage& image) {
    return image.hasAlphaChannel();
}

// The smallest DCT scale (1/2, 1/4, 1/8) whose result of a picture n long
// still reaches the target edge, as the long edge it gives; n itself when none does.
int scaledEdge(int n, int edge) {
    int scaled = n;
    for (int denom : {2, 4, 8}) {
        const int s = (n + denom - 1) / denom;  // the decoder rounds up
        if (s < edge)
            break;
        scaled = s;
    }
    return scaled;
}

// A JPEG bound for at most half its size is decoded at a DCT scale that
// still reaches the target; the area filter then does the rest in linear
// light. Decoding a quarter or less of the pixels is most of an export's time
// saved. Asking the decoder for exactly the scaled size picks that scale and
// leaves its own (gamma-encoded) shrinking out. fullEdge is the file's long
// edge, so a percentage keeps referring to the full picture.
std::optional<QImage> reducedDecode(const QString& url, const ExportOptions& options, int& fullEdge) {
    if (options.resize == ExportResize::original)
        return std::nullopt;
    const auto source = ImageSource::open(url);
    if (!source)
        return std::nullopt;
    const auto& props = source->properties();
    const int f = std::max(props.pixelWidth.value_or(0), props.pixelHeight.value_or(0));
    if (f <= 0)
        return std::nullopt;
    // A JPEG whose stored preview is as large as the picture is read the usual way.
    if (source->kind() != ImageSource::Kind::jpeg || source->storedPreviewLongEdge() >= (9 * f) / 10)
        return std::nullopt;
    const int n = f;
    const int edge = targetLongEdge(n, options);
    if (qint64(edge) * 2 > n)
        return std::nullopt;
    auto image = source->decodeImage(scaledEdge(n, edge));
    if (!image || image->isNull())
        return std::nullopt;
    fullEdge = n;
    return image;
}

}  // namespace

QString protectedKey(const QString& path) {
    return Paths::standardized(QDir::cleanPath(path)).toLower();
}

namespace {

// The first free of folder/stem + suffix + ext, suffixes as uniqueURL gives them.
QString firstFree(const QString& folder, const QString& stem, const QString& ext) {
    auto candidate = [&](const QString& suffix) { return folder + QLatin1Char('/') + stem + suffix + ext; };
    for (int n = 2; n <= 9999; ++n) {
        const QString c = candidate(QLatin1Char('-') + QString::number(n));
        if (!exists(c))
            return c;
    }
    // A random name is checked as well: the atomic write would replace whatever it met.
    for (;;) {
        const QString c =
            candidate(QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toUpper());
        if (!exists(c))
            return c;
    }
}

}  // namespace

QString uniqueURL(const QString& path) {
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const bool hasExtension = dot > 0;
    return firstFree(info.path(), hasExtension ? name.left(dot) : name, hasExtension ? name.mid(dot) : QString());
}

QString uniqueFolderURL(const QString& path) {
    if (!exists(path))
        return path;
    const QFileInfo info(path);
    return firstFree(info.path(), info.fileName(), QString());
}

QString fittingName(const QString& name, const QString& ext) {
    const qsizetype budget = nameBytes - 1 - longestSuffix - ext.toUtf8().size();
    QString out = name;
    if (out.toUtf8().size() > budget) {
        // Cut at the last character boundary that fits, never inside a letter or emoji.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, out);
        finder.toEnd();
        qsizetype at = out.size();
        while (at > 0 && out.left(at).toUtf8().size() > budget)
            at = finder.toPreviousBoundary();
        out = at > 0 ? out.left(at) : QString();
    }
    return out.isEmpty() ? QStringLiteral("photo") : out;
}

QString sourceURL(const Photo& photo, const ExportOptions& options) {
    if (options.developRAW && photo.rawURL)
        return *photo.rawURL;
    return photo.displayURL;
}

int targetLongEdge(int n, const ExportOptions& options) {
    switch (options.resize) {
        case ExportResize::original:
            return n;
        case ExportResize::longEdge:
            return std::min(n, std::max(options.longEdge, 16));
        case ExportResize::percent: {
            const int p = std::clamp(options.percent, 1, 100);
            if (qint64(n) * p < 100)
                return 1;
            return std::min<qint64>(n, qint64(n) * p / 100);
        }
    }
    return n;
}

ExportResult exportPhoto(const Photo& photo, const QString& folder, const std::optional<QString>& baseName,
                         const ExportOptions& options, const std::optional<IPTCMeta>& iptc,
                         const std::optional<GeoPoint>& location, const QSet<QString>& protectedPaths) {
    // 1–3: the name.
    const QString base = baseName.value_or(removingExtension(photo.name));
    const QString ext = ExportFormats::fileExtension(options.format);
    QString target = QDir(folder).filePath(fittingName(base, ext) + QLatin1Char('.') + ext);

    // 4: where it goes. A file of the photo itself or of the shoot is never
    // replaced, whatever the rule for existing files says.
    if (isOwnFile(photo, target) || protectedPaths.contains(protectedKey(target))) {
        target = uniqueURL(target);
        // A numbered name can itself be a file of the shoot (IMG_1-2.jpg of
        // another photo): walk on until one is free of both.
        while (isOwnFile(photo, target) || protectedPaths.contains(protectedKey(target))) {
            const QString next = uniqueURL(target);
            if (next == target)
                break;
            target = next;
        }
    } else if (exists(target)) {
        switch (options.ifExists) {
            case ExportConflict::number:
                target = uniqueURL(target);
                break;
            case ExportConflict::replace:
                break;
            case ExportConflict::skip:
                return ExportOutcome{ExportOutcome::Kind::skipped, target, false};
        }
    }

    // 5: the picture.
    const QString source = sourceURL(photo, options);
    std::optional<QImage> image;
    int fullEdge = 0;
    RawFallback fallback = RawFallback::none;
    if (options.developRAW && photo.rawURL) {
        image = developRAW(*photo.rawURL, options);
        if (!image) {
            image = Decode::full(*photo.rawURL, std::nullopt);
            fallback = RawFallback::rawPreview;
        }
        if (!image) {
            if (auto decoded = Decode::fullResolution(photo.displayURL))
                image = std::move(decoded->image);
            if (photo.displayURL != *photo.rawURL)
                fallback = RawFallback::cameraJPEG;
        }
    } else if (auto inks = ExportCMYK::decode(photo.displayURL)) {
        image = std::move(inks);
    } else if (auto reduced = reducedDecode(photo.displayURL, options, fullEdge)) {
        image = std::move(reduced);
    } else if (auto decoded = Decode::fullResolution(photo.displayURL)) {
        image = std::move(decoded->image);
    }
    if (!image || image->isNull())
        return ExportError{ExportErrorCode::unreadable, QStringLiteral("Could not read ") + photo.name};

    // 6–7: size and colour.
    const int n = std::max(image->width(), image->height());
    const int edge = fullEdge > 0 ? std::min(n, targetLongEdge(fullEdge, options)) : targetLongEdge(n, options);
    std::optional<QImage> picture = sRGB(*image, edge, options.format != ExportFormat::jpeg);
    image.reset();
    if (!picture)
        return ExportError{ExportErrorCode::notConverted, QStringLiteral("Could not convert ") + photo.name};

    // 8: the frame. The framed picture is brought back to the target's long
    // edge, so the photo inside the frame is the smaller one; a frame that
    // cannot be drawn leaves the export unframed.
    if (options.frame) {
        const auto values = CameraFrame::details(source, photo.displayURL, iptc, photo.name);
        if (auto framed = CameraFrame::render(*picture, values, *options.frame)) {
            const int longEdge = std::max(picture->width(), picture->height());
            if (auto refit = sRGB(*framed, longEdge, false))
                picture = std::move(refit);
            else
                picture = std::move(framed);
        }
    }

    // 9–10: metadata and encoding.
    const ExportProperties props = properties(source, options, iptc, location);
    QByteArray data;
    bool overLimit = false;
    if (ExportFormats::isLossy(options.format) && options.maxBytes) {
        QImage current = *picture;
        auto tried = encodeFittingQuality(current, props, options.format, options.quality, *options.maxBytes);
        if (!tried.ok())
            return tried.error();
        Encoded result = std::move(tried).value();
        while (!result.fits) {
            const int longEdge = std::max(current.width(), current.height());
            if (longEdge <= 400)
                break;
            const int next = std::max(400, int(longEdge * 0.85));
            auto smaller = sRGB(current, next, hasTransparency(current));
            if (!smaller)
                break;
            current = std::move(*smaller);
            tried = encodeFittingQuality(current, props, options.format, options.quality, *options.maxBytes);
            if (!tried.ok())
                return tried.error();
            result = std::move(tried).value();
        }
        data = std::move(result.data);
        overLimit = !result.fits;
    } else {
        auto encoded = encode(*picture, props, options.format);
        if (!encoded.ok())
            return encoded.error();
        data = std::move(encoded).value();
    }
    picture.reset();

    // 11: one atomic write; a failure leaves neither a partial file nor a temporary one.
    if (!FileSystem::writeAtomically(target, data).ok())
        return ExportError{ExportErrorCode::notWritten, QStringLiteral("Could not write ") + lastPathComponent(target)};
    return ExportOutcome{ExportOutcome::Kind::written, target, overLimit, fallback};
}

}  // namespace PhotoExporter

bool ExportProperties::hasIPTC() const {
    return !title.isEmpty() || !caption.isEmpty() || !creator.isEmpty() || !copyright.isEmpty() || !city.isEmpty() ||
           !country.isEmpty() || !keywords.isEmpty();
}
