#pragma once
// The line symbols the views draw, as painter paths so they look the same
// on every desktop whatever icon theme is installed.

#include <QColor>
#include <QRectF>

#include <optional>

class QPainter;

enum class Symbol {
    checkmark,
    xmark,
    chevronLeft,
    chevronRight,
    star,
    lockClosed,
    lockOpen,
    warning,
    crown,
    wand,   // a wand with a star at its tip
    stack,  // a card with two more behind it
    play,
    folder,  // a folder, its tab high
    person,
    folderWide,  // a flatter folder
    folderPlus,
    sdcard,
    sidebar,
    filters,
    filtersFilled,
    aperture,
    sort,
    stackSquares,  // three squares, each offset from the one behind
    wandSparkles,  // a wand with sparkles beside it
    target,
    arrowCircle,
    arrowCircleFilled,
    xmarkCircle,
    search,
    more,
    folderFill,
    photoOnRectangle,        // a photo with a frame behind it
    photoOnRectangleAngled,  // the same, the photo turned a little
    arrowCounterclockwise,
    eyeSlash,  // a filled eye struck through
    checkmarkCircleFilled,
    mapPinEllipse,         // a map pin standing on the ellipse of its spot
    mapPinSlash,           // a map pin struck through
    locationCircleFilled,  // a filled disc with the location arrow cut out of it
};

namespace Symbols {

// Draws the symbol fitted into the box; weight is the stroke width in points
// (filled symbols ignore it), by default one that grows with the box.
void draw(QPainter& painter, Symbol symbol, QRectF box, const QColor& color,
          std::optional<double> weight = std::nullopt);

}  // namespace Symbols
