// Feeds arbitrary bytes to the store reader: as a store file's content
// (decoding, then a store made from a folder holding it as Kelvo.json). What
// decodes must encode and decode back to the same thing; any read outside the
// data, overflow or endless loop is a finding too.

#include "model/MarkStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A folder of its own per fuzzing process, on tmpfs when there is one.
const QString& folder() {
    static const QString path = [] {
        QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        QString dir = base + QStringLiteral("/kelvo-fuzz-store-") + QString::number(qint64(getpid()));
        QDir().mkpath(dir);
        return dir;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto decoded = MarkStoreFile::decode(bytes)) {
        const auto again = MarkStoreFile::decode(decoded->encode());
        if (!again || !(*again == *decoded))
            __builtin_trap();  // what the reader took is what the writer gives back
        for (auto it = decoded->photos.cbegin(); it != decoded->photos.cend(); ++it) {
            (void)it->location();
            (void)it->isEmpty();
        }
    }

    // The store as opened with a folder: read from disk, keyed, listed.
    {
        QFile file(folder() + QLatin1Char('/') + QLatin1String(MarkStore::folderFileName));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    if (const auto store = MarkStore::make(MarkStorage::folderFile, folder())) {
        (void)store->entries();
        (void)store->unwrittenCount();
        (void)store->snapshot().encode();
        (void)store->entry(folder() + QStringLiteral("/IMG_0001.JPG"));
    }
    return 0;
}
