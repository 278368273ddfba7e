#include "json/detail/member_collector.h"

#include <algorithm>

#include "containers/detail/key_compare.h"
#include "json/detail/store_data.h"

namespace mardotel::json::detail {

namespace {

template <typename T>
std::vector<T>& KeptByThread() {
    thread_local std::vector<T> kept;
    return kept;
}

}  // namespace

MemberCollector::MemberCollector()
    : pending_(KeptByThread<PendingMember>()), indexes_(KeptByThread<MemberIndex>()) {
    pending_.clear();
    indexes_.clear();
}

void MemberCollector::IndexInsert(MemberIndex& index, std::size_t at) {
    const std::size_t mask = index.cells.size() - 1;
    std::size_t c = pending_[at].hash & mask;
    while (index.cells[c] != 0) c = (c + 1) & mask;
    index.cells[c] = static_cast<std::uint32_t>(at + 1);
    ++index.count;
}

// Makes the index (of all the object's members so far) when the object has
// none yet, and doubles it when it is half full.
void MemberCollector::IndexMember(std::size_t memberStart, std::size_t at) {
    if (indexes_.empty() || indexes_.back().memberStart != memberStart) {
        indexes_.emplace_back();
        indexes_.back().memberStart = memberStart;
    }
    MemberIndex& index = indexes_.back();
    if (index.cells.empty())  // the object's members so far were found by scan, unhashed
        for (std::size_t i = memberStart; i <= at; ++i) pending_[i].hash = KeyHash(pending_[i].Key());
    if ((index.count + 1) * 2 > index.cells.size()) {
        std::size_t size = index.cells.empty() ? 4 * kIndexedMembers : index.cells.size() * 2;
        index.cells.assign(size, 0);
        index.count = 0;
        for (std::size_t i = memberStart; i < at; ++i) IndexInsert(index, i);
    }
    IndexInsert(index, at);
}

void MemberCollector::Settle(JsonNodeId object, std::size_t memberStart) {
    if (!indexes_.empty() && indexes_.back().memberStart == memberStart) indexes_.pop_back();
    const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(memberStart);
    const auto before = [](const PendingMember& a, const PendingMember& b) {
        return containers::detail::CompareOrdinal(a.Key(), b.Key()) < 0;
    };
    // Documents written by programs often list their keys in order already;
    // checking costs one comparison per member, sorting moves every member.
    if (!std::is_sorted(first, pending_.end(), before)) std::sort(first, pending_.end(), before);
    Member* to = Store().nodes.SetMembers(object, pending_.size() - memberStart);
    for (auto it = first; it != pending_.end(); ++it) *to++ = Member{it->key, it->id};
    pending_.resize(memberStart);
}

}  // namespace mardotel::json::detail
