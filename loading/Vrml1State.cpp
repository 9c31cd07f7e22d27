/*
 * Keeps one stack of elements per property kind, each element tagged with the depth in force when
 * it was added, so that a single Pop can cut all the stacks back together.
 */
#include "loading/Vrml1State.h"

namespace orbisk {

void Vrml1State::Pop()
{
    // Lowered first: leaving depth 1 makes m_depth 0, so elements tagged 1 go and those tagged 0
    // stay.
    --m_depth;
    for (std::vector<Vrml1Element>& stack : m_stacks) {
        while (!stack.empty() && stack.back().depth > m_depth)
            stack.pop_back();
    }
}

void Vrml1State::AddElement(Vrml1StateKind kind, Vrml1Node* node, Vrml1ElementType type)
{
    Stack(kind).push_back({ m_depth, type, node });
}

void Vrml1State::PopElement(Vrml1StateKind kind)
{
    if (!Stack(kind).empty())
        Stack(kind).pop_back();
}

const Vrml1Element* Vrml1State::Top(Vrml1StateKind kind) const
{
    const std::vector<Vrml1Element>& stack = m_stacks[static_cast<size_t>(kind)];
    return stack.empty() ? nullptr : &stack.back();
}

Vrml1Node* Vrml1State::InForce(Vrml1StateKind kind) const
{
    const Vrml1Element* top = Top(kind);
    return top ? top->data : nullptr;
}

bool Vrml1State::EnterGroup()
{
    // A refused group is not counted, so it must not be matched by LeaveGroup.
    if (m_groupDepth == kMaxTraversalDepth)
        return false;
    ++m_groupDepth;
    return true;
}

} // namespace orbisk
