#pragma once
// The screen part's steps that tests take by hand: results arriving for a
// display URL, and compare mode entered without the view mode's own checks.
// Reached as ScreenAccess(lib.screen()).name(...).

#include "imaging/ImageDecoding.h"
#include "imaging/PhotoInfo.h"
#include "library/Screen.h"

#include <QImage>

#include <utility>

class ScreenAccess {
public:
    explicit ScreenAccess(Screen& screen) : screen_(screen) {}

    void applyInfo(const PhotoInfo& details, const QString& url, std::optional<int> fullLongEdge = std::nullopt) {
        screen_.applyInfo(details, url, std::move(fullLongEdge));
    }
    void applyHistogram(const QList<double>& bins, const QString& url) { screen_.applyHistogram(bins, url); }
    void applyFull(const QImage& image, DecodeSource source, const QString& url) {
        screen_.applyFull(image, source, url);
    }
    void startCompare() { screen_.startCompare(); }

private:
    Screen& screen_;
};
