#include "library/LibraryTypes.h"

#include <string.h>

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

bool isWordCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Calls piece(start, length) for each run of letters, marks and digits of the
// text; a character beyond the first plane (two UTF-16 units) is judged
// whole, so such letters stay inside their word.
template <class Piece>
void forEachWord(QStringView text, Piece&& piece) {
    const qsizetype n = text.size();
    const QChar* at = text.data();
    qsizetype start = -1;
    for (qsizetype i = 0; i < n;) {
        char32_t c = at[i].unicode();
        qsizetype width = 1;
        if (at[i].isHighSurrogate() && i + 1 < n && at[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(at[i], at[i + 1]);
            width = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            piece(start, i - start);
            start = -1;
        }
        i += width;
    }
    if (start >= 0)
        piece(start, n - start);
}

}  // namespace

SearchQuery::SearchQuery(const QString& text) {
    const QString lower = text.toLower();
    forEachWord(lower, [&](qsizetype start, qsizetype length) { terms.append(lower.sliced(start, length)); });
}

QList<QByteArray> SearchQuery::needles() const {
    QList<QByteArray> out;
    out.reserve(terms.size());
    for (const QString& term : terms)
        out.append(' ' + term.toUtf8());
    return out;
}

namespace {

// Whether the needle (a space, then a term) occurs in the text. Spaces are
// everywhere in a document, so the search runs on the term's first byte and
// looks back for the space.
bool holds(QByteArrayView text, const QByteArray& needle) {
    const qsizetype length = needle.size();
    if (length < 2)
        return length == 0 || text.contains(needle);
    const char* const start = text.data();
    const char* const last = start + text.size() - length + 1;  // the latest place of the term's first byte
    const char first = needle[1];
    for (const char* at = start + 1; at <= last; ++at) {
        at = static_cast<const char*>(memchr(at, first, size_t(last - at) + 1));
        if (!at)
            return false;
        if (at[-1] == ' ' && memcmp(at + 1, needle.constData() + 2, size_t(length - 2)) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool SearchQuery::matches(QByteArrayView document, const QList<QByteArray>& needles) {
    // UTF-8 keeps every character whole, so a byte match is a text match.
    for (const QByteArray& needle : needles)
        if (!holds(document, needle))
            return false;
    return true;
}

QString searchWords(QString text) {
    if (QtPrivate::isAscii(QStringView(text))) {
        // Most documents: lower-cased and cut in one pass, without the
        // general case mapping.
        QString out(text.size() + 1, Qt::Uninitialized);
        QChar* to = out.data();
        bool inWord = false;
        for (const QChar ch : std::as_const(text)) {
            char16_t c = ch.unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + (u'a' - u'A'));
            if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
                if (!inWord)
                    *to++ = u' ';
                *to++ = c;
                inWord = true;
            } else {
                inWord = false;
            }
        }
        out.truncate(to - out.constData());
        return out;
    }
    const QString lower = std::move(text).toLower();
    QString out;
    out.reserve(lower.size() + 1);
    forEachWord(lower, [&](qsizetype start, qsizetype length) {
        out += u' ';
        out += QStringView(lower).sliced(start, length);
    });
    return out;
}
