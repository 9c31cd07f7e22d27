// The browser component's synchronous node, field and camera queries.

#include "core/EventManager.h"
#include "core/FieldDecl.h"
#include "core/FieldSlot.h"
#include "core/FieldTypes.h"
#include "core/NodeType.h"
#include "core/Quaternion.h"
#include "core/RenderObject.h"
#include "core/SFFloat.h"
#include "core/Url.h"
#include "core/VisitedNodeSet.h"
#include "runtime/BrowserApi.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/WorldState.h"

#include <cmath>

namespace orbisk {

namespace {

// Radians, a quarter of pi (45 degrees). It stands when no viewpoint is bound or the bound one
// gives no fieldOfView.
constexpr float kDefaultFieldOfView = 0.785398f;

// The renderer's coordinates are left-handed.
Vec3f Mirrored(const Vec3f& v)
{
    // Negating z twice gives the vector back, so this one function serves both ways, from the
    // scene to the renderer and from the renderer to the scene.
    return Vec3f(v.x, v.y, -v.z);
}

std::string TextOf(const FieldValue* value)
{
    if (!value)
        return {};
    VisitedNodeSet written;
    String out;
    value->FormatText(out, written);
    return std::string(out.View());
}

int32_t CountOf(const FieldValue* value)
{
    // A dynamic_cast of null gives null, so a missing value and a single-valued field both count
    // 0, as an empty multiple field does.
    const auto* multiple = dynamic_cast<const MultiFieldValue*>(value);
    return multiple ? multiple->GetCount() : 0;
}

std::unique_ptr<FieldValue> CloneOf(const FieldValue* value)
{
    // The caller gets a copy it owns, so what it does with it leaves the node's own value alone.
    return value ? value->Clone() : nullptr;
}

// The render object of the node whose frame answers for it: a PROTO instance's implementation
// node's.
RenderObject* RenderObjectOf(Node* node)
{
    if (node && node->GetKind() == kKindProtoInstance)
        node = node->GetImplementation();
    // Tested again because the implementation node taken above may itself be null.
    return node ? node->GetRenderObject() : nullptr;
}

// A point taken through a node's frame by the view, in the scene's coordinates; zero for a node
// without a frame.
Vec3f ThroughFrame(BrowserContext& context, Node* node, const Vec3f& point,
    void (BrowserView::*convert)(RenderObject*, const Vec3f&, Vec3f&))
{
    Vec3f result;
    RenderObject* object = RenderObjectOf(node);
    // The point is mirrored on its way in and the answer on its way out: (1, 2, 3) reaches the
    // view as (1, 2, -3), and a result of (4, 5, -6) is returned as (4, 5, 6).
    if (object && context.GetView())
        (context.GetView()->*convert)(object, Mirrored(point), result);
    return Mirrored(result);
}

} // namespace

int32_t FieldTypeToEaiType(int32_t type)
{
    // The check comes before the lookup, so a number that is no field type gives -1 and never
    // reaches GetFieldTypeInfo.
    return IsFieldType(type) ? GetFieldTypeInfo(type).externalType : -1;
}

// Handlers.

float BrowserComponent::OnGetCurrentSpeed(BrowserContext& context)
{
    BrowserView* view = context.GetView();
    return view ? view->GetNavigationSpeed() : 0.0f;
}

float BrowserComponent::OnGetCurrentFrameRate(BrowserContext& context)
{
    return static_cast<float>(context.GetWorldState().GetEventManager().GetFrameRate());
}

std::string BrowserComponent::OnGetWorldUrl(BrowserContext& context)
{
    Url* url = context.GetWorldState().GetBaseUrl();
    // Both the Url and its text may be null, and a std::string must not be built from a null
    // pointer; either case gives an empty text.
    return url && url->GetText() ? url->GetText() : "";
}

std::optional<CameraInfo> BrowserComponent::OnGetCameraInfo(BrowserContext& context)
{
    BrowserView* view = context.GetView();
    CameraInfo info;
    Node* viewpoint = nullptr;
    // Without a view or a camera there is no answer at all, rather than one with zeros. The
    // viewpoint may still be null after a success.
    if (!view || !view->GetCameraPose(info.position, info.direction, info.up, viewpoint))
        return std::nullopt;
    info.position = Mirrored(info.position);
    info.direction = Mirrored(info.direction);
    info.up = Mirrored(info.up);
    // The rotation is built from the camera's own axes, with its z axis pointing backwards,
    // against the viewing direction. The vectors must be mirrored before this. With direction (0,
    // 0, -1) and up (0, 1, 0), back is (0, 0, 1) and side is (1, 0, 0): no rotation.
    Vec3f back(-info.direction.x, -info.direction.y, -info.direction.z);
    Vec3f side;
    side.Cross(info.up, back);
    Quaternion(Matrix4f(side, info.up, back, Vec3f())).ToAxisAngle(info.axis, info.angle);
    // A zero axis cannot name a rotation, so a unit z axis with angle 0 is answered in its place.
    if (info.axis.LengthSquared() == 0.0f) {
        info.axis = Vec3f(0, 0, 1);
        info.angle = 0.0f;
    }
    float fieldOfView = kDefaultFieldOfView;
    if (viewpoint) {
        // The cast is unchecked: it relies on a viewpoint's field of this name being an SFFloat.
        if (const FieldValue* value = viewpoint->GetFieldByName("fieldOfView"))
            fieldOfView = static_cast<const SFFloat*>(value)->GetValue();
    }
    // The field of view spans the smaller side of the viewport.
    const float aspect = view->GetAspectRatio();
    // The tangent of the half angle grows with the side of the viewport, the angle itself does
    // not, so the larger side's angle is worked out through it. The aspect is height divided by
    // width: at 400 by 300 pixels it is 0.75, the vertical angle stays 0.785, and the horizontal
    // one is 2 * atan(0.414 / 0.75), about 1.01.
    const float half = std::tan(0.5f * fieldOfView);
    if (aspect > 1.0f) {
        info.horizontalFieldOfView = fieldOfView;
        info.verticalFieldOfView = 2.0f * std::atan(half * aspect);
    } else {
        info.verticalFieldOfView = fieldOfView;
        info.horizontalFieldOfView = 2.0f * std::atan(half / aspect);
    }
    return info;
}

std::string BrowserComponent::OnGetNodeType(BrowserContext&, Node* node)
{
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    // A null node, a node without a type and a type without a name all give the same text.
    return type && type->Name() ? type->Name() : "<unknown>";
}

std::string BrowserComponent::OnNodeToString(BrowserContext&, Node* node)
{
    String out;
    if (node) {
        VisitedNodeSet written;
        node->Write(out, written);
    }
    return std::string(out.View());
}

int32_t BrowserComponent::OnGetFieldCount(const BrowserContext&, Node* node, int32_t field) const
{
    return node ? CountOf(node->GetField(field)) : 0;
}

std::unique_ptr<FieldValue> BrowserComponent::OnGetFieldValue(
    const BrowserContext&, Node* node, int32_t field) const
{
    return node ? CloneOf(node->GetField(field)) : nullptr;
}

std::string BrowserComponent::OnFieldToString(
    const BrowserContext&, Node* node, int32_t field) const
{
    return node ? TextOf(node->GetField(field)) : "";
}

int32_t BrowserComponent::OnGetFieldSlotCount(const BrowserContext&, EventOutTarget* field) const
{
    // A target may have no slot; it then counts 0, like a null target.
    const FieldSlot* slot = field ? field->GetSlot() : nullptr;
    return slot ? CountOf(slot->GetValue()) : 0;
}

std::unique_ptr<FieldValue> BrowserComponent::OnGetFieldSlotValue(
    const BrowserContext&, EventOutTarget* field) const
{
    const FieldSlot* slot = field ? field->GetSlot() : nullptr;
    return slot ? CloneOf(slot->GetValue()) : nullptr;
}

std::string BrowserComponent::OnFieldSlotToString(
    const BrowserContext&, EventOutTarget* field) const
{
    const FieldSlot* slot = field ? field->GetSlot() : nullptr;
    return slot ? TextOf(slot->GetValue()) : "";
}

std::array<float, 16> BrowserComponent::OnGetMatrix(
    BrowserContext& context, Node* node, MatrixScope scope)
{
    // Mirroring z both before and after a transform changes the sign of those elements in the
    // first three rows that have either row or column 2, but not both. Element (2, 2) would be
    // negated twice and is left out of the list below; a 5 at (2, 3) becomes -5.
    Matrix4f matrix;
    RenderObject* object = RenderObjectOf(node);
    if (object && context.GetView())
        context.GetView()->GetNodeMatrix(object, matrix, scope == MatrixScope::World);
    // The renderer's transform turned into the scene's.
    for (auto [r, c] : { std::pair { 0, 2 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 3 } })
        matrix.At(r, c) = -matrix.At(r, c);
    // The elements go out in the matrix's own storage order, without transposing.
    std::array<float, 16> elements;
    std::copy(matrix.Data(), matrix.Data() + 16, elements.begin());
    return elements;
}

NodeBox BrowserComponent::OnGetBoundingBox(BrowserContext& context, Node* node)
{
    NodeBox box;
    RenderObject* object = RenderObjectOf(node);
    if (object && context.GetView())
        context.GetView()->GetNodeBounds(object, box.centre, box.size);
    // Only the centre is mirrored: the size is an extent along each axis and has no side.
    box.centre.z = -box.centre.z;
    return box;
}

Vec3f BrowserComponent::OnLocalToWorld(BrowserContext& context, Node* node, const Vec3f& point)
{
    return ThroughFrame(context, node, point, &BrowserView::LocalToWorld);
}

Vec3f BrowserComponent::OnWorldToLocal(BrowserContext& context, Node* node, const Vec3f& point)
{
    return ThroughFrame(context, node, point, &BrowserView::WorldToLocal);
}

std::vector<FieldDefinition> BrowserComponent::OnGetNodeDefinition(BrowserContext&, Node* node)
{
    std::vector<FieldDefinition> definitions;
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    if (!type)
        return definitions;
    auto add = [&](const FieldDecl* decl, FieldAccessKind access) {
        definitions.push_back(
            { access, FieldTypeToEaiType(decl->GetFieldType()), decl->Name() ? decl->Name() : "" });
    };
    // Fields come first, then eventIns, then eventOuts, each group in the type's index order. An
    // exposed field is told apart only by its access kind.
    for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
        const FieldDecl* decl = type->GetFieldDecl(i);
        add(decl, decl->IsExposed() ? FieldAccessKind::kExposedField : FieldAccessKind::kField);
    }
    for (int32_t i = 0; i < type->GetEventInCount(); ++i)
        add(type->GetEventInDecl(i), FieldAccessKind::kEventIn);
    for (int32_t i = 0; i < type->GetEventOutCount(); ++i)
        add(type->GetEventOutDecl(i), FieldAccessKind::kEventOut);
    return definitions;
}

std::vector<std::unique_ptr<FieldValue>> BrowserComponent::OnGetNodeContents(
    BrowserContext&, Node* node, std::vector<std::optional<std::string>> names)
{
    std::vector<std::unique_ptr<FieldValue>> values;
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    for (const std::optional<std::string>& name : names) {
        const FieldValue* value = nullptr;
        // A type is found only for a node that is not null, so this test covers the uses of node
        // below as well.
        if (type && name) {
            if (const FieldDecl* field = type->FindField(*name)) {
                value = node->GetField(field->GetIndex());
                if (!value) {
                    // A field without a value of its own is read from its eventOut's slot: for
                    // "translation" that is "translation_changed".
                    const FieldSlot* slot = node->FindEventOutSlot(*name + "_changed");
                    value = slot ? slot->GetValue() : nullptr;
                }
            } else if (const FieldDecl* eventOut = type->FindEventOut(*name)) {
                const FieldSlot* slot = node->GetFieldSlot(eventOut->GetIndex());
                value = slot ? slot->GetValue() : nullptr;
            }
        }
        // One value is added for each name, null where the name is absent or nothing was found, so
        // that the answer's positions match those of the names.
        values.push_back(CloneOf(value));
    }
    return values;
}

PickAnswer BrowserComponent::OnPick(BrowserContext& context, int32_t x, int32_t y)
{
    // Without a view the answer keeps its initial values: no node, and zeros.
    PickAnswer answer;
    if (BrowserView* view = context.GetView())
        view->Pick(x, y, answer.result);
    // The host asked for world coordinates: the renderer's point and normal are mirrored in z.
    answer.result.point[2] = -answer.result.point[2];
    // The texture coordinates have no z and stay as the renderer gave them.
    answer.result.normal[2] = -answer.result.normal[2];
    answer.node = answer.result.node;
    return answer;
}

std::array<float, 4> BrowserComponent::OnWorldToViewport(
    BrowserContext& context, const Vec3f& point)
{
    // Zeroed first, so that four zeros are returned when there is no view.
    std::array<float, 4> screen {};
    if (BrowserView* view = context.GetView())
        view->WorldToScreen(Mirrored(point), screen.data());
    return screen;
}

Vec3f BrowserComponent::OnViewportToWorld(
    BrowserContext& context, const std::array<float, 4>& point)
{
    Vec3f result;
    if (BrowserView* view = context.GetView())
        view->ScreenToWorld(point.data(), result);
    // Only the result is mirrored, since the point given is in viewport terms; OnWorldToViewport
    // mirrors only what it is given.
    return Mirrored(result);
}

int32_t BrowserComponent::OnAddRoute(
    BrowserContext&, Node* from, std::string_view eventOut, Node* to, std::string_view eventIn)
{
    // The conditional takes in the whole condition: 1 when both nodes are given and the route was
    // added, otherwise 0.
    return from && to && from->AddRouteByName(eventOut, to, eventIn, true) ? 1 : 0;
}

int32_t BrowserComponent::OnDeleteRoute(
    BrowserContext&, Node* from, std::string_view eventOut, Node* to, std::string_view eventIn)
{
    return from && to && from->DeleteRouteByName(eventOut, to, eventIn, true) ? 1 : 0;
}

} // namespace orbisk
