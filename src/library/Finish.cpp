/*
 * Carries out a prepared plan at the end of a shoot: it exports the picks, moves the rejects to
 * the Trash and copies the picks to another folder, in that order and each only when asked. For
 * every pick it looks for one suffix that suits all its files, copies each file through a
 * temporary beside its target, and then writes the stored marks into the copy's sidecar. A failure
 * is noted and the work goes on with the next file or pick. The counts gathered on the way become
 * one line of text at the end.
 */
#include "library/Finish.h"

#include "model/ClipNames.h"
#include "platform/FileNames.h"
#include "platform/FileSystem.h"
#include "platform/Temporaries.h"
#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>

namespace Finish {

namespace {

// The longest file name, counted in encoded bytes and not in characters.
constexpr int nameBytes = 255;
// Room kept for the longest suffix ("-" and 8 digits), a clip's "M01" and an
// extension: every file of a pick is cut to the same stem, so a long name
// keeps its files together.
constexpr int reservedBytes = 9 + 3 + 1 + 16;

QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

bool isSidecar(const QString& path) {
    return lowerExtension(path) == QStringLiteral("xmp");
}

bool statOf(const QString& path, struct stat& st) {
    return ::stat(bytes(path).constData(), &st) == 0;
}

// Device and inode decide, so two names for one file, through a link for example, count as the
// same.
bool sameFile(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (statOf(a, sa) && statOf(b, sb))
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Reached when stat fails for either path, as for a target not made yet; then only the paths
    // themselves can be compared.
    return ExportRun::protectedKey(a) == ExportRun::protectedKey(b);
}

bool isProtected(const QString& path, const QSet<QString>& protectedPaths) {
    return protectedPaths.contains(ExportRun::protectedKey(path));
}

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Shortens a stem to 255 - 29 = 226 bytes of UTF-8, stepping back by whole graphemes so that no
// letter loses its accent. 300 ASCII letters become 226; letters of two bytes each become 113. If
// not even the first grapheme fits, the stem becomes "photo".
QString cutStem(const QString& stem) {
    const qsizetype budget = nameBytes - reservedBytes;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, stem);
    finder.toEnd();
    qsizetype at = stem.size();
    while (at > 0 && stem.left(at).toUtf8().size() > budget)
        at = finder.toPreviousBoundary();
    return at > 0 ? stem.left(at) : QStringLiteral("photo");
}

// Whether every file of the list may take its name under the suffix.
bool freeUnder(const QStringList& files, const QString& folder, const QString& suffix,
               const QSet<QString>& protectedPaths) {
    // Set by the photo files and needed by the sidecars, so the sidecars are put aside in the
    // first loop and judged in the second.
    bool photoThere = false;
    QStringList sidecars;
    for (const QString& file : files) {
        if (isSidecar(file)) {
            sidecars.append(file);
            continue;
        }
        const QString target = joined(folder, name(file, files, suffix));
        if (!FileSystem::exists(target))
            continue;
        // The same bytes: an earlier copy, or the file itself.
        if (!sameContent(file, target))
            return false;
        photoThere = true;
    }
    for (const QString& file : sidecars) {
        const QString target = joined(folder, name(file, files, suffix));
        // A free name is fine, and so is the sidecar itself when the copy folder is the folder it
        // lies in.
        if (!FileSystem::exists(target) || sameFile(file, target))
            continue;
        // A sidecar is replaced only beside an earlier copy of its own photo,
        // and never when it belongs to the shoot.
        if (!photoThere || isProtected(target, protectedPaths))
            return false;
    }
    // A name of the shoot that nothing holds yet (a photo's sidecar to be)
    // is not free either.
    for (const QString& file : files) {
        const QString target = joined(folder, name(file, files, suffix));
        // Example: the shoot holds a.nef without a sidecar, so a.xmp is protected though nothing
        // is there. A pick that would put its own sidecar at that path has to take another suffix.
        if (isProtected(target, protectedPaths) && !sameFile(file, target) && !FileSystem::exists(target))
            return false;
    }
    return true;
}

// One write may take only part of the data, so the loop moves on by what was taken; a call
// interrupted by a signal is repeated.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Copies every byte of one open file into another.
bool copyBytes(int from, int to, off_t size) {
    off_t offset = 0;
    while (offset < size) {
        // Asks for at most 1 GiB at a time, so 2.5 GiB needs at least three calls. The kernel
        // moves offset forward itself and leaves the read position of the source where it was.
        const ssize_t n = ::sendfile(to, from, &offset, size_t(std::min<off_t>(size - offset, off_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EINVAL || errno == ENOSYS))
            break;  // a plain read and write below
        // A result of 0 while bytes are still due means the source has become shorter than its
        // size said, and the copy fails.
        if (n <= 0)
            return n == 0 && offset == size;
    }
    if (offset >= size)
        return true;
    // Since sendfile did not move the read position, it is set by hand: the loop below goes on
    // after the bytes already sent and reads to the end of the file.
    if (::lseek(from, offset, SEEK_SET) < 0)
        return false;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, buffer, size_t(n)))
            return false;
    }
}

// A full copy of the source under a hidden name beside the target, on disk,
// held until it is moved into place or dropped.
Result<Temporaries::Held> writeTemporary(const QString& source, const QString& target) {
    const int from = ::open(bytes(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return Error{QStringLiteral("cannot read ") + lastPathComponent(source) + QStringLiteral(": ") +
                         Error::systemText(errno),
                     errno};
    struct stat st;
    if (::fstat(from, &st) != 0) {
        // Kept before close, which may change errno; the same is done at each exit below.
        const int err = errno;
        ::close(from);
        return Error::fromErrno(err);
    }
    // Made in the target's own folder, so putting it in place stays within one file system. It is
    // readable by the owner alone until the content is complete and the source's mode is set.
    Result<Temporaries::Held> made =
        Temporaries::make(bytes(QFileInfo(target).path()), Temporaries::Kind::copy, QString(), 0600);
    if (!made.ok()) {
        const int err = made.error().errnum;
        ::close(from);
        return Error{QStringLiteral("cannot write into ") + QFileInfo(target).path() + QStringLiteral(": ") +
                         Error::systemText(err),
                     err};
    }
    // The descriptor belongs to the held temporary; only the source is closed here.
    const int to = made.value().fd();
    bool ok = copyBytes(from, to, st.st_size);
    int err = errno;
    if (ok) {
        // Unchanged means the dates too: a later scan sorts by them.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(to, times);
        ::fchmod(to, st.st_mode & 0777);
        // Comes after the dates and the mode, so they are flushed with the content. A file system
        // that refuses either of them does not fail the copy; a failed flush does.
        ok = ::fsync(to) == 0;
        err = errno;
    }
    ::close(from);
    if (!ok) {
        // A partial copy is dropped here and never reaches the target name.
        made.value().discard();
        return Error{
            QStringLiteral("cannot copy ") + lastPathComponent(source) + QStringLiteral(": ") + Error::systemText(err),
            err};
    }
    FileSystem::copyExtendedAttributes(source, QFile::decodeName(made.value().path()));
    return made;
}

// Flushes the folder itself, since a new name in it is not on disk just because the file's content
// is. It is a best effort: nothing is reported if it fails.
void syncFolder(const QString& folder) {
    const int fd = ::open(bytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString failureOf(const QString& file, const QString& why) {
    return lastPathComponent(file) + QStringLiteral(": ") + why;
}

}  // namespace

// Puts the suffix before the extension: DSC1.ARW with "-2" becomes DSC1-2.ARW. For a Sony clip's
// XML it goes before the last three characters, so C0001M01.XML becomes C0001-2M01.XML and still
// matches C0001-2.MP4.
QString name(const QString& file, const QString& suffix) {
    const QString last = lastPathComponent(file);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot counts only with something after it: "a.b" has the extension "b", while "a." has none
    // and comes out as "a".
    const bool hasExt = dot >= 0 && dot + 1 < last.size();
    const QString ext = hasExt ? last.mid(dot + 1) : QString();
    const QString base = hasExt ? last.left(dot) : (dot >= 0 ? last.left(dot) : last);
    QString stem = base;
    QString tail;
    if (VideoFile::isSonyClipXML(file) && base.size() >= 3) {
        stem = base.left(base.size() - 3);
        tail = base.right(3);
    }
    QString result = stem + suffix + tail + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    // Only a name over the limit is cut: 252 ASCII letters with ".jpg" make 256 bytes, so the stem
    // goes down to 226 letters.
    if (result.toUtf8().size() > nameBytes)
        result = cutStem(stem) + suffix + tail + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
    return result;
}

// Handles sidecars that carry the photo's full name: a.arw.xmp beside a.arw becomes a-2.arw.xmp,
// following a-2.arw. Without this the suffix would land after "arw" and part the two. A sidecar
// called a.xmp finds no such photo and simply becomes a-2.xmp.
QString name(const QString& file, const QStringList& photoFiles, const QString& suffix) {
    if (isSidecar(file)) {
        const QString own = lastPathComponent(file);
        const QString base = removingExtension(own);
        for (const QString& other : photoFiles)
            if (!isSidecar(other) && lastPathComponent(other).compare(base, Qt::CaseInsensitive) == 0)
                return name(other, suffix) + own.mid(base.size());
    }
    return name(file, suffix);
}

// Returns one suffix for all the files together, so that a RAW, its JPEG and its sidecar keep a
// common stem even if only one of them clashes.
QString freeSuffix(const QStringList& files, const QString& folder, const QSet<QString>& protectedPaths) {
    if (files.isEmpty())
        return {};
    for (int n = 1; n <= 9999; ++n) {
        // The first try is the plain name and the second is "-2"; there is no "-1".
        const QString suffix = n == 1 ? QString() : QLatin1Char('-') + QString::number(n);
        if (freeUnder(files, folder, suffix, protectedPaths))
            return suffix;
    }
    // Random names are checked too: a name nobody holds, or none.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString suffix = QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
        if (freeUnder(files, folder, suffix, protectedPaths))
            return suffix;
    }
    return QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// False also covers what cannot be compared: a missing file, a folder, a file that does not open.
// Callers therefore treat doubt as a different file and leave the target alone.
bool sameContent(const QString& a, const QString& b) {
    struct stat sa, sb;
    if (!statOf(a, sa) || !statOf(b, sb) || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode))
        return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    // Spares reading two large files when their sizes already differ.
    if (sa.st_size != sb.st_size)
        return false;
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 chunk = 1 << 20;
    for (;;) {
        const QByteArray ca = fa.read(chunk);
        const QByteArray cb = fb.read(chunk);
        if (ca != cb)
            return false;
        // An empty read can be the end or an error, so the files match only if both really are at
        // their end.
        if (ca.isEmpty())
            return fa.atEnd() && fb.atEnd();
    }
}

// Leaves an existing target alone: if the name is taken when the finished temporary is moved, the
// error is handed on with its number, which run compares with EEXIST.
Result<void> copyNew(const QString& source, const QString& target) {
    Result<Temporaries::Held> temp = writeTemporary(source, target);
    if (!temp.ok())
        return temp.error();
    if (const Result<void> moved = temp.value().moveTo(bytes(target)); !moved.ok())
        return Error{
            QStringLiteral("cannot copy ") + lastPathComponent(source) + QStringLiteral(": ") + moved.error().text,
            moved.error().errnum};
    return {};
}

// Same path as copyNew except for the last step, which puts the temporary in the place of an
// existing target. run uses it for sidecars only.
Result<void> copyReplacing(const QString& source, const QString& target) {
    Result<Temporaries::Held> temp = writeTemporary(source, target);
    if (!temp.ok())
        return temp.error();
    if (const Result<void> moved = temp.value().replace(bytes(target)); !moved.ok())
        return Error{
            QStringLiteral("cannot copy ") + lastPathComponent(source) + QStringLiteral(": ") + moved.error().text,
            moved.error().errnum};
    return {};
}

Counts run(const Plan& plan) {
    // One Finish at a time: a second one (the sheet closed and opened again
    // while the first runs) works after it, on its own snapshot.
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> hold(oneAtATime);
    Counts counts;
    // Folders already cleared of stale temporaries in this run, so that each is cleared once and
    // not for every pick.
    QSet<QString> tidied;
    // Counts files where moved and copied count whole photos: a reject with two files that both
    // fail adds 2 here and nothing to moved.
    auto fail = [&counts](const QString& file, const QString& why) {
        ++counts.failed;
        counts.failures.append(failureOf(file, why));
    };

    if (plan.exportPicks) {
        const FinishExport& e = *plan.exportPicks;
        const ExportSummary summary = ExportRun::runExports(
            plan.jobs, e.options, e.destination, e.folderName, plan.keepFolders, plan.protectedPaths, nullptr,
            [](int) {}, ExportRun::defaultWorkers());
        counts.exported = summary.exported;
        counts.overLimit = summary.overLimit;
        counts.fromRawPreview = summary.fromRawPreview;
        counts.fromCameraJPEG = summary.fromCameraJPEG;
        // The export reports photos, not files, so each failed photo adds one.
        counts.failed += int(summary.failed.size());
        for (const QString& photo : summary.failed)
            counts.failures.append(photo + QStringLiteral(": could not be exported"));
    }

    if (plan.trashRejects) {
        for (const Photo& reject : plan.rejects) {
            bool whole = true;
            QStringList paths = reject.files;
            paths.append(reject.sidecarURL());
            for (const QString& path : paths) {
                // A path that is gone already is no failure and does not keep the reject from
                // counting as moved.
                if (!FileSystem::exists(path))
                    continue;
                if (const Result<Trash::Moved> moved = Trash::moveToTrash(path); !moved.ok()) {
                    fail(path, moved.error().text);
                    whole = false;
                }
            }
            if (whole)
                ++counts.moved;
        }
    }

    if (plan.copyTo) {
        for (const Photo& pick : plan.picks) {
            QStringList sources;
            // Only what exists now is copied; a file that has vanished since the snapshot is
            // passed over.
            for (const QString& file : pick.files)
                if (FileSystem::exists(file))
                    sources.append(file);
            const QString sidecar = pick.sidecarURL();
            if (FileSystem::exists(sidecar))
                sources.append(sidecar);
            const auto stored = plan.stored.constFind(pick.key());
            const bool writesMarks = stored != plan.stored.constEnd();

            // A copy folder named anew in a folder that is there is made. One
            // whose parent is missing too is most likely on a drive that is not
            // mounted: made with its parents it would put the archive on the
            // system disk, under the drive's mount point.
            const QString& copyTo = *plan.copyTo;
            if (!QFileInfo(copyTo).isDir() &&
                !(QFileInfo(QFileInfo(copyTo).absolutePath()).isDir() && QDir().mkdir(copyTo))) {
                // Every file of the pick is listed as failed, and the next pick tries the folder
                // again.
                for (const QString& file : sources)
                    fail(file, QStringLiteral("cannot make the folder ") + copyTo);
                continue;
            }
            QString folder = copyTo;
            if (plan.keepFolders && !pick.folder.isEmpty()) {
                folder = joined(folder, pick.folder);
                // The missing levels in between may be made here, because the copy folder itself
                // is known to exist by now.
                if (!QDir().mkpath(folder)) {
                    for (const QString& file : sources)
                        fail(file, QStringLiteral("cannot make the folder ") + folder);
                    continue;
                }
            }
            if (!tidied.contains(folder)) {
                tidied.insert(folder);
                // What a killed Finish (or any other Kelvo write) left here.
                Temporaries::removeStale(folder);
            }
            // The copy's sidecar-to-be takes part in the name search, so the
            // marks never land in somebody else's sidecar.
            QStringList named = sources;
            // From here on sources is what gets copied and named is what gets a name. Both the
            // search and the targets below use named, so the names checked are the names used.
            if (writesMarks && !sources.contains(sidecar))
                named.append(sidecar);
            const QString suffix = freeSuffix(named, folder, plan.protectedPaths);
            // Counts picks, not files. A pick copied under "-2" in an earlier run finds its own
            // copy there again and counts once more.
            if (!suffix.isEmpty())
                ++counts.renamed;

            bool whole = true;
            for (const QString& file : sources) {
                const QString target = joined(folder, name(file, named, suffix));
                if (sameFile(file, target))
                    continue;  // copied onto itself: it is its own copy
                // Looked up again because the folder may have changed since the name search.
                const bool there = FileSystem::exists(target);
                if (isProtected(target, plan.protectedPaths)) {
                    // A file of the shoot is never replaced; one with the
                    // same bytes is a copy already.
                    if (!(there && !isSidecar(file) && sameContent(file, target))) {
                        fail(file, QStringLiteral("its name in the copy folder belongs to a file of this shoot"));
                        whole = false;
                    }
                    continue;
                }
                Result<void> copied;
                // The name search accepted an existing sidecar only beside an earlier copy of this
                // photo, so replacing it brings that copy up to date.
                if (there && isSidecar(file)) {
                    copied = copyReplacing(file, target);
                } else if (there) {
                    // An earlier copy stays; a different file is never replaced.
                    if (!sameContent(file, target)) {
                        fail(file, QStringLiteral("another file took its name in the copy folder"));
                        whole = false;
                    }
                    // With equal bytes nothing is written and the pick can still count as copied.
                    continue;
                } else {
                    copied = copyNew(file, target);
                    // Taken meanwhile, by a copy of the same bytes or not.
                    if (!copied.ok() && copied.error().errnum == EEXIST && sameContent(file, target))
                        copied = Result<void>();
                }
                if (!copied.ok()) {
                    fail(file, copied.error().text);
                    whole = false;
                }
            }
            // Has to follow the loop above: the copy of an existing sidecar goes to this same
            // path, and copied later it would replace the marks written here.
            if (writesMarks) {
                const QString target = joined(folder, name(sidecar, named, suffix));
                if (sameFile(sidecar, target)) {
                    // The copy is the photo itself: the store keeps its marks.
                } else if (isProtected(target, plan.protectedPaths)) {
                    fail(sidecar, QStringLiteral("its name in the copy folder belongs to a file of this shoot"));
                    whole = false;
                } else if (const Result<void> written = XMP::writeStored(*stored, target); !written.ok()) {
                    fail(target, written.error().text);
                    whole = false;
                }
            }
            // Once per pick, after its last file and its marks, so the new names are flushed
            // together.
            syncFolder(folder);
            if (whole)
                ++counts.copied;
        }
    }
    return counts;
}

}  // namespace Finish

namespace Finish {

// The steps asked for show their count even at 0; the other clauses appear only above 0. Three
// rejects moved and no pick copied gives "3 rejects moved to Trash · 0 picks copied".
QString summary(const Plan& plan, const Counts& counts) {
    QStringList clauses;
    if (plan.trashRejects)
        clauses << QString::number(counts.moved) + QStringLiteral(" rejects moved to Trash");
    if (plan.copyTo)
        clauses << QString::number(counts.copied) + QStringLiteral(" picks copied");
    if (plan.exportPicks)
        clauses << QString::number(counts.exported) + QStringLiteral(" exported as ") +
                       ExportFormats::title(plan.exportPicks->options.format);
    if (counts.fromCameraJPEG > 0)
        clauses << QString::number(counts.fromCameraJPEG) +
                       QStringLiteral(" exported from the camera JPEG: the RAW could not be developed");
    if (counts.fromRawPreview > 0)
        clauses << QString::number(counts.fromRawPreview) +
                       QStringLiteral(" exported from the preview in the RAW: the RAW could not be developed");
    if (counts.overLimit > 0)
        clauses << QString::number(counts.overLimit) + QStringLiteral(" still over the size limit");
    if (counts.renamed > 0)
        clauses << QString::number(counts.renamed) + QStringLiteral(" renamed to avoid a name clash");
    if (counts.failed > 0)
        clauses << QString::number(counts.failed) + QStringLiteral(" files failed");
    return clauses.join(QStringLiteral(" \u00B7 "));
}

}  // namespace Finish
