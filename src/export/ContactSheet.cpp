/*
 * Draws photos as a grid of captioned thumbnails into a PDF. layout() turns the options and the
 * photo count into page geometry in points, measured from the top left corner. write() walks that
 * geometry page by page and slot by slot, decoding one photo at a time, and takes each caption
 * from firstLine(). The PDF goes through a temporary file that replaces the target only on commit,
 * after painter and writer have finished.
 */
#include "export/ContactSheet.h"

#include "imaging/ImageDecoding.h"
#include "imaging/LabelColors.h"
#include "platform/FileNames.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDate>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace ContactSheet {

namespace {

// Lengths in points. gridTop equals margin plus headerHeight (32 + 34); layout() counts rows from
// those two while boxTop() uses gridTop, so they must change together.
constexpr double margin = 32;
constexpr double gap = 12;
constexpr double headerHeight = 34;
constexpr double gridTop = 66;  // from the page's top edge
constexpr double dotSide = 7;

// Names no family, only the sans-serif hint, so the system picks the typeface and text widths can
// vary between machines.
QFont sheetFont(double points, QFont::Weight weight) {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

// The same pixels backed by a JPEG of quality 0.85, so the document carries
// small thumbnails; the picture itself when the encoder fails.
QImage jpegBacked(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return image;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    if (!writer.write(image))
        return image;
    QImage back;
    // The encoded bytes are decoded again to get an image that comes from the JPEG; if that fails
    // the original is still drawn.
    if (!back.loadFromData(data, "JPEG"))
        return image;
    return back;
}

// One text line at a baseline, cut with "…" at the width (not cut when the
// width is absent, or when cutting would leave nothing).
void drawLine(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, QPointF baseline,
              std::optional<double> width) {
    painter.setFont(font);
    painter.setPen(colour);
    QString shown = text;
    if (width) {
        // Measured for the painter's device: the PDF's resolution decides how wide a point size
        // is, and screen metrics could cut at the wrong place.
        const QFontMetricsF metrics(font, painter.device());
        const QString cut = metrics.elidedText(text, Qt::ElideRight, *width);
        if (!cut.isEmpty())
            shown = cut;
    }
    painter.drawText(baseline, shown);
}

QColor grey(double white) {
    return QColor::fromRgbF(float(white), float(white), float(white));
}

}  // namespace

// Slots count from 0 on each page, left to right and then down. With four columns on upright A4 a
// cell is 123.75 wide, so slot 5 is in column 1 at 32 + 135.75 = 167.75.
double Layout::boxLeft(int slot) const {
    return margin + (slot % columns) * (cellWidth + gap);
}

// Integer division gives the row: slot 5 of four columns is in row 1, one pitch below gridTop.
double Layout::boxTop(int slot) const {
    return gridTop + (slot / columns) * pitch;
}

// Example, upright A4 with four columns and titles: cells are (595 - 64 - 36) / 4 = 123.75 wide
// and 82.5 high, the pitch is 26 + 82.5 + 12 = 120.5, and 756 / 120.5 gives 6 rows, so 24 photos a
// page.
Layout layout(const Options& options, qsizetype count) {
    Layout l;
    l.width = options.a4 ? 595 : 612;
    l.height = options.a4 ? 842 : 792;
    if (options.landscape)
        std::swap(l.width, l.height);
    // More columns than leave a point of width each have no layout: the
    // count stops there.
    const int most = std::max(1, int((l.width - 2 * margin + gap) / (1 + gap)));
    // A column count of zero or less becomes 1. The bound above is kept at 1 or more because clamp
    // needs its limits in order.
    l.columns = std::clamp(options.columns, 1, most);
    l.cellWidth = (l.width - 2 * margin - (l.columns - 1) * gap) / l.columns;
    l.boxHeight = 2 * l.cellWidth / 3;
    // Room for the text under the box: write() sets the baselines 10 and 21 points down, leaving 5
    // below the last one.
    l.band = options.showTitles ? 26 : 15;
    l.pitch = l.band + l.boxHeight + gap;
    // The space under the header plus one row gap: the last row needs none below it.
    l.rows = std::max(1, int(std::floor((l.height - 2 * margin - headerHeight + gap) / l.pitch)));
    // At least one row and one column keep this above zero, as the next line divides by it.
    l.perPage = l.rows * l.columns;
    // Rounds up: 50 photos at 24 a page give 73 / 24 = 3 pages. An empty list still gets one page,
    // with just the header.
    l.pages = std::max<qsizetype>(1, (count + l.perPage - 1) / l.perPage);
    // The cell width at 200 pixels per inch: 123.75 points give 343.
    l.decodePixels = int(l.cellWidth / 72 * 200);
    return l;
}

// Three stars and a pick give "name  ★★★  PICK". The colour mark is not part of the text; write()
// draws it as a dot.
QString firstLine(const Entry& entry, bool showMarks) {
    QString line = entry.name;
    if (!showMarks)
        return line;
    if (entry.mark.stars >= 1)
        line += QStringLiteral("  ") + QString(std::min(entry.mark.stars, 5), QChar(0x2605));
    if (entry.mark.flag == Flag::pick)
        line += QStringLiteral("  PICK");
    else if (entry.mark.flag == Flag::reject)
        line += QStringLiteral("  REJECT");
    return line;
}

// Every failure to open, start or commit gives the same error. A photo that cannot be decoded is
// no failure: its box stays grey and its caption is still drawn.
Result<void> write(const QList<Entry>& entries, const Options& options, const QString& path,
                   const std::function<void(int)>& progress) {
    const Error cannot{QStringLiteral("Could not create ") + lastPathComponent(path)};
    const Layout l = layout(options, entries.size());

    // The sheet is complete before it takes the file's name: a failure half
    // way never leaves a broken PDF where an earlier one was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return cannot;
    {
        // The inner block ends the writer's life before the commit, so nothing is still to be
        // written to the file by then.
        QPdfWriter pdf(&file);
        pdf.setResolution(72);  // one painter unit is one point
        pdf.setCreator(QStringLiteral("Kelvo"));
        // layout() has already swapped the sides for landscape, so the orientation stays portrait;
        // asking for landscape here would turn the page again. Margins are zero because the layout
        // carries its own.
        pdf.setPageLayout(
            QPageLayout(QPageSize(QSizeF(l.width, l.height), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter;
        if (!painter.begin(&pdf)) {
            file.cancelWriting();
            return cannot;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::Antialiasing);

        const QFont titleFont = sheetFont(13, QFont::DemiBold);
        const QFont infoFont = sheetFont(8, QFont::Normal);
        const QFont cellFont = sheetFont(7.5, QFont::Normal);
        // One date for every page.
        const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
        const qsizetype n = entries.size();

        for (int page = 1; page <= l.pages; ++page) {
            // The writer begins with its first page open; a call for page 1 would leave a blank
            // sheet in front.
            if (page > 1)
                pdf.newPage();
            painter.fillRect(QRectF(0, 0, l.width, l.height), Qt::white);
            drawLine(painter, options.title, titleFont, Qt::black, QPointF(margin, 46), std::nullopt);
            drawLine(painter, date + QStringLiteral(" · %1 photos · page %2 of %3").arg(n).arg(page).arg(l.pages),
                     infoFont, grey(0.5), QPointF(margin, 60), std::nullopt);
            for (int slot = 0; slot < l.perPage; ++slot) {
                // Position in the whole list: page 2 with 24 per page starts at 24. The cast comes
                // first so that the product is not computed in int.
                const qsizetype i = qsizetype(page - 1) * l.perPage + slot;
                if (i >= n)
                    break;
                const Entry& entry = entries[i];
                const QRectF box(l.boxLeft(slot), l.boxTop(slot), l.cellWidth, l.boxHeight);
                painter.fillRect(box, grey(0.93));
                if (auto decoded = Decode::display(entry.url, l.decodePixels); decoded && !decoded->image.isNull()) {
                    QImage picture = decoded->image;
                    // Pictures without a valid colour space are drawn as they are.
                    if (picture.colorSpace().isValid() && picture.colorSpace() != QColorSpace(QColorSpace::SRgb))
                        picture.convertToColorSpace(QColorSpace::SRgb);
                    picture = jpegBacked(picture);
                    QRectF target = box;
                    if (picture.width() > 0 && picture.height() > 0) {
                        // The smaller ratio fits the whole picture in the box: 200 by 300 pixels
                        // in 123.75 by 82.5 gives 0.275, so 55 by 82.5, centred with grey at the
                        // sides. Small pictures are enlarged.
                        const double s = std::min(box.height() / picture.height(), box.width() / picture.width());
                        const QSizeF size(picture.width() * s, picture.height() * s);
                        target = QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
                    }
                    painter.drawImage(target, picture);
                }  // the picture is released here, before the next is decoded
                const double bottom = box.bottom();
                if (options.showMarks && entry.mark.color) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(color(*entry.mark.color));
                    painter.drawEllipse(QRectF(box.right() - dotSide, bottom + 10 - dotSide, dotSide, dotSide));
                    painter.setBrush(Qt::NoBrush);
                }
                // The 10 points kept free hold the 7-point dot and a small gap, so long names do
                // not run into it.
                drawLine(painter, firstLine(entry, options.showMarks), cellFont, Qt::black,
                         QPointF(box.left(), bottom + 10), l.cellWidth - 10);
                if (options.showTitles && !entry.title.isEmpty())
                    drawLine(painter, entry.title, cellFont, grey(1.0 / 3), QPointF(box.left(), bottom + 21),
                             l.cellWidth);
                if (progress)
                    progress(int(i + 1));
            }
        }
        // Ending the painter completes the PDF, so it must come before the commit.
        painter.end();
    }
    if (!file.commit())
        return cannot;
    return {};
}

}  // namespace ContactSheet
