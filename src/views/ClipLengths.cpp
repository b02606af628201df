/*
 * Answers a paint at once from a table and fills that table later, asking for each path a single
 * time.
 */
#include "views/ClipLengths.h"

#include "imaging/ClipBadges.h"

ClipLengths::ClipLengths(QObject* context, std::function<void()> repaint)
    : context_(context), repaint_(std::move(repaint)) {}

std::optional<QString> ClipLengths::lengthOf(const QString& path) {
    const auto found = known_.constFind(path);
    if (found != known_.constEnd())
        return *found;
    // Entered before the request, so repaints meanwhile find it and do not ask again.
    known_.insert(path, std::nullopt);
    VideoBadge::loadLength(path, context_, [this, path](std::optional<QString> text) {
        if (!text)
            return;
        known_.insert(path, std::move(text));
        if (repaint_)
            repaint_();
    });
    return std::nullopt;
}
