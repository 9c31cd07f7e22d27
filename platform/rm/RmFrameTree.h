#pragma once

#include "platform/rm/RmFrame.h"
#include "platform/rm/RmTypes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace orbisk {

// One frame of a tree in depth-first order, with its frame-to-world matrix, its parent's visit,
// the end of its subtree's visits (once RmFindSubtreeEnds ran) and whether the depth buffer is on
// for it. Internal to platform/rm.
struct RmFrameVisit {
    RmFrame* frame;
    RmMatrix world;
    uint32_t parent;
    uint32_t end;
    bool depth;
};
inline constexpr uint32_t kRmNoVisit = 0xFFFFFFFFu;

// a then b for matrices whose last column is (0, 0, 0, 1), as every frame transform's is.
RmMatrix RmMultiplyAffine(const RmMatrix& a, const RmMatrix& b);

// Walks the tree below root (root included) without recursion, so that deep trees cannot exhaust
// the stack, calling onVisit (index, visit) for each frame while it is at hand. pending is scratch
// space kept by the caller, so that a steady walk allocates nothing.
template <typename OnVisit>
void RmFlattenFrames(RmFrame* root, std::vector<RmFrameVisit>& visits,
    std::vector<std::pair<RmFrame*, uint32_t>>& pending, OnVisit&& onVisit)
{
    visits.clear();
    pending.clear();
    const RmMatrix rootParent
        = root->GetParent() ? root->GetParent()->GetWorldMatrix() : RmMatrix {};
    // Children are pushed in reverse, so that they come out in their order.
    pending.emplace_back(root, kRmNoVisit);
    constexpr size_t kAhead = 8;
    while (!pending.empty()) {
        auto [frame, parent] = pending.back();
        pending.pop_back();
        // Frames are scattered in memory: fetch the ones coming up while this one is worked on.
        if (pending.size() > kAhead)
            pending[pending.size() - kAhead].first->Prefetch();
        auto index = static_cast<uint32_t>(visits.size());
        const RmMatrix& parentWorld = parent == kRmNoVisit ? rootParent : visits[parent].world;
        bool parentDepth = parent == kRmNoVisit ? true : visits[parent].depth;
        RmZBufferMode mode = frame->GetZbufferMode();
        visits.push_back(
            { frame, RmMultiplyAffine(frame->GetTransform(), parentWorld), parent, index + 1,
                mode == RmZBufferMode::FromParent ? parentDepth : mode == RmZBufferMode::Enable });
        onVisit(index, visits.back());
        const auto& children = frame->GetChildren();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(child->Get(), index);
    }
}

// Sets the end of every visit's subtree: its visits are those from itself up to the end.
inline void RmFindSubtreeEnds(std::vector<RmFrameVisit>& visits)
{
    for (uint32_t i = static_cast<uint32_t>(visits.size()); i-- > 0;) {
        uint32_t up = visits[i].parent;
        if (up != kRmNoVisit && visits[up].end < visits[i].end)
            visits[up].end = visits[i].end;
    }
}

inline void RmFlattenFrames(RmFrame* root, std::vector<RmFrameVisit>& visits,
    std::vector<std::pair<RmFrame*, uint32_t>>& pending)
{
    RmFlattenFrames(root, visits, pending, [](uint32_t, const RmFrameVisit&) {});
}

} // namespace orbisk
