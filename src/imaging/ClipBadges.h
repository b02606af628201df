#pragma once
// The marks drawn over clips: the duration badge of thumbnail cells and the
// round play button of the loupe. Painted with QPainter (the grid and the
// filmstrip paint their cells themselves); sizes are in device-independent
// pixels, the painter's transform scales them to the screen.

#include "imaging/VideoFile.h"

#include <QFont>
#include <QObject>
#include <QPainter>
#include <QString>

#include <functional>
#include <optional>

namespace VideoBadge {

// The filmstrip shows the small form, the grid the large one.
struct Look {
    qreal fontSize;    // bold, white
    qreal padX, padY;  // inside the black rounded rectangle
    qreal outer;       // around it, on every side
};
inline constexpr Look small{8, 4, 2, 3};
inline constexpr Look large{11, 6, 3, 6};
inline constexpr qreal spacing = 3;  // between the play symbol and the length
inline constexpr qreal cornerRadius = 4;
inline constexpr qreal backgroundOpacity = 0.7;

inline const Look& look(bool isSmall) {
    return isSmall ? small : large;
}
QFont font(bool isSmall);

// The length shown once the clip's details are known: nothing for a clip
// whose length could not be read (the badge then shows the symbol alone).
std::optional<QString> lengthText(const VideoDetails& details);

// Reads the clip's details off the main thread and hands the length text to
// `done` on the thread of `context` (the cell or view that shows the badge),
// always later than this call returns; nothing is delivered once `context`
// is gone.
void loadLength(const QString& path, QObject* context, std::function<void(std::optional<QString>)> done);

// The whole badge, outer padding included.
QSizeF size(bool isSmall, const std::optional<QString>& length);
// Paints the badge with its top-left outer corner at `at`.
void paint(QPainter& painter, QPointF at, bool isSmall, const std::optional<QString>& length);

}  // namespace VideoBadge

namespace PlayButtonLook {

inline constexpr qreal diameter = 84;
inline constexpr qreal symbolSize = 30;     // the play symbol's font size
inline constexpr qreal symbolOffset = 3;    // to the right, so it looks centred
inline constexpr qreal fillOpacity = 0.55;  // black
inline constexpr qreal ringWidth = 1.5;     // inside the edge
inline constexpr qreal ringOpacity = 0.7;   // white
QString toolTip();                          // "Play (Return)"

// Whether a point is on the button: the circle, not its square.
bool hits(QPointF centre, QPointF point);
// Paints the button centred on `centre`.
void paint(QPainter& painter, QPointF centre);

}  // namespace PlayButtonLook
