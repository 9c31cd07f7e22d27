#include "nodes/NodesLayer.h"

#include "nodes/AppearanceNode.h"
#include "nodes/BillboardNode.h"
#include "nodes/CollisionNode.h"
#include "nodes/GroupNode.h"
#include "nodes/ImageTextureNode.h"
#include "nodes/LODNode.h"
#include "nodes/MaterialNode.h"
#include "nodes/PixelTextureNode.h"
#include "nodes/SwitchNode.h"
#include "nodes/TextureTransformNode.h"
#include "nodes/TransformNode.h"

namespace orbisk {

void InstallNodes(EngineAssembly& engine)
{
    for (const NodeClassDescriptor* descriptor : {
             &GroupNode::kClass,
             &TransformNode::kClass,
             &BillboardNode::kClass,
             &CollisionNode::kClass,
             &SwitchNode::kClass,
             &LODNode::kClass,
             &AppearanceNode::kClass,
             &MaterialNode::kClass,
             &ImageTextureNode::kClass,
             &PixelTextureNode::kClass,
             &TextureTransformNode::kClass,
         })
        engine.scene->RegisterNodeClass(*descriptor);
}

} // namespace orbisk
