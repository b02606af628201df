#pragma once
// The length texts of the clips a thumbnail container shows. A clip's length
// is read off the main thread the first time its cell is painted; until it
// arrives the badge shows the play symbol alone, and its arrival repaints the
// container. Nothing arrives once the container is gone.

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ClipLengths {
public:
    ClipLengths(QObject* context, std::function<void()> repaint);

    // The clip's length text when known; asks for it once otherwise.
    std::optional<QString> lengthOf(const QString& path);

private:
    QObject* context_;
    std::function<void()> repaint_;
    // nullopt inside: asked, or known to have no length.
    QHash<QString, std::optional<QString>> known_;
};
