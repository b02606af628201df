#include "assist/Analysis.h"

#include <algorithm>
#include <cmath>

QList<FaceInfo> PhotoAnalysis::mainFaces() const {
    QList<FaceInfo> main;
    for (const FaceInfo& face : faces)
        if (std::abs(face.rect.width()) * std::abs(face.rect.height()) >= 0.004)
            main.append(face);
    return main;
}

double PhotoAnalysis::subjectSharpness() const {
    const QList<FaceInfo> main = mainFaces();
    if (main.isEmpty())
        return sharpness;
    double best = 0;
    for (const FaceInfo& face : main)
        best = std::max(best, face.sharpness);
    return std::max(best, sharpness / 2);
}
