/*
 * Maps each label to a fixed RGB colour, and a value outside the four cases to an invalid QColor.
 */
#include "imaging/LabelColors.h"

QColor color(LabelColor label) {
    switch (label) {
        case LabelColor::red:
            return QColor(229, 72, 77);
        case LabelColor::yellow:
            return QColor(242, 201, 76);
        case LabelColor::green:
            return QColor(70, 167, 88);
        case LabelColor::blue:
            return QColor(62, 142, 208);
    }
    return {};
}
