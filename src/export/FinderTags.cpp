#include "export/FinderTags.h"

#include "platform/FileNames.h"

#include <QFile>

#include <sys/xattr.h>
#include <cerrno>

namespace FinderTags {

namespace {

// The kernel's limit for one attribute value; anything claiming more is not ours to parse.
constexpr ssize_t maxValueBytes = 65536;

bool isOwned(const QString& tag) {
    if (tag == QLatin1String("Pick") || tag == QLatin1String("Reject"))
        return true;
    for (LabelColor c : allLabelColors)
        if (tag == colorTag(c))
            return true;
    return false;
}

// Other tools may store names with spaces or odd characters; pieces are kept
// exactly as found so that rewriting the list never alters a foreign tag.
QStringList parse(const QByteArray& value) {
    QStringList tags;
    for (const QByteArray& piece : value.split(','))
        if (!piece.isEmpty())
            tags.append(QString::fromUtf8(piece));
    return tags;
}

bool write(const QByteArray& path, const QStringList& tags) {
    if (tags.isEmpty())
        return ::removexattr(path.constData(), attributeName) == 0 || errno == ENODATA;
    const QByteArray value = tags.join(QLatin1Char(',')).toUtf8();
    return ::setxattr(path.constData(), attributeName, value.constData(), size_t(value.size()), 0) == 0;
}

Error failure(const QString& file, int err) {
    return Error{lastPathComponent(file) + QStringLiteral(": ") + Error::systemText(err), err};
}

}  // namespace

QString colorTag(LabelColor color) {
    switch (color) {
        case LabelColor::red:
            return QStringLiteral("Red");
        case LabelColor::yellow:
            return QStringLiteral("Yellow");
        case LabelColor::green:
            return QStringLiteral("Green");
        case LabelColor::blue:
            return QStringLiteral("Blue");
    }
    return {};
}

std::optional<QStringList> read(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::getxattr(path.constData(), attributeName, nullptr, 0);
        if (size < 0)
            return errno == ENODATA ? std::optional(QStringList()) : std::nullopt;
        if (size > maxValueBytes)
            return std::nullopt;
        QByteArray value(size, '\0');
        const ssize_t got = ::getxattr(path.constData(), attributeName, value.data(), size_t(value.size()));
        if (got >= 0)
            return parse(value.left(got));
        if (errno != ERANGE)  // ERANGE: another writer made it longer meanwhile
            return errno == ENODATA ? std::optional(QStringList()) : std::nullopt;
    }
    return std::nullopt;
}

QStringList applied(const Mark& mark, const QStringList& tags) {
    QStringList result;
    for (const QString& tag : tags)
        if (!isOwned(tag))
            result.append(tag);
    if (mark.flag == Flag::pick)
        result.append(QStringLiteral("Pick"));
    else if (mark.flag == Flag::reject)
        result.append(QStringLiteral("Reject"));
    if (mark.color)
        result.append(colorTag(*mark.color));
    return result;
}

Result<void> apply(const Mark& mark, const QStringList& files) {
    std::optional<Error> first;
    for (const QString& file : files) {
        // A list that could not be read is left alone: writing ours over it
        // would drop the tags another tool gave the file.
        errno = 0;
        const auto tags = read(file);
        if (!tags) {
            if (errno != ENOENT && !first)
                first = failure(file, errno ? errno : EIO);
            continue;
        }
        if (!write(QFile::encodeName(file), applied(mark, *tags)) && errno != ENOENT && !first)
            first = failure(file, errno);
    }
    if (first)
        return *first;
    return {};
}

}  // namespace FinderTags
