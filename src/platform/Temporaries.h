#pragma once
// Kelvo's hidden temporary files: a file is written under a hidden name
// beside its final place and renamed only once it is whole, so a kill never
// leaves half a file under a real name. What a kill leaves instead is the
// hidden file, which the next open of that folder removes.
//
// A temporary is held with flock(2) from the moment it is made until it is
// renamed or removed, by the process writing it. The lock goes with the
// process, so a temporary nobody holds belongs to a writer that is gone;
// one held by any running Kelvo (this one or a second) is never touched.

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace Temporaries {

enum class Kind {
    write,  // ".kelvo-" and 6 letters or digits: a file written whole and replaced at once
    copy,   // ".kelvo-copy-" and 8 small letters or digits: a copy of a photo file
    edit,   // ".kelvo-" and 6 capital hex digits, "-" and the file's name: a photo file rewritten in place
};

// A temporary made and held; the hold ends (and, unless it was moved into
// place, the file goes) when this is destroyed.
class Held {
public:
    Held() = default;
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

    // Open for writing; stays open (and the file held) until the end.
    int fd() const { return fd_; }
    const QByteArray& path() const { return path_; }
    QString name() const;

    // Renames the temporary to the target, which must not exist: a file
    // there (even one that came a moment ago) is never replaced; EEXIST then.
    Result<void> moveTo(const QByteArray& target);
    // Renames the temporary over the target, replacing what is there.
    Result<void> replace(const QByteArray& target);
    // Holds again what is under the temporary's name now, for a writer that
    // put a new file there (one that writes a copy and renames it over).
    void rehold();
    // Closes the file and removes it now.
    void discard();

private:
    friend Result<Held> make(const QByteArray& folder, Kind kind, const QString& tail, mode_t mode);
    int fd_ = -1;
    QByteArray path_;
    bool moved_ = false;
};

// Makes a new temporary of the kind in the folder (a path in the file
// system's bytes), exclusively, and holds it. `tail` is the file name an
// edit temporary ends with. The mode is filtered by the umask.
Result<Held> make(const QByteArray& folder, Kind kind, const QString& tail = {}, mode_t mode = 0666);

// Whether a file name is one of Kelvo's temporary names above (and not one
// of its marker files, which look alike).
bool isTemporaryName(const QByteArray& name);

// Removes from the folder every temporary of Kelvo's own names that no
// running process holds: only regular files of this user, never through a
// link, never one made a moment ago (it may not be held yet). `names`, when
// given, are the candidates already listed by the caller. Returns the names
// removed. Errors only leave a file where it is.
QStringList removeStale(const QString& folder);
QStringList removeStale(const QString& folder, const QList<QByteArray>& names);

// Renames from → to without ever replacing an item at `to` (EEXIST then);
// where the file system has no such rename, a hard link and an unlink. 0 or
// the errno.
int renameNoReplace(const QByteArray& from, const QByteArray& to);

}  // namespace Temporaries
