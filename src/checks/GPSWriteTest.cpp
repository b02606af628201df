// Writing a location into copies of real photos: the point reads back, and
// the camera metadata, maker notes, auxiliary images, file date, pixels and
// orientation stay; then the location goes out again.

#include "checks/GPSWriteTest.h"

#include "checks/CheckModes.h"
#include "imaging/ImageDecoding.h"
#include "location/FileGPS.h"
#include "model/ImageProperties.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <libheif/heif.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

void print(const QString& text) {
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

QVariantMap props(const QString& path) {
    return ImageProperties::read(path).value_or(QVariantMap());
}

std::optional<QByteArray> pixels(const QString& path) {
    const auto image = Decode::full(path, 256);
    if (!image || image->isNull())
        return std::nullopt;
    const QImage rgb = image->convertToFormat(QImage::Format_RGB32);
    return QByteArray(reinterpret_cast<const char*>(rgb.constBits()), qsizetype(rgb.sizeInBytes()));
}

// The auxiliary pictures of a HEIF's primary image, by kind.
QString aux(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != u"heic" && ext != u"heif" && ext != u"hif")
        return {};
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, heif_image_handle_release);
    QStringList types;
    const int count = heif_image_handle_get_number_of_auxiliary_images(raw, 0);
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    if (count > 0)
        heif_image_handle_get_list_of_auxiliary_image_IDs(raw, 0, ids.data(), count);
    for (heif_item_id id : ids) {
        heif_image_handle* a = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(raw, id, &a).code != heif_error_Ok || !a)
            continue;
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(a, &type).code == heif_error_Ok && type)
            types.append(QString::fromUtf8(type));
        heif_image_handle_free_auxiliary_types(a, &type);
        heif_image_handle_release(a);
    }
    QStringList names;
    const auto has = [&](const char* part) {
        return std::any_of(types.cbegin(), types.cend(), [&](const QString& t) { return t.contains(part); });
    };
    if (has("hdrgainmap"))
        names.append(QStringLiteral("HDRGainMap"));
    if (heif_image_handle_has_depth_image(raw) || has("depth"))
        names.append(QStringLiteral("Depth"));
    if (has("disparity"))
        names.append(QStringLiteral("Disparity"));
    if (has("portraiteffectsmatte"))
        names.append(QStringLiteral("PortraitEffectsMatte"));
    return names.join(u',');
}

std::optional<QDateTime> modified(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

int makerCount(const QVariantMap& p) {
    int n = 0;
    for (auto it = p.cbegin(); it != p.cend(); ++it)
        n += it.key().startsWith(QStringLiteral("{Maker")) ? 1 : 0;
    return n;
}

int exifCount(const QVariantMap& p) {
    return int(p.value(QString::fromLatin1(ImageProperties::exifTable)).toMap().size());
}

std::optional<int> orientation(const QVariantMap& p) {
    const QVariant v = p.value(QStringLiteral("Orientation"));
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const int o = v.toInt(&ok);
    return ok ? std::optional(o) : std::nullopt;
}

QString yes(bool b) {
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString dateText(const std::optional<QDateTime>& d) {
    return d ? d->toString(Qt::ISODateWithMs) : QStringLiteral("(none)");
}

}  // namespace

namespace Benchmark {

bool gpsWriteTest(const QStringList& arguments) {
    const QStringList after = CheckModes::argumentsAfter(arguments, QStringLiteral("--gpswritetest"));
    if (after.isEmpty()) {
        print(QStringLiteral("usage: Kelvo --gpswritetest <folder>"));
        return false;
    }
    const QString folder = after.first();
    const bool keep = qEnvironmentVariableIsSet("KELVO_KEEP");
    const QString temp =
        QDir::tempPath() + QStringLiteral("/kelvo-gpswrite-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(temp);

    QStringList names;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (FileGPS::embeddable.contains(info.suffix().toLower()))
            names.append(info.fileName());
    std::sort(names.begin(), names.end());

    const GeoPoint rio{-22.951916, -43.210487};
    bool all = true;
    for (const QString& name : names) {
        const QString source = folder + QLatin1Char('/') + name;
        const QString copy = temp + QLatin1Char('/') + name;
        (void)QFile::copy(source, copy);
        QFile::setPermissions(copy, QFile::permissions(copy) | QFile::WriteOwner);
        const auto dateBefore = modified(copy);
        const QVariantMap propsBefore = props(copy);
        const auto pixelsBefore = pixels(copy);
        const bool hadGPS = GeoPoint::fromFile(copy).has_value();
        const qint64 sizeBefore = QFileInfo(copy).size();
        QString line = name + (hadGPS ? QStringLiteral(" (had GPS)") : QString());

        bool ok = false;
        if (auto error = FileGPS::write(rio, copy)) {
            line += QStringLiteral(" | ERROR ") + *error;
        } else {
            const qint64 sizeAfter = QFileInfo(copy).size();
            const QString auxSource = aux(source);
            const bool auxKept = aux(copy) == auxSource;
            line += QStringLiteral(" | size %1\u2192%2, aux [%3] kept %4")
                        .arg(sizeBefore)
                        .arg(sizeAfter)
                        .arg(auxSource, yes(auxKept));
            const auto back = GeoPoint::fromFile(copy);
            const bool readBack = back && std::abs(back->latitude - rio.latitude) < 1e-5 &&
                                  std::abs(back->longitude - rio.longitude) < 1e-5;
            const QVariantMap propsAfter = props(copy);
            const int exifBefore = exifCount(propsBefore), exifAfter = exifCount(propsAfter);
            const int makerBefore = makerCount(propsBefore), makerAfter = makerCount(propsAfter);
            const auto dateAfter = modified(copy);
            const bool dateKept = dateBefore && dateAfter && std::abs(dateBefore->msecsTo(*dateAfter)) < 1000;
            if (!dateKept)
                print(QStringLiteral("  date ") + dateText(dateBefore) + QStringLiteral(" \u2192 ") +
                      dateText(dateAfter));
            const bool pixelsSame = pixels(copy) == pixelsBefore;
            const bool orientationSame = orientation(propsBefore) == orientation(propsAfter);
            const bool written = auxKept && readBack && exifBefore == exifAfter && makerBefore == makerAfter &&
                                 dateKept && pixelsSame && orientationSame;
            line += QStringLiteral(" | write ok, exif %1\u2192%2, makernote %3\u2192%4, date kept %5, pixels same %6")
                        .arg(exifBefore)
                        .arg(exifAfter)
                        .arg(makerBefore)
                        .arg(makerAfter)
                        .arg(yes(dateKept), yes(pixelsSame));
            if (keep) {
                print(QStringLiteral("kept: ") + temp);
                return all;
            }
            if (auto error = FileGPS::write(std::nullopt, copy)) {
                line += QStringLiteral(" | ERROR ") + *error;
            } else {
                const bool removed = !GeoPoint::fromFile(copy).has_value();
                line += QStringLiteral(", removed ") + yes(removed);
                ok = written && removed && pixels(copy) == pixelsBefore;
            }
        }
        print((ok ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + line);
        all = all && ok;
    }
    if (keep)
        print(QStringLiteral("kept: ") + temp);
    else
        QDir(temp).removeRecursively();
    return all;
}

}  // namespace Benchmark
