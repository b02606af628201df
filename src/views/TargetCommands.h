#pragma once
// What the target panel may do and ask besides reading the details part:
// the pick count it measures against, setting the target and filling the
// picks up to it, answered from a library by the view that builds it.

#include <optional>

class Library;
class QObject;

class TargetCommands {
public:
    virtual ~TargetCommands() = default;
    virtual int pickCount() const = 0;
    virtual void setTarget(std::optional<int> target) = 0;
    // Picks the best open photos up to the target; how many it picked.
    virtual int fillToTarget() = 0;

    // Commands on the library, owned by `owner`.
    static TargetCommands& of(Library& library, QObject* owner);
};
