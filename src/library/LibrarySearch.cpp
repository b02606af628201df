// Search documents: the words a photo can be found by.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"

QString Library::buildSearchDocument(const Photo& photo) const {
    const QString key = photo.key();
    QStringList parts{photo.name, photo.folder};
    if (photo.isVideo)
        parts.append(QStringLiteral("video clip movie"));
    const DetailsState& details = *details_;
    if (const auto a = details.analysis().constFind(key); a != details.analysis().constEnd()) {
        parts.append(a->labels.keys());
        parts.append(a->text);
        const qsizetype faces = a->mainFaces().size();
        if (faces == 1)
            parts.append(QStringLiteral("person face portrait"));
        else if (faces > 1)
            parts.append(QStringLiteral("people faces group"));
    }
    if (const auto i = details.iptc().constFind(key); i != details.iptc().constEnd()) {
        parts.append(i->keywords);
        parts << i->title << i->caption << i->city << i->country << i->creator;
    }
    if (const auto m = details.meta().constFind(key); m != details.meta().constEnd()) {
        if (m->camera)
            parts.append(*m->camera);
        if (m->lens)
            parts.append(*m->lens);
    }
    return searchWords(parts.join(u' '));
}

void Library::searchChanged() {
    // Content labels, faces and text only become searchable once analysed.
    if (!browse_->searchText().isEmpty() &&
        details_->analysis().size() < folder_->photos().size() - folder_->videoCount())
        analyzeAll();
    filterChanged();
}
