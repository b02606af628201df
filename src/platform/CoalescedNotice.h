#pragma once
// A notice that gathers flags over one turn of the event loop and is
// delivered once with all of them: a burst of changes made by one call (or by
// several calls in the same turn) costs each listener one refresh, not one per
// change.

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

template <typename Flags>
class CoalescedNotice {
public:
    using Deliver = std::function<void(Flags)>;

    // Deliveries run on the owner's thread; add() is called there too.
    CoalescedNotice(QObject* owner, Deliver deliver) : owner_(owner), deliver_(std::move(deliver)) {}
    CoalescedNotice(const CoalescedNotice&) = delete;
    CoalescedNotice& operator=(const CoalescedNotice&) = delete;

    // ORs the flags in; the first add of a turn posts the delivery, so flags
    // added while a delivery runs go out on the next turn.
    void add(Flags flags) {
        if (!flags)
            return;
        pending_ |= flags;
        if (scheduled_)
            return;
        scheduled_ = true;
        // The posted call outlives neither the owner (Qt drops events of a
        // deleted receiver) nor this notice (the token dies with it).
        QMetaObject::invokeMethod(
            owner_,
            [token = std::weak_ptr<char>(alive_), this] {
                if (token.lock())
                    deliver();
            },
            Qt::QueuedConnection);
    }

    Flags pending() const { return pending_; }
    bool isPending() const { return scheduled_; }

private:
    void deliver() {
        scheduled_ = false;
        const Flags flags = std::exchange(pending_, Flags());
        if (flags)
            deliver_(flags);
    }

    QObject* owner_;
    Deliver deliver_;
    Flags pending_;
    bool scheduled_ = false;
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
