// Exports from the library: the CSV photo list, and export runs in the
// background with progress and a stop.

#include "assist/Grouping.h"
#include "export/CSVList.h"
#include "export/ExportRun.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"
#include "platform/FileNames.h"

QString Library::csvField(const QString& text) {
    return CSVList::field(text);
}

QString Library::csv(const QList<Photo>& photos) const {
    QList<CSVList::Row> rows;
    rows.reserve(photos.size());
    const auto& marks = markBook_->marks();
    const auto& meta = details_->meta();
    const auto& bursts = details_->bursts();
    const auto& notes = details_->assistNotes();
    const auto& iptc = details_->iptc();
    for (const Photo& photo : photos) {
        const QString key = photo.key();
        CSVList::Row row{.photo = photo, .mark = marks.value(photo.id)};
        if (const auto m = meta.constFind(key); m != meta.constEnd())
            row.meta = *m;
        if (const auto b = bursts.constFind(key); b != bursts.constEnd())
            row.burst = CSVList::BurstPlace{b->id, b->index, b->count};
        if (const auto n = notes.constFind(key); n != notes.constEnd())
            row.assist = CSVList::AssistText{n->reasons, n->bestInBurst};
        if (const auto i = iptc.constFind(key); i != iptc.constEnd())
            row.iptc = *i;
        row.location = location(photo);
        rows.append(std::move(row));
    }
    return CSVList::text(rows);
}

// ---------------------------------------------------------------- export run

struct ExportRunState {
    std::shared_ptr<ExportStop> stop = std::make_shared<ExportStop>();
    bool running = false;
    int handled = 0;
    int total = 0;
    std::optional<ExportSummary> last;
};

QSet<QString> Library::protectedPaths() const {
    QSet<QString> paths;
    const QList<Photo>& photos = folder_->photos();
    paths.reserve(photos.size() * 3);
    for (const Photo& photo : photos) {
        for (const QString& file : photo.files)
            paths.insert(ExportRun::protectedKey(file));
        // Both the sidecar found beside it and the name a new one would get.
        paths.insert(ExportRun::protectedKey(photo.sidecarURL()));
        paths.insert(ExportRun::protectedKey(removingExtension(photo.rawURL.value_or(photo.displayURL)) +
                                             QStringLiteral(".xmp")));
    }
    return paths;
}

void Library::stopExport() {
    if (exportRun_ && exportRun_->running)
        exportRun_->stop->request();
}

bool Library::exportRunning() const {
    return exportRun_ && exportRun_->running;
}

QPair<int, int> Library::exportProgress() const {
    if (!exportRun_)
        return {0, 0};
    return {exportRun_->handled, exportRun_->total};
}

std::optional<ExportSummary> Library::lastExport() const {
    return exportRun_ ? exportRun_->last : std::nullopt;
}
