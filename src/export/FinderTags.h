#pragma once
// Mirrors a photo's mark into file tags, so picks, rejects and colour labels
// can be found in file managers that read the freedesktop tag attribute
// (user.xdg.tags, comma-separated names). Only the tags Kelvo owns change:
// "Pick", "Reject" and the four colour names; every other tag stays.

#include "model/Model.h"
#include "platform/Result.h"

#include <QStringList>

#include <optional>

namespace FinderTags {

inline constexpr char attributeName[] = "user.xdg.tags";

// The tag that stands for a colour label ("Red", "Yellow", "Green", "Blue").
QString colorTag(LabelColor color);

// Applies the mark's flag and colour to each file in turn. A file that is
// gone is passed over; one whose tags cannot be read or written (read-only,
// a file system without user attributes) keeps its tags and is the failure
// returned, with its name and the system's reason; the files after it are
// still handled. Blocking: run it on an I/O queue.
Result<void> apply(const Mark& mark, const QStringList& files);

// The file's tags; an empty list when it has none, absent when they cannot be read.
std::optional<QStringList> read(const QString& file);

// The tag list after applying the mark to the given one: owned tags removed,
// then the flag's tag, then the colour's tag appended.
QStringList applied(const Mark& mark, const QStringList& tags);

}  // namespace FinderTags
