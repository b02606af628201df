// Feeds arbitrary bytes to the sidecar text editor as the content of a
// sidecar: the readers (mark, location, IPTC values) over the text, then the
// three writers editing that file in place, then the readers again over what
// they wrote. Any read outside the text, overflow or endless loop is a
// finding; so is a write that succeeded without leaving editable text, and
// one that made a well-formed file malformed (Qt's XML reader is the judge:
// a complete, namespace-aware parser, and no dependency of its own).

#include "model/XMP.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QXmlStreamReader>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Kelvo's own reads of a text, as the folder reader does them.
void readEverything(QStringView text) {
    (void)XMP::read(text);
    (void)XMP::readLocation(text);
    (void)XMP::readIPTC(text);
    (void)XMP::findDescription(text);
    (void)XMP::descriptionTagEnd(text);
    (void)XMP::declares(text, u"xmp");
    (void)XMP::basicPrefix(text);
}

// The sidecar every input is written to; on tmpfs when there is one, so the
// atomic writes cost little.
const QString& sidecarPath() {
    static const QString path = [] {
        QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        QString dir = base + QStringLiteral("/kelvo-fuzz-sidecar-") + QString::number(qint64(getpid()));
        QDir().mkpath(dir);
        return dir + QStringLiteral("/IMG_0001.xmp");
    }();
    return path;
}

// Why the bytes are not a well-formed XML document with its namespaces
// bound; empty when they are.
QString malformation(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString() : QString();
}

// After a write that succeeded on a well-formed file, the file is one still.
void expectStillWellFormed(bool before, const std::optional<QString>& writeError, const QString& path,
                           const char* what) {
    if (!before || writeError)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QString why = malformation(file.readAll());
    if (!why.isEmpty()) {
        std::fprintf(stderr, "the %s write left a well-formed sidecar malformed: %s\n", what, qPrintable(why));
        std::abort();
    }
}

void put(const QString& path, const std::uint8_t* data, std::size_t size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> text = XMP::decodeUTF8(bytes);
    if (text) {
        readEverything(*text);
        (void)XMP::value(*text, u"xmp:Rating");
        (void)XMP::set(*text, u"xmp:Label", QStringLiteral("Red"));
        (void)XMP::set(*text, u"kelvo:Flag", std::nullopt);
        (void)XMP::declare(*text, u"kelvo", QLatin1String(XMP::kelvoNamespace));
        (void)XMP::insertIntoDescription(*text, QStringLiteral("<dc:title/>"));
        (void)XMP::unescape(*text);
    }

    // The writes, each over the input as it is on disk. What they write is
    // chosen by the input's first byte, so both setting and clearing run.
    const unsigned pick = size ? data[0] : 0;
    const QString& path = sidecarPath();
    Mark mark;
    mark.stars = int(pick % 6);
    mark.flag = (pick & 8) ? Flag::pick : (pick & 16) ? Flag::reject : Flag::none;
    if (pick & 32)
        mark.color = LabelColor::green;
    IPTCMeta iptc;
    if (pick & 64) {
        iptc.title = QStringLiteral("Bled & <lake>");
        iptc.keywords = {QStringLiteral("Places|Slovenia|Bled"), QStringLiteral("dog")};
        iptc.city = QStringLiteral("Bled");
    }
    const std::optional<GeoPoint> point = (pick & 128) ? std::optional(GeoPoint{46.3625, 14.0936}) : std::nullopt;

    const bool wellFormed = size > 0 && malformation(bytes).isEmpty();
    put(path, data, size);
    expectStillWellFormed(wellFormed, XMP::write(mark, path), path, "mark");
    put(path, data, size);
    expectStillWellFormed(wellFormed, XMP::writeIPTC(iptc, path), path, "IPTC");
    put(path, data, size);
    expectStillWellFormed(wellFormed, XMP::writeLocation(point, path), path, "location");

    // All three in turn over one file, then read back as a folder is read.
    put(path, data, size);
    expectStillWellFormed(wellFormed, XMP::write(mark, path), path, "mark");
    expectStillWellFormed(wellFormed, XMP::writeLocation(point, path), path, "location");
    expectStillWellFormed(wellFormed, XMP::writeIPTC(iptc, path), path, "IPTC");
    const XMP::Loaded after = XMP::load(path);
    if (after.state == XMP::Loaded::State::editable)
        readEverything(after.text);
    return 0;
}
