// Search documents: the words a photo can be found by.

#include "library/Library.h"

#include "library/Assistant.h"

#include "library/BrowseState.h"
#include "library/DetailsState.h"
#include "library/FolderState.h"

#include <QVarLengthArray>

#include <algorithm>

QString Library::buildSearchDocument(const Photo& photo) const {
    return buildSearchDocument(photo, photo.key());
}

QString Library::buildSearchDocument(const Photo& photo, const QString& key) const {
    // Parts joined by spaces into one text, then cut into words once.
    QString text;
    text.reserve(160);
    const auto add = [&text](QStringView part) {
        text += u' ';
        text += part;
    };
    add(photo.name);
    add(photo.folder);
    if (photo.isVideo)
        add(u"video clip movie");
    const DetailsState& details = *details_;
    if (const auto a = details.analysis().constFind(key); a != details.analysis().constEnd()) {
        // Sorted, so that the same photo gives the same document on every run.
        QVarLengthArray<const QString*, 32> labels;
        for (auto l = a->labels.cbegin(); l != a->labels.cend(); ++l)
            labels.append(&l.key());
        std::sort(labels.begin(), labels.end(), [](const QString* x, const QString* y) { return *x < *y; });
        for (const QString* label : labels)
            add(*label);
        for (const QString& line : a->text)
            add(line);
        const qsizetype faces = a->mainFaces().size();
        if (faces == 1)
            add(u"person face portrait");
        else if (faces > 1)
            add(u"people faces group");
    }
    if (const auto i = details.iptc().constFind(key); i != details.iptc().constEnd()) {
        for (const QString& keyword : i->keywords)
            add(keyword);
        for (const QString* field : {&i->title, &i->caption, &i->city, &i->country, &i->creator})
            add(*field);
    }
    if (const auto m = details.meta().constFind(key); m != details.meta().constEnd()) {
        add(m->camera.value_or(QString()));
        add(m->lens.value_or(QString()));
    }
    return searchWords(std::move(text));
}

QList<qint64> Library::searchMatches(const QList<qint64>& ids, const QList<QByteArray>& needles) const {
    const QList<Photo>& photos = folder_->photos();
    const QStringList& keys = folder_->photoKeys();
    // Called on several threads at once: it only reads the photos and tables.
    const QList<QByteArray>& docs = browse_->searchDocuments(
        keys, ids, [&](qint64 id) { return buildSearchDocument(photos[id], keys[id]).toUtf8(); });
    QList<qint64> kept;
    kept.reserve(ids.size());
    for (qint64 id : ids)
        if (SearchQuery::matches(docs[id], needles))
            kept.append(id);
    return kept;
}

void Library::searchChanged() {
    // Content labels, faces and text only become searchable once analysed;
    // analyzeAll does nothing while a pass runs, so typing starts one pass.
    // Text made only of spaces or punctuation counts here too: it is typed.
    if (!browse_->searchText().isEmpty() &&
        details_->analysis().size() < folder_->photos().size() - folder_->videoCount())
        assistant_->analyzeAll();
    filterChanged();
}
