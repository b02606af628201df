/*
 * Defines inline colour constants, one shared object per name across the program; code that needs
 * translucency copies one and sets the alpha on the copy, as the glow in ThumbPainter does.
 */
#pragma once
// The fixed palette every view draws with (opaque sRGB).

#include <QColor>

namespace Theme {
inline const QColor window{22, 22, 22};
inline const QColor bar{31, 31, 31};
inline const QColor panel{28, 28, 28};
inline const QColor viewer{15, 15, 15};
inline const QColor strip{20, 20, 20};
inline const QColor well{20, 20, 20};
inline const QColor border{44, 44, 44};
inline const QColor control{34, 34, 34};
inline const QColor controlBorder{58, 58, 58};
inline const QColor text{236, 236, 236};
inline const QColor text2{163, 163, 163};
inline const QColor pick{90, 169, 255};
inline const QColor pickInk{11, 26, 43};
inline const QColor reject{255, 138, 61};
// Goes on top of reject, so change the two together.
inline const QColor rejectInk{43, 20, 5};
inline const QColor star{242, 201, 76};
inline const QColor starOff{74, 74, 74};
inline const QColor ok{70, 167, 88};
}  // namespace Theme
