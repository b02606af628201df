#include "checks/ExportMatrix.h"

#include "checks/Exiv2Ready.h"

#include <QFile>

// exiv2 0.27 hands its objects out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace ExportMatrix {

namespace {

quint32 be32(const QByteArray& d, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(d.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

bool fits(const QByteArray& d, quint64 at, quint64 length) {
    return at <= quint64(d.size()) && length <= quint64(d.size()) - at;
}

QString textDescription(const QByteArray& d, quint32 at, quint32 size) {
    if (size < 12 || !fits(d, at, size))
        return {};
    const quint32 count = be32(d, at + 8);
    if (count == 0 || count > size - 12)
        return {};
    QByteArray ascii = d.mid(at + 12, count);
    if (const qsizetype nul = ascii.indexOf('\0'); nul >= 0)
        ascii.truncate(nul);
    return QString::fromLatin1(ascii);
}

QString multiLanguage(const QByteArray& d, quint32 at, quint32 size) {
    if (size < 16 || !fits(d, at, size))
        return {};
    const quint32 records = be32(d, at + 8), recordSize = be32(d, at + 12);
    if (records == 0 || recordSize < 12 || quint64(records) * recordSize > size - 16)
        return {};
    // The first record is the profile's own language; others are translations.
    const quint32 length = be32(d, at + 16 + 4), offset = be32(d, at + 16 + 8);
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

QString iccDescription(const QByteArray& profile) {
    if (profile.size() < 132 || profile.mid(36, 4) != "acsp")
        return {};
    const quint32 tags = be32(profile, 128);
    if (!fits(profile, 132, quint64(tags) * 12))
        return {};
    for (quint32 i = 0; i < tags; ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (profile.mid(entry, 4) != "desc")
            continue;
        const quint32 at = be32(profile, entry + 4), size = be32(profile, entry + 8);
        if (!fits(profile, at, 4))
            return {};
        const QByteArray type = profile.mid(at, 4);
        if (type == "desc")
            return textDescription(profile, at, size);
        if (type == "mluc")
            return multiLanguage(profile, at, size);
        return {};
    }
    return {};
}

QVariantMap props(const QString& file) {
    CheckSupport::exiv2Ready();
    QVariantMap table;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(file).toStdString());
        if (!image.get())
            return table;
        image->readMetadata();
        if (image->iccProfileDefined()) {
            const Exiv2::DataBuf* icc = image->iccProfile();
            const QString name =
                iccDescription(QByteArray(reinterpret_cast<const char*>(icc->pData_), int(icc->size_)));
            if (!name.isEmpty())
                table.insert(QStringLiteral("ProfileName"), name);
        }
    } catch (const Exiv2::AnyError&) {
    } catch (const std::exception&) {
    }
    return table;
}

}  // namespace ExportMatrix

#pragma GCC diagnostic pop
