/*
 * Describes each file below a folder as one line of text, so that two maps taken before and after
 * an operation can be compared. The walk in fingerprint takes size and time from the directory
 * entry itself and combines them with the content digest and the attribute list. Paths pass
 * between Qt and std::filesystem through the two converters, and times through secondsText, which
 * callers can use for the same form. writeJPEG stands apart and makes repeatable sample photos.
 */
#include "checks/FolderFingerprint.h"

#include "platform/FileSystem.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace StoreTest {

namespace {

namespace fs = std::filesystem;

// These two go through the file name's raw bytes, the form the system calls use as well.
QString fromPath(const fs::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.native()));
}
fs::path toPath(const QString& s) {
    return fs::path(QFile::encodeName(s).toStdString());
}

// The path with links resolved; when that fails (a dangling link), the path
// made absolute and tidied, which is as near as it gets.
QString resolved(const fs::path& p) {
    std::error_code ec;
    const fs::path c = fs::canonical(p, ec);
    return ec ? fromPath(fs::absolute(p, ec).lexically_normal()) : fromPath(c);
}

// Opening follows links, so a link is digested by its target's content. A dangling link or a link
// to a folder cannot be opened and gives "?".
QString digest(const fs::path& p) {
    QFile f(fromPath(p));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f))
        return QStringLiteral("?");
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace

QString secondsText(double seconds) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back to the same double,
    // whatever the locale.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    // A number too long for the buffer ends here; present-day times need about ten digits before
    // the point.
    if (ec != std::errc())
        return QStringLiteral("0.0");
    QString text = QString::fromLatin1(buffer, int(end - buffer));
    // Whole seconds come out bare, so 12 becomes 12.0 while 1.5 stays as it is.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString xattrs(const QString& file) {
    if (file.isEmpty())
        return {};
    const QByteArray path = QFile::encodeName(file);
    QByteArray list;
    // The list can grow between the length query and the read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The first call only asks for the length. Zero means no attributes and a negative value a
        // failure; both give an empty text.
        const ssize_t length = ::llistxattr(path.constData(), nullptr, 0);
        if (length <= 0)
            return {};
        list.resize(length);
        const ssize_t got = ::llistxattr(path.constData(), list.data(), size_t(list.size()));
        if (got >= 0) {
            // The list may also have shrunk since the length was asked, so the unused tail is cut
            // off.
            list.truncate(got);
            break;
        }
        // Only ERANGE, a list that outgrew the buffer, is worth another try, and the third attempt
        // is the last.
        if (errno != ERANGE || attempt == 2)
            return {};
    }
    QList<QByteArray> names;
    // Each name ends in a zero byte, so the split leaves an empty piece after the last one.
    for (const QByteArray& piece : list.split('\0'))
        if (!piece.isEmpty())
            names.append(piece);
    // The system promises no order, and an unsorted list could make two equal files look
    // different.
    std::sort(names.begin(), names.end());
    QStringList parts;
    for (const QByteArray& name : names) {
        const ssize_t size = ::lgetxattr(path.constData(), name.constData(), nullptr, 0);
        parts.append(QString::fromUtf8(name) + QLatin1Char('=') + QString::number(size < 0 ? -1 : qint64(size)));
    }
    return parts.join(QLatin1Char(','));
}

QMap<QString, QString> fingerprint(const QString& folder) {
    QMap<QString, QString> result;
    const fs::path root = toPath(folder);
    // The slash at the end keeps a neighbour apart: /a/bc does not start with /a/b/.
    const QString rootText = resolved(root) + QLatin1Char('/');
    std::error_code ec;
    // Links to folders are listed, not entered, so a link cannot make the
    // walk loop; hidden items are included.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return result;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path item = it->path();
        struct stat st {};
        // lstat describes a link itself, so a link to a folder is not taken for a folder and gets
        // an entry. An item that cannot be asked about stays in the map with its unknown values.
        const bool known = ::lstat(item.c_str(), &st) == 0;
        if (known && S_ISDIR(st.st_mode))
            continue;
        QString key = resolved(item);
        if (key.startsWith(rootText))
            key = key.mid(rootText.size());
        const QString size = known ? QString::number(qint64(st.st_size)) : QStringLiteral("-1");
        // The fraction is kept so that a second write within the same second still shows.
        const QString modified =
            known ? secondsText(double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9) : QStringLiteral("0.0");
        result.insert(key, size + QLatin1Char(' ') + modified + QLatin1Char(' ') + digest(item) + QStringLiteral(" [") +
                               xattrs(fromPath(item)) + QLatin1Char(']'));
    }
    return result;
}

void writeJPEG(const QString& file) {
    QImage image(640, 427, QImage::Format_RGB32);
    if (image.isNull())
        return;
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const QByteArray name = QFileInfo(file).fileName().toUtf8();
    // Without the cast a byte over 127 could come out negative, which is no valid colour part: 200
    // would be -56.
    const int red = uchar(QCryptographicHash::hash(name, QCryptographicHash::Sha256).at(0));
    image.fill(QColor(red, 128, 102));
    {
        // The block ends the painter before the image is encoded. QRect counts from the top, so
        // the rectangle starts at row 127.
        QPainter painter(&image);
        // x 200, y 120 from the bottom edge, 240 x 180.
        painter.fillRect(QRect(200, 427 - 120 - 180, 240, 180), Qt::white);
    }
    // Encoded in memory first, so a failed encoding writes no file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    if (!writer.write(image) || bytes.isEmpty())
        return;
    (void)FileSystem::writeAtomically(file, bytes);
}

}  // namespace StoreTest
