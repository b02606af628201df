#pragma once
// Card import: copies every photo of a memory card (or any folder) to a
// primary folder and, in the same pass, to a backup, under pattern names.
// Every copy is a new file (never written over anything), flushed to the
// disk and, when asked, read back past the page cache and compared with
// the bytes read from the card. Marks kept for the card in a store file
// go into sidecars beside the copies. A photo travels with all its files:
// RAW + JPEG, a clip with its side files, a still with its motion clip,
// and its XMP sidecar.

#include "model/MarkStore.h"
#include "platform/Settings.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

#include <functional>
#include <optional>

// The settings of one run; the import sheet takes a copy when it starts.
struct IngestOptions {
    QString source;                 // the card or folder imported from
    QString primary;                // the primary destination folder
    std::optional<QString> backup;  // a second destination, written in the same pass
    // Sub-folders under each destination, levels separated by "/"; empty
    // puts the copies straight into the destination.
    QString folderPattern;
    QString namePattern = QStringLiteral("{name}");
    // A target that holds the same bytes as the source (or any existing
    // sidecar) counts as already there instead of taking a new suffix.
    bool skipExisting = true;
    // Every copy is read back from the disk and its SHA-256 compared.
    bool verify = true;
    // Where the folders' storage choices are remembered ("storage:" and the
    // path); the process's own settings when none.
    const Settings* settings = nullptr;
};

// Live counters of a run, published on the main thread (the run posts
// them there in order), and the stop request, which any thread may make.
class IngestProgress : public QObject {
    Q_OBJECT
public:
    explicit IngestProgress(QObject* parent = nullptr) : QObject(parent) {}

    int done() const { return done_; }    // photos handled
    int total() const { return total_; }  // photos in the run
    QString current() const { return current_; }
    int filesDone() const { return filesDone_; }  // files copied or found already there
    int filesTotal() const { return filesTotal_; }
    qint64 bytesDone() const { return bytesDone_; }
    qint64 bytesTotal() const { return bytesTotal_; }  // every file once per destination

    void cancel() {
        std::lock_guard l(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard l(lock_);
        return cancelled_;
    }

    // Main thread only; the run calls these through posted blocks.
    void setTotals(int photos, int files, qint64 bytes);
    void setCurrent(const QString& name);
    void addFiles(int files, qint64 bytes);
    void setDone(int photos);

signals:
    void changed();

private:
    int done_ = 0;
    int total_ = 0;
    QString current_;
    int filesDone_ = 0;
    int filesTotal_ = 0;
    qint64 bytesDone_ = 0;
    qint64 bytesTotal_ = 0;
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

struct IngestResult {
    int copied = 0;                     // photos with at least one file newly copied and no failure
    int skipped = 0;                    // photos whose files were all already there
    QStringList failed;                 // one line per problem: a name, ": ", the reason
    std::optional<QString> openFolder;  // the folder to cull afterwards
    // Stopped before every photo was handled; a stopped import never ejects.
    bool stopped = false;
    // Verify was on and every copy made was read back equal: only then may
    // the import say "and verified".
    bool verified = false;
    // Photos copied under a new suffix because, with skipping on, a file of
    // other bytes held their name; and those files, one per destination.
    int besideDifferent = 0;
    QStringList differing;
    int filesCopied = 0;
    qint64 bytesCopied = 0;
};

namespace Ingester {

// The error codes of the checked copy.
inline constexpr int cannotCreateCode = 10;
inline constexpr int mismatchCode = 11;
QString mismatchText();  // "The copy does not match the original (checksum)"

struct CopyError {
    int code = 0;  // cannotCreateCode, mismatchCode, or 0 for the system's own failure
    QString text;
};

// Called after the copy is on the disk and before it is read back, with the
// file the check then reads (the copy under its hidden name) and the target;
// lets a test damage it.
using BeforeVerify = std::function<void(const QString& written, const QString& target)>;

// Copies one file to a new file, hashing the bytes as they are read,
// flushing the copy to the disk and giving it the source's modification
// date; with verify, the copy is then dropped from the page cache and read
// back from the disk, and its SHA-256 compared. The copy is written under a
// hidden name in the target's folder and renamed to the target only then,
// never over an item there: a failure (or a kill) leaves no file under the
// target's name, and an item there stays as it was. Nothing on success.
std::optional<CopyError> copy(const QString& source, const QString& target, bool verify,
                              const BeforeVerify& beforeVerify = {});

// SHA-256 of a file's bytes; none when it cannot be read.
std::optional<QByteArray> hashFile(const QString& path);

// Fills the pattern's variables, in this order: {name}, {date}
// (yyyy-MM-dd), {time} (HHmmss), {yyyy}, {MM}, {dd}, {seq} (%04d),
// {camera} ("camera" when none; spaces become "-"). Local time.
QString expand(const QString& pattern, const QString& name, const QDateTime& date, int seq,
               const std::optional<QString>& camera);
// One safe file or folder name: / : \ ? % * | " < > and NUL each become
// "-", and white space (not line breaks) is trimmed at both ends. A
// result of "." or ".." or one that begins with a dot (a hidden file the
// scanner would never show) is the caller's to refuse: see isUsableName.
QString sanitize(const QString& text);
// Whether a cleaned name can be used: not empty, not "." or "..", not hidden.
bool isUsableName(const QString& name);

// The target's file name for a source file under a base name and suffix:
// base, suffix, "M01" for a clip's camera XML, then the source's extension.
QString targetName(const QString& sourcePath, const QString& base, const QString& suffix);

// The marks kept for the source in its store file (Kelvo.json or the
// private library file), by full photo key; empty when its marks live in
// sidecars or nothing is stored.
QHash<QString, StoredPhoto> storedMarks(const QString& source, const QStringList& keys,
                                        const Settings& settings = Settings::shared());

// The whole import, blocking; never fails as a whole. Progress is posted
// to the main thread (nothing is posted when progress is gone).
IngestResult run(const IngestOptions& options, IngestProgress& progress);

// For tests: called before every verify read of the runs that follow.
void setBeforeVerifyHook(BeforeVerify hook);

}  // namespace Ingester
