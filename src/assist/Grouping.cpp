#include "assist/Grouping.h"

#include <algorithm>
#include <map>
#include <vector>

std::optional<BurstSplit> burstSplitFromInt(int value) {
    if (value < 0 || value > 3)
        return std::nullopt;
    return BurstSplit(value);
}

// Multiples of the folder's median scene distance (the cosine distance of
// the content network's prints). Frames of one scene lie 0.01-0.03 apart
// and other photos 0.05 and more, so the typical step of a folder of bursts
// is about 0.016: low cuts only plain changes of subject (above about 0.065),
// high even a turn of the camera (above about 0.026).
std::optional<float> burstSplitFactor(BurstSplit split) {
    switch (split) {
        case BurstSplit::off:
            return std::nullopt;
        case BurstSplit::low:
            return 4.0f;
        case BurstSplit::medium:
            return 2.5f;
        case BurstSplit::high:
            return 1.6f;
    }
    return std::nullopt;
}

namespace {

// Code-point order of two UTF-16 texts. Plain code-unit order would put every
// character beyond U+FFFF (stored as surrogates, D800-DFFF) before
// U+E000-U+FFFF; moving the surrogates to the top of the range on the first
// difference gives the order of the characters themselves.
int compareCodePoints(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* x = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.constData());
    for (qsizetype i = 0; i < n; ++i) {
        if (x[i] == y[i])
            continue;
        int c = x[i], d = y[i];
        if (c >= 0xD800 && d >= 0xD800) {
            c = c >= 0xE000 ? c - 0x800 : c + 0x2000;
            d = d >= 0xE000 ? d - 0x800 : d + 0x2000;
        }
        return c < d ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The composed form, so that one text typed or stored two ways sorts and
// compares as one.
QString composed(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const { return compareCodePoints(a, b) < 0; }
};

// One item in the order of the walk.
struct Entry {
    int item = 0;   // index into the input
    int body = 0;   // rank of its body in code-point order
    qint64 ms = 0;  // capture time, milliseconds since the epoch
};

}  // namespace

const QStringList& BurstMembers::keys() const {
    static const QStringList none;
    return keys_ ? *keys_ : none;
}

namespace Grouping {

QHash<QString, BurstInfo> bursts(const QList<Item>& items, double gap, BurstSplit split) {
    // Bodies are few, so they are composed and ranked once each and the sort
    // compares numbers. Keys only break ties of equal body and date, so only
    // the tied ones are composed, below.
    QHash<QString, int> bodyOf;  // body as given -> its slot in `composedBodies`
    std::vector<QString> composedBodies;
    std::vector<Entry> order;
    order.reserve(size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (!item.date.isValid())
            continue;
        auto slot = bodyOf.constFind(item.body);
        if (slot == bodyOf.constEnd()) {
            slot = bodyOf.insert(item.body, int(composedBodies.size()));
            composedBodies.push_back(composed(item.body));
        }
        order.push_back({int(i), slot.value(), item.date.toMSecsSinceEpoch()});
    }
    if (order.size() < 2)
        return {};
    std::map<QString, int, CodePointLess> ranks;  // one rank for one composed text
    for (const QString& body : composedBodies)
        ranks.emplace(body, 0);
    int next = 0;
    for (auto& [body, rank] : ranks)
        rank = next++;
    std::vector<int> rankOfSlot;
    rankOfSlot.reserve(composedBodies.size());
    for (const QString& body : composedBodies)
        rankOfSlot.push_back(ranks.at(body));
    for (Entry& e : order)
        e.body = rankOfSlot[size_t(e.body)];

    // The input index as the last criterion keeps the sort stable.
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        if (a.body != b.body)
            return a.body < b.body;
        if (a.ms != b.ms)
            return a.ms < b.ms;
        return a.item < b.item;
    });
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && order[end].body == order[start].body && order[end].ms == order[start].ms)
            ++end;
        if (end - start > 1) {
            std::vector<std::pair<QString, Entry>> tied;
            tied.reserve(end - start);
            for (size_t k = start; k < end; ++k)
                tied.emplace_back(composed(items[order[k].item].key), order[k]);
            std::stable_sort(tied.begin(), tied.end(),
                             [](const auto& a, const auto& b) { return compareCodePoints(a.first, b.first) < 0; });
            for (size_t k = start; k < end; ++k)
                order[k] = tied[k - start].second;
        }
        start = end;
    }

    // A step is within the gap only when it is a number no larger than the
    // gap, so a gap that is not a number, or is negative, groups nothing.
    const auto withinGap = [gap](const Entry& earlier, const Entry& later) {
        return earlier.body == later.body && (double(later.ms) - double(earlier.ms)) / 1000.0 <= gap;
    };

    // Distances of the neighbours that could share a burst, measured once and
    // used both for the typical distance and for the cuts. Scale differs from
    // shoot to shoot, so a cut is a multiple of this folder's median.
    const std::optional<float> factor = burstSplitFactor(split);
    std::vector<std::optional<float>> distance;  // [k]: between order[k - 1] and order[k]
    std::optional<float> threshold;
    if (factor) {
        distance.resize(order.size());
        std::vector<float> measured;
        for (size_t k = 1; k < order.size(); ++k) {
            const Item& earlier = items[order[k - 1].item];
            const Item& later = items[order[k].item];
            if (!earlier.print || !later.print || !withinGap(order[k - 1], order[k]))
                continue;
            distance[k] = earlier.print->sceneDistance(*later.print);
            if (distance[k])
                measured.push_back(*distance[k]);
        }
        if (measured.size() >= 3) {
            // The element at n / 2 of the sorted list: the upper middle for an even count.
            const auto middle = measured.begin() + ptrdiff_t(measured.size() / 2);
            std::nth_element(measured.begin(), middle, measured.end());
            threshold = *factor * *middle;
        }
    }

    // Groups are runs of the walk order: [begin, end).
    struct Group {
        size_t begin = 0;
        size_t end = 0;
    };
    std::vector<Group> groups;
    size_t begin = 0;
    for (size_t k = 1; k <= order.size(); ++k) {
        const bool cut = k == order.size() || !withinGap(order[k - 1], order[k]) ||
                         (threshold && distance[k] && *distance[k] > *threshold);
        if (!cut)
            continue;
        // Single photos take no number, so they need no place in the order.
        if (k - begin >= 2)
            groups.push_back({begin, k});
        begin = k;
    }
    // By first capture; bursts that start together stay in body order.
    std::stable_sort(groups.begin(), groups.end(),
                     [&order](const Group& a, const Group& b) { return order[a.begin].ms < order[b.begin].ms; });

    QHash<QString, BurstInfo> result;
    result.reserve(qsizetype(order.size()));
    int id = 0;
    for (const Group& group : groups) {
        QStringList keys;
        keys.reserve(qsizetype(group.end - group.begin));
        for (size_t k = group.begin; k < group.end; ++k)
            keys.append(items[order[k].item].key);
        const BurstMembers members(std::move(keys));
        const int count = int(members.size());
        for (int index = 0; index < count; ++index)
            result.insert(members.at(index), BurstInfo{id, index, count, members});
        ++id;
    }
    return result;
}

bool sameBursts(const QHash<QString, BurstInfo>& a, const QHash<QString, BurstInfo>& b) {
    if (a.size() != b.size())
        return false;
    // Pairs of member lists already found equal.
    QHash<const void*, const void*> equal;
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.cend())
            return false;
        const BurstInfo& x = it.value();
        const BurstInfo& y = other.value();
        if (x.id != y.id || x.index != y.index || x.count != y.count)
            return false;
        const void* xs = x.members.identity();
        const void* ys = y.members.identity();
        if (xs == ys || (xs && equal.value(xs) == ys))
            continue;
        if (!(x.members == y.members))
            return false;
        equal.insert(xs, ys);
    }
    return true;
}

}  // namespace Grouping
