#include "library/LibraryTypes.h"

UndoStep UndoStep::forMark(qint64 id, const Mark& mark) {
    UndoStep step;
    step.kind = Kind::mark;
    step.id = id;
    step.mark = mark;
    return step;
}

UndoStep UndoStep::forMarks(QMap<qint64, Mark> marks) {
    UndoStep step;
    step.kind = Kind::marks;
    step.marks = std::move(marks);
    return step;
}

UndoStep UndoStep::forLocations(QHash<QString, std::optional<GeoPoint>> locations) {
    UndoStep step;
    step.kind = Kind::locations;
    step.locations = std::move(locations);
    return step;
}

QString AppSheet::id() const {
    switch (kind) {
        case Kind::ingest:
            return QStringLiteral("ingest:") + source.value_or(QString());
        case Kind::cameraClocks:
            return QStringLiteral("clocks");
        case Kind::metadata:
            return QStringLiteral("metadata");
        case Kind::clientGallery:
            return QStringLiteral("gallery");
        case Kind::clientSelection:
            return QStringLiteral("selection");
        case Kind::exportList:
            return QStringLiteral("csv");
        case Kind::exportPhotos:
            return QStringLiteral("export");
        case Kind::gpx:
            return QStringLiteral("gpx");
        case Kind::autoCull:
            return QStringLiteral("autocull");
        case Kind::contactSheet:
            return QStringLiteral("contactsheet");
        case Kind::shortcuts:
            return QStringLiteral("shortcuts");
    }
    return {};
}

namespace {

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

// Pieces of the lower-cased text between characters that are not alphanumeric.
QStringList words(const QString& text) {
    QStringList pieces;
    const QString lower = text.toLower();
    qsizetype start = -1;
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool word = i < lower.size() && isWordCharacter(lower[i]);
        if (word && start < 0)
            start = i;
        else if (!word && start >= 0) {
            pieces.append(lower.mid(start, i - start));
            start = -1;
        }
    }
    return pieces;
}

}  // namespace

SearchQuery::SearchQuery(const QString& text) : terms(words(text)) {}

QString searchWords(const QString& text) {
    QString out;
    for (const QString& w : words(text)) {
        out += QLatin1Char(' ');
        out += w;
    }
    return out;
}
