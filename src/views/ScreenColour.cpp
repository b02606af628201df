/*
 * Converts tagged pictures to sRGB for display and keeps the latest results by the source image's
 * cache key. forScreen converts at once when nothing is kept, while prepare does the work on a
 * queue and hands the result back to the application's thread. The hash, the order list and the
 * set of running keys are touched on that thread alone, so they need no lock.
 */
#include "views/ScreenColour.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace {

constexpr int remembered = 12;

QImage convert(const QImage& image) {
    QImage out = image;
    // Converting in place detaches out from the shared pixels, so the caller's image stays as it
    // was.
    out.convertToColorSpace(ScreenColour::screenSpace());
    return out;
}

}  // namespace

ScreenColour& ScreenColour::shared() {
    static ScreenColour* instance = new ScreenColour;
    return *instance;
}

ScreenColour::ScreenColour(QObject* parent) : QObject(parent) {}

ScreenColour::~ScreenColour() {
    worker_.reset();  // what has not started is dropped, what runs ends first
}

QColorSpace ScreenColour::screenSpace() {
    return QColorSpace(QColorSpace::SRgb);
}

bool ScreenColour::needsConversion(const QImage& image) {
    const QColorSpace space = image.colorSpace();
    return !image.isNull() && space.isValid() && space != screenSpace();
}

QImage ScreenColour::forScreen(const QImage& image) {
    if (!needsConversion(image))
        return image;
    const auto it = converted_.constFind(image.cacheKey());
    if (it != converted_.constEnd())
        return *it;
    QImage out = convert(image);
    remember(image.cacheKey(), out);
    return out;
}

void ScreenColour::prepare(const QImage& image) {
    const qint64 key = image.cacheKey();
    if (!needsConversion(image) || converted_.contains(key) || preparing_.contains(key))
        return;
    // Marks the key as under way so that a second prepare for the same picture does not queue the
    // work again.
    preparing_.insert(key);
    // The worker just carries this pointer along; it is tested back on the application's thread,
    // where the object may be gone by then.
    QPointer<ScreenColour> self(this);
    worker_->addBlock([self, image, key] {
        QImage out = convert(image);
        QMetaObject::invokeMethod(
            qApp,
            [self, key, out = std::move(out)]() mutable {
                if (!self)
                    return;
                self->preparing_.remove(key);
                self->remember(key, std::move(out));
            },
            Qt::QueuedConnection);
    });
}

void ScreenColour::remember(qint64 key, QImage converted) {
    // A key can arrive twice when forScreen converts a picture that prepare is still working on.
    // It is listed once, so order_ and converted_ keep the same keys.
    if (!converted_.contains(key))
        order_.append(key);
    converted_.insert(key, std::move(converted));
    // Drops the earliest added first, whatever was used since: a 13th picture pushes out the
    // first.
    while (order_.size() > remembered)
        converted_.remove(order_.takeFirst());
}
