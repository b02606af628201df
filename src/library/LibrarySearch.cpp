// Search documents: the words a photo can be found by.

#include "library/Library.h"

#include "library/BrowseState.h"
#include "library/FolderState.h"

QString Library::buildSearchDocument(const Photo& photo) const {
    const QString key = photo.key();
    QStringList parts{photo.name, photo.folder};
    if (photo.isVideo)
        parts.append(QStringLiteral("video clip movie"));
    if (const auto a = analysis_.constFind(key); a != analysis_.constEnd()) {
        parts.append(a->labels.keys());
        parts.append(a->text);
        const qsizetype faces = a->mainFaces().size();
        if (faces == 1)
            parts.append(QStringLiteral("person face portrait"));
        else if (faces > 1)
            parts.append(QStringLiteral("people faces group"));
    }
    if (const auto i = iptc_.constFind(key); i != iptc_.constEnd()) {
        parts.append(i->keywords);
        parts << i->title << i->caption << i->city << i->country << i->creator;
    }
    if (const auto m = meta_.constFind(key); m != meta_.constEnd()) {
        if (m->camera)
            parts.append(*m->camera);
        if (m->lens)
            parts.append(*m->lens);
    }
    return searchWords(parts.join(u' '));
}

void Library::searchChanged() {
    // Content labels, faces and text only become searchable once analysed.
    if (!browse_->searchText().isEmpty() && analysis_.size() < folder_->photos().size() - folder_->videoCount())
        analyzeAll();
    filterChanged();
}
