/*
 * Turns rows into comma-separated text. text() writes the header, then passes each row through
 * values(), which gives the cells in column order, and each cell through field(), which quotes it
 * where needed. Text that could start a formula gets its apostrophe from asText() inside values(),
 * before the quoting, so the apostrophe ends up inside the quotes: =A1,B1 becomes "'=A1,B1".
 */
#include "export/CSVList.h"

#include <QTimeZone>

namespace CSVList {

// One special character is enough to quote the whole value: 5" disk becomes "5"" disk".
QString field(const QString& text) {
    for (const QChar c : text)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            QString quoted = text;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            return QLatin1Char('"') + quoted + QLatin1Char('"');
        }
    return text;
}

QString asText(const QString& text) {
    if (text.isEmpty())
        return text;
    const char16_t first = text.front().unicode();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
        return QLatin1Char('\'') + text;
    return text;
}

QString isoDate(const QDateTime& date) {
    const QDateTime local = date.toTimeZone(QTimeZone::systemTimeZone());
    QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // Asked for this very moment, so a summer and a winter photo can get different offsets.
    const int offset = QTimeZone::systemTimeZone().offsetFromUtc(local);
    if (offset == 0)
        return text + QLatin1Char('Z');
    // The sign is written separately because whole hours would lose it: -1800 seconds gives 0
    // hours and 30 minutes, written "-00:30".
    const int minutes = std::abs(offset) / 60;
    return text + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

namespace {

QString labelText(LabelColor color) {
    QString name = toString(color);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

}  // namespace

// The order must match the header. A value that is not known still adds an empty cell, or all
// cells after it would move one column to the left.
QStringList values(const Row& row) {
    QStringList v;
    v.reserve(20);
    v << asText(row.photo.name) << asText(row.photo.folder) << row.photo.kinds;
    v << (row.mark.flag == Flag::pick     ? QStringLiteral("pick")
          : row.mark.flag == Flag::reject ? QStringLiteral("reject")
                                          : QString());
    v << (row.mark.stars >= 1 ? QString::number(row.mark.stars) : QString());
    v << (row.mark.color ? labelText(*row.mark.color) : QString());

    const PhotoMeta meta = row.meta.value_or(PhotoMeta{});
    v << (meta.captureDate && meta.captureDate->isValid() ? isoDate(*meta.captureDate) : QString());
    v << asText(meta.camera.value_or(QString())) << asText(meta.lens.value_or(QString()));
    v << (meta.iso ? QString::number(*meta.iso) : QString());
    // %g drops trailing zeros: 2.8 stays "2.8" and 4.0 becomes "4".
    v << (meta.aperture ? QString::asprintf("%g", *meta.aperture) : QString());
    v << (meta.shutter && *meta.shutter > 0 ? PhotoMeta::shutterText(*meta.shutter) : QString());
    v << (meta.focal ? QString::asprintf("%g", *meta.focal) : QString());

    // Number 2, index 0, count 5 gives "3 (1/5)".
    v << (row.burst
              ? QStringLiteral("%1 (%2/%3)").arg(row.burst->number + 1).arg(row.burst->index + 1).arg(row.burst->count)
              : QString());
    if (row.assist) {
        QStringList items = row.assist->reasons;
        if (row.assist->bestInBurst)
            items << QStringLiteral("best of burst");
        v << items.join(QLatin1String("; "));
    } else {
        v << QString();
    }

    const IPTCMeta iptc = row.iptc.value_or(IPTCMeta{});
    v << asText(iptc.title) << asText(iptc.caption);
    QStringList keywords;
    // Taken by value because replace() edits in place; "Animals|Birds" becomes "Animals > Birds".
    for (QString k : iptc.keywords)
        keywords << k.replace(QLatin1Char('|'), QLatin1String(" > "));
    v << asText(keywords.join(QLatin1String("; ")));

    if (row.location)
        v << QString::asprintf("%.6f", row.location->latitude) << QString::asprintf("%.6f", row.location->longitude);
    else
        v << QString() << QString();
    return v;
}

QString text(const QList<Row>& rows) {
    QString out = QLatin1String(header) + QLatin1Char('\n');
    for (const Row& row : rows) {
        QStringList line = values(row);
        for (QString& value : line)
            value = field(value);
        out += line.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

}  // namespace CSVList
