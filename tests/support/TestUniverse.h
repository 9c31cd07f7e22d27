#pragma once

#include "core/Node.h"
#include "core/ProtoType.h"
#include "core/SceneBuilder.h"
#include "core/String.h"
#include "core/VisitedNodeSet.h"
#include "platform/sys/RefPtr.h"

#include <string>

namespace orbisk::test {

// The universe of built-in types, built once for the whole test run.
inline ProtoType& Universe()
{
    static RefPtr<ProtoType> s_universe = [] {
        SceneBuilder builder(nullptr, nullptr, nullptr);
        return builder.CreateUniverse();
    }();
    return *s_universe;
}

// The VRML text of a node written in a fresh run.
inline std::string Write(Node& node)
{
    VisitedNodeSet context;
    String out;
    node.Write(out, context);
    return std::string(out.View());
}

} // namespace orbisk::test
