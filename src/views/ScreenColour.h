#pragma once
// Pictures converted from their own colour space into the screen's before
// they are shown. Qt gives no per-screen colour space on this desktop, and
// X11 and Wayland compositors without colour management show sRGB, so sRGB is
// the screen's space. Untagged pictures are taken as sRGB. Conversions are
// remembered for the last few pictures and can be made ahead off the main
// thread for the photos decoded ahead.

#include "platform/WorkQueues.h"

#include <QColorSpace>
#include <QHash>
#include <QImage>
#include <QObject>

class ScreenColour : public QObject {
    Q_OBJECT
public:
    static ScreenColour& shared();
    explicit ScreenColour(QObject* parent = nullptr);
    ~ScreenColour() override;

    static QColorSpace screenSpace();
    static bool needsConversion(const QImage& image);
    // The picture in the screen's space: itself when it already is, else a
    // converted copy (made now unless made ahead).
    QImage forScreen(const QImage& image);
    // Converts in the background so a later forScreen finds it made.
    void prepare(const QImage& image);

private:
    void remember(qint64 key, QImage converted);

    QHash<qint64, QImage> converted_;
    QList<qint64> order_;
    QSet<qint64> preparing_;
    std::unique_ptr<OperationQueue> worker_ = WorkQueues::makeQueue(WorkQueue::screen);
};
