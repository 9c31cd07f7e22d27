/*
 * Connects the node classes to the engine. InstallNodes registers a class descriptor for each
 * listed node type with the scene hooks, then sets a factory for mesh data nodes and two runtime
 * hooks, for navigation mode and for the sound listener. The nodes' behaviour lives in their own
 * classes; only their descriptors and static functions are handed over here.
 */
#include "nodes/NodesLayer.h"

#include "nodes/AnchorNode.h"
#include "nodes/AppearanceNode.h"
#include "nodes/AudioClipNode.h"
#include "nodes/BillboardNode.h"
#include "nodes/BindableNodes.h"
#include "nodes/BoxSensorNodes.h"
#include "nodes/BrowserSettingsNode.h"
#include "nodes/CollisionNode.h"
#include "nodes/ExtensionNodes.h"
#include "nodes/FaceSetNodes.h"
#include "nodes/GroupNode.h"
#include "nodes/ImageTextureNode.h"
#include "nodes/InlineNode.h"
#include "nodes/InterpolatorNodes.h"
#include "nodes/LODNode.h"
#include "nodes/LightNodes.h"
#include "nodes/LoadedMeshNode.h"
#include "nodes/MaterialNode.h"
#include "nodes/MovieTextureNode.h"
#include "nodes/PixelTextureNode.h"
#include "nodes/PointingSensorNodes.h"
#include "nodes/PrimitiveNodes.h"
#include "nodes/PropertyNodes.h"
#include "nodes/ShapeNode.h"
#include "nodes/SoundListener3D.h"
#include "nodes/SoundNode.h"
#include "nodes/StreamSensorNode.h"
#include "nodes/StreamingAudioClipNode.h"
#include "nodes/SwitchNode.h"
#include "nodes/TextNodes.h"
#include "nodes/TextureTransformNode.h"
#include "nodes/TimeSensorNode.h"
#include "nodes/TransformNode.h"
#include "nodes/WorldInfoNode.h"

namespace orbisk {

void InstallNodes(EngineAssembly& engine)
{
    // The list holds pointers to the classes' static descriptors, and each is dereferenced for
    // registration, so none may be null. A new node type that is to be registered here needs its
    // header included above and its kClass added to the list; defining the class alone does not
    // register it.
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
             &ShapeNode::kClass,
             &BoxNode::kClass,
             &ConeNode::kClass,
             &CylinderNode::kClass,
             &SphereNode::kClass,
             &IndexedFaceSetNode::kClass,
             &IndexedLineSetNode::kClass,
             &PointSetNode::kClass,
             &ElevationGridNode::kClass,
             &ExtrusionNode::kClass,
             &CoordinateNode::kClass,
             &ColorNode::kClass,
             &NormalNode::kClass,
             &TextureCoordinateNode::kClass,
             &TextNode::kClass,
             &FontStyleNode::kClass,
             &DirectionalLightNode::kClass,
             &PointLightNode::kClass,
             &SpotLightNode::kClass,
             &BackgroundNode::kClass,
             &FogNode::kClass,
             &NavigationInfoNode::kClass,
             &ViewpointNode::kClass,
             &SoundNode::kClass,
             &AudioClipNode::kClass,
             &StreamSensorNode::kClass,
             &StreamingAudioClipNode::kClass,
             &MovieTextureNode::kClass,
             &AnchorNode::kClass,
             &InlineNode::kClass,
             &WorldInfoNode::kClass,
             &BrowserSettingsNode::kClass,
             &PopupTextNode::kClass,
             &BillboardTextNode::kClass,
             &GridNode::kClass,
             &TouchSensorNode::kClass,
             &PlaneSensorNode::kClass,
             &SphereSensorNode::kClass,
             &CylinderSensorNode::kClass,
             &TimeSensorNode::kClass,
             &ScalarInterpolatorNode::kClass,
             &PositionInterpolatorNode::kClass,
             &ColorInterpolatorNode::kClass,
             &OrientationInterpolatorNode::kClass,
             &CoordinateInterpolatorNode::kClass,
             &NormalInterpolatorNode::kClass,
             &ProximitySensorNode::kClass,
             &VisibilitySensorNode::kClass,
         })
        engine.Hooks<SceneHooks>().RegisterNodeClass(*descriptor);
    // LoadedMeshNode has no entry in the list above: it is supplied as a factory function, made
    // from the same MakeNode template that MovieTextureNode's descriptor uses.
    engine.Hooks<SceneHooks>().SetMeshDataNodeFactory(&MakeNode<LoadedMeshNode>);
    // WorldInfoNode appears twice in this setup, as a registered class and as the owner of this
    // callback, so dropping it from the list would not remove the hook.
    engine.Hooks<RuntimeHooks>().SetNavigationModeHook(&WorldInfoNode::OnControlCallback);
    // The listener is not registered as a node class; the runtime gets only its step function,
    // passed without an object.
    engine.Hooks<RuntimeHooks>().SetSoundListenerStep(&SoundListener3D::RunPassStep);
}

} // namespace orbisk
