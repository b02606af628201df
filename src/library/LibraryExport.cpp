// Exports from the library: the CSV photo list.

#include "assist/Grouping.h"
#include "export/CSVList.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"
#include "library/Library.h"
#include "library/MarkBook.h"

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
