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
#include "runtime/BrowserComponent.h"
#include "runtime/BrowserContext.h"
#include "runtime/BrowserTable.h"
#include "runtime/BrowserView.h"
#include "runtime/ObserverMessages.h"
#include "runtime/SceneQueryMessages.h"
#include "runtime/WorldState.h"

#include <cmath>

namespace orbisk {

namespace {

constexpr float kDefaultFieldOfView = 0.785398f;

// The renderer's coordinates are left-handed.
Vec3f Mirrored(const Vec3f& v)
{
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
    const auto* multiple = dynamic_cast<const MultiFieldValue*>(value);
    return multiple ? multiple->GetCount() : 0;
}

std::unique_ptr<FieldValue> CloneOf(const FieldValue* value)
{
    return value ? value->Clone() : nullptr;
}

// The node whose frame answers for it: a PROTO instance's implementation node.
Node* FrameNodeOf(Node* node)
{
    return node && node->GetKind() == kKindProtoInstance ? node->GetImplementation() : node;
}

} // namespace

int32_t FieldTypeToEaiType(int32_t type)
{
    static constexpr int32_t kTable[] = { 1, 4, 5, 6, 7, 2, 8, 9, 10, 11, 12, 13, 14, 15, 3 };
    if (type >= 1 && type <= 15)
        return kTable[type - 1];
    return type >= 16 && type <= 20 ? type : -1;
}

// Posting.

RefPtr<MwMessage> BrowserComponent::PostGetCurrentSpeed(BrowserKey browserKey)
{
    return PostAndWait(
        new MwBrowserQueryMessage(browserKey, MwHandlerOf<&BrowserComponent::OnGetCurrentSpeed>));
}

RefPtr<MwMessage> BrowserComponent::PostGetCurrentFrameRate(BrowserKey browserKey)
{
    return PostAndWait(new MwBrowserQueryMessage(
        browserKey, MwHandlerOf<&BrowserComponent::OnGetCurrentFrameRate>));
}

RefPtr<MwMessage> BrowserComponent::PostGetWorldUrl(BrowserKey browserKey)
{
    return PostAndWait(
        new MwBrowserQueryMessage(browserKey, MwHandlerOf<&BrowserComponent::OnGetWorldUrl>));
}

RefPtr<MwMessage> BrowserComponent::PostGetCameraInfo(BrowserKey browserKey)
{
    return PostAndWait(
        new MwBrowserQueryMessage(browserKey, MwHandlerOf<&BrowserComponent::OnGetCameraInfo>));
}

RefPtr<MwMessage> BrowserComponent::PostGetNodeType(BrowserKey browserKey, Node* node)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, Vec3f(), MwHandlerOf<&BrowserComponent::OnGetNodeType>));
}

RefPtr<MwMessage> BrowserComponent::PostNodeToString(BrowserKey browserKey, Node* node)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, Vec3f(), MwHandlerOf<&BrowserComponent::OnNodeToString>));
}

RefPtr<MwMessage> BrowserComponent::PostGetFieldCount(
    BrowserKey browserKey, Node* node, int32_t field)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, field, Vec3f(), MwHandlerOf<&BrowserComponent::OnGetFieldCount>));
}

RefPtr<MwMessage> BrowserComponent::PostGetFieldValue(
    BrowserKey browserKey, Node* node, int32_t field)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, field, Vec3f(), MwHandlerOf<&BrowserComponent::OnGetFieldValue>));
}

RefPtr<MwMessage> BrowserComponent::PostFieldToString(
    BrowserKey browserKey, Node* node, int32_t field)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, field, Vec3f(), MwHandlerOf<&BrowserComponent::OnFieldToString>));
}

RefPtr<MwMessage> BrowserComponent::PostGetFieldSlotCount(
    BrowserKey browserKey, EventOutTarget* field)
{
    return PostAndWait(new MwFieldSlotQueryMessage(
        browserKey, field, MwHandlerOf<&BrowserComponent::OnGetFieldSlotCount>));
}

RefPtr<MwMessage> BrowserComponent::PostGetFieldSlotValue(
    BrowserKey browserKey, EventOutTarget* field)
{
    return PostAndWait(new MwFieldSlotQueryMessage(
        browserKey, field, MwHandlerOf<&BrowserComponent::OnGetFieldSlotValue>));
}

RefPtr<MwMessage> BrowserComponent::PostFieldSlotToString(
    BrowserKey browserKey, EventOutTarget* field)
{
    return PostAndWait(new MwFieldSlotQueryMessage(
        browserKey, field, MwHandlerOf<&BrowserComponent::OnFieldSlotToString>));
}

RefPtr<MwMessage> BrowserComponent::PostGetMatrix(
    BrowserKey browserKey, Node* node, MatrixScope scope)
{
    return PostAndWait(new MwNodeQueryMessage(browserKey, node, scope == MatrixScope::World,
        Vec3f(), MwHandlerOf<&BrowserComponent::OnGetMatrix>));
}

RefPtr<MwMessage> BrowserComponent::PostGetBoundingBox(BrowserKey browserKey, Node* node)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, Vec3f(), MwHandlerOf<&BrowserComponent::OnGetBoundingBox>));
}

RefPtr<MwMessage> BrowserComponent::PostLocalToWorld(
    BrowserKey browserKey, Node* node, const Vec3f& point)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, point, MwHandlerOf<&BrowserComponent::OnLocalToWorld>));
}

RefPtr<MwMessage> BrowserComponent::PostWorldToLocal(
    BrowserKey browserKey, Node* node, const Vec3f& point)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, point, MwHandlerOf<&BrowserComponent::OnWorldToLocal>));
}

RefPtr<MwMessage> BrowserComponent::PostGetNodeDefinition(BrowserKey browserKey, Node* node)
{
    return PostAndWait(new MwNodeQueryMessage(
        browserKey, node, 0, Vec3f(), MwHandlerOf<&BrowserComponent::OnGetNodeDefinition>));
}

RefPtr<MwMessage> BrowserComponent::PostGetNodeContents(
    BrowserKey browserKey, Node* node, std::vector<std::optional<std::string>> names)
{
    return PostAndWait(new MwGetNodeContentsMessage(
        browserKey, node, std::move(names), MwHandlerOf<&BrowserComponent::OnGetNodeContents>));
}

RefPtr<MwMessage> BrowserComponent::PostPick(BrowserKey browserKey, int32_t x, int32_t y)
{
    const float point[4] = { static_cast<float>(x), static_cast<float>(y), 0, 0 };
    return PostAndWait(
        new MwViewportQueryMessage(browserKey, point, MwHandlerOf<&BrowserComponent::OnPick>));
}

RefPtr<MwMessage> BrowserComponent::PostWorldToViewport(BrowserKey browserKey, const Vec3f& point)
{
    const float values[4] = { point.x, point.y, point.z, 0 };
    return PostAndWait(new MwViewportQueryMessage(
        browserKey, values, MwHandlerOf<&BrowserComponent::OnWorldToViewport>));
}

RefPtr<MwMessage> BrowserComponent::PostViewportToWorld(BrowserKey browserKey, const float point[4])
{
    return PostAndWait(new MwViewportQueryMessage(
        browserKey, point, MwHandlerOf<&BrowserComponent::OnViewportToWorld>));
}

RefPtr<MwMessage> BrowserComponent::PostAddRoute(BrowserKey browserKey, Node* from,
    std::string_view eventOut, Node* to, std::string_view eventIn)
{
    return PostAndWait(new MwRouteMessage(
        browserKey, from, eventOut, to, eventIn, MwHandlerOf<&BrowserComponent::OnAddRoute>));
}

RefPtr<MwMessage> BrowserComponent::PostDeleteRoute(BrowserKey browserKey, Node* from,
    std::string_view eventOut, Node* to, std::string_view eventIn)
{
    return PostAndWait(new MwRouteMessage(
        browserKey, from, eventOut, to, eventIn, MwHandlerOf<&BrowserComponent::OnDeleteRoute>));
}

// Handlers.

template <typename Work>
void BrowserComponent::AnswerQuery(MwSyncRequest* request, BrowserKey browserKey, Work&& work)
{
    if (!HasInstance(browserKey)) {
        Reply(request, nullptr);
        return;
    }
    MwMessage* answer = nullptr;
    {
        BrowserSelection selection(browserKey);
        if (selection)
            answer = work(*selection.Get());
    }
    Reply(request, answer);
}

void BrowserComponent::OnGetCurrentSpeed(MwBrowserQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [](BrowserContext& context) -> MwMessage* {
        BrowserView* view = context.GetView();
        return new MwFloatReply(view ? view->GetNavigationSpeed() : 0.0f);
    });
}

void BrowserComponent::OnGetCurrentFrameRate(MwBrowserQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [](BrowserContext& context) -> MwMessage* {
        return new MwFloatReply(
            static_cast<float>(context.GetWorldState().GetEventManager().GetFrameRate()));
    });
}

void BrowserComponent::OnGetWorldUrl(MwBrowserQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [](BrowserContext& context) -> MwMessage* {
        Url* url = context.GetWorldState().GetBaseUrl();
        return new MwStringReply(url && url->GetText() ? url->GetText() : "");
    });
}

void BrowserComponent::OnGetCameraInfo(MwBrowserQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [](BrowserContext& context) -> MwMessage* {
        BrowserView* view = context.GetView();
        CameraInfo info;
        Node* viewpoint = nullptr;
        if (!view || !view->GetCameraPose(info.position, info.direction, info.up, viewpoint))
            return nullptr;
        info.position = Mirrored(info.position);
        info.direction = Mirrored(info.direction);
        info.up = Mirrored(info.up);
        Vec3f back(-info.direction.x, -info.direction.y, -info.direction.z);
        Vec3f side;
        side.Cross(info.up, back);
        Quaternion(Matrix4f(side, info.up, back, Vec3f())).ToAxisAngle(info.axis, info.angle);
        if (info.axis.LengthSquared() == 0.0f) {
            info.axis = Vec3f(0, 0, 1);
            info.angle = 0.0f;
        }
        float fieldOfView = kDefaultFieldOfView;
        if (viewpoint) {
            if (const FieldValue* value = viewpoint->GetFieldByName("fieldOfView"))
                fieldOfView = static_cast<const SFFloat*>(value)->GetValue();
        }
        // The field of view spans the smaller side of the viewport.
        const float aspect = view->GetAspectRatio();
        const float half = std::tan(0.5f * fieldOfView);
        if (aspect > 1.0f) {
            info.horizontalFieldOfView = fieldOfView;
            info.verticalFieldOfView = 2.0f * std::atan(half * aspect);
        } else {
            info.verticalFieldOfView = fieldOfView;
            info.horizontalFieldOfView = 2.0f * std::atan(half / aspect);
        }
        return new MwCameraInfoReply(info);
    });
}

void BrowserComponent::OnGetNodeType(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* node = message->GetNode();
        const NodeType* type = node ? node->GetNodeType() : nullptr;
        return new MwStringReply(type && type->Name() ? type->Name() : "<unknown>");
    });
}

void BrowserComponent::OnNodeToString(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        String out;
        if (Node* node = message->GetNode()) {
            VisitedNodeSet written;
            node->Write(out, written);
        }
        return new MwStringReply(std::string(out.View()));
    });
}

void BrowserComponent::OnGetFieldCount(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* node = message->GetNode();
        return new MwIntReply(node ? CountOf(node->GetField(message->GetIndex())) : 0);
    });
}

void BrowserComponent::OnGetFieldValue(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* node = message->GetNode();
        return new MwFieldValueReply(node ? CloneOf(node->GetField(message->GetIndex())) : nullptr);
    });
}

void BrowserComponent::OnFieldToString(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* node = message->GetNode();
        return new MwStringReply(node ? TextOf(node->GetField(message->GetIndex())) : "");
    });
}

void BrowserComponent::OnGetFieldSlotCount(MwFieldSlotQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        const FieldSlot* slot = message->GetField() ? message->GetField()->GetSlot() : nullptr;
        return new MwIntReply(slot ? CountOf(slot->GetValue()) : 0);
    });
}

void BrowserComponent::OnGetFieldSlotValue(MwFieldSlotQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        const FieldSlot* slot = message->GetField() ? message->GetField()->GetSlot() : nullptr;
        return new MwFieldValueReply(slot ? CloneOf(slot->GetValue()) : nullptr);
    });
}

void BrowserComponent::OnFieldSlotToString(MwFieldSlotQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        const FieldSlot* slot = message->GetField() ? message->GetField()->GetSlot() : nullptr;
        return new MwStringReply(slot ? TextOf(slot->GetValue()) : "");
    });
}

void BrowserComponent::OnGetMatrix(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        Matrix4f matrix;
        Node* node = FrameNodeOf(message->GetNode());
        RenderObject* object = node ? node->GetRenderObject() : nullptr;
        if (object && context.GetView())
            context.GetView()->GetNodeMatrix(object, matrix, message->GetIndex() != 0);
        // The renderer's transform turned into the scene's.
        for (auto [r, c] : { std::pair { 0, 2 }, { 1, 2 }, { 2, 0 }, { 2, 1 }, { 2, 3 } })
            matrix.At(r, c) = -matrix.At(r, c);
        return new MwFloatsReply(std::vector<float>(matrix.Data(), matrix.Data() + 16));
    });
}

void BrowserComponent::OnGetBoundingBox(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        Vec3f centre;
        Vec3f size;
        Node* node = FrameNodeOf(message->GetNode());
        RenderObject* object = node ? node->GetRenderObject() : nullptr;
        if (object && context.GetView())
            context.GetView()->GetNodeBounds(object, centre, size);
        return new MwFloatsReply({ centre.x, centre.y, -centre.z, size.x, size.y, size.z });
    });
}

void BrowserComponent::OnLocalToWorld(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        Vec3f result;
        Node* node = FrameNodeOf(message->GetNode());
        RenderObject* object = node ? node->GetRenderObject() : nullptr;
        if (object && context.GetView())
            context.GetView()->LocalToWorld(object, Mirrored(message->GetPoint()), result);
        result = Mirrored(result);
        return new MwFloatsReply({ result.x, result.y, result.z });
    });
}

void BrowserComponent::OnWorldToLocal(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        Vec3f result;
        Node* node = FrameNodeOf(message->GetNode());
        RenderObject* object = node ? node->GetRenderObject() : nullptr;
        if (object && context.GetView())
            context.GetView()->WorldToLocal(object, Mirrored(message->GetPoint()), result);
        result = Mirrored(result);
        return new MwFloatsReply({ result.x, result.y, result.z });
    });
}

void BrowserComponent::OnGetNodeDefinition(MwNodeQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        std::vector<FieldDefinition> definitions;
        const NodeType* type = message->GetNode() ? message->GetNode()->GetNodeType() : nullptr;
        if (type) {
            auto add = [&](const FieldDecl* decl, int32_t access) {
                definitions.push_back({ access, FieldTypeToEaiType(decl->GetFieldType()),
                    decl->Name() ? decl->Name() : "" });
            };
            for (int32_t i = 0; i < type->GetFieldCount(); ++i) {
                const FieldDecl* decl = type->GetFieldDecl(i);
                add(decl,
                    decl->IsExposed() ? FieldDefinition::kExposedField : FieldDefinition::kField);
            }
            for (int32_t i = 0; i < type->GetEventInCount(); ++i)
                add(type->GetEventInDecl(i), FieldDefinition::kEventIn);
            for (int32_t i = 0; i < type->GetEventOutCount(); ++i)
                add(type->GetEventOutDecl(i), FieldDefinition::kEventOut);
        }
        return new MwNodeDefinitionReply(std::move(definitions));
    });
}

void BrowserComponent::OnGetNodeContents(MwGetNodeContentsMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        std::vector<std::unique_ptr<FieldValue>> values;
        Node* node = message->GetNode();
        const NodeType* type = node ? node->GetNodeType() : nullptr;
        for (const std::optional<std::string>& name : message->GetNames()) {
            const FieldValue* value = nullptr;
            if (type && name) {
                if (const FieldDecl* field = type->FindField(*name)) {
                    value = node->GetField(field->GetIndex());
                    if (!value) {
                        const FieldSlot* slot = node->FindEventOutSlot(*name + "_changed");
                        value = slot ? slot->GetValue() : nullptr;
                    }
                } else if (const FieldDecl* eventOut = type->FindEventOut(*name)) {
                    const FieldSlot* slot = node->GetFieldSlot(eventOut->GetIndex());
                    value = slot ? slot->GetValue() : nullptr;
                }
            }
            values.push_back(CloneOf(value));
        }
        return new MwNodeContentsReply(std::move(values));
    });
}

void BrowserComponent::OnPick(MwViewportQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        PickResult result;
        if (BrowserView* view = context.GetView())
            view->Pick(static_cast<int32_t>(message->GetValues()[0]),
                static_cast<int32_t>(message->GetValues()[1]), result);
        return new MwPickReply(result);
    });
}

void BrowserComponent::OnWorldToViewport(MwViewportQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        float screen[4] = {};
        const float* point = message->GetValues();
        if (BrowserView* view = context.GetView())
            view->WorldToScreen(Vec3f(point[0], point[1], -point[2]), screen);
        return new MwFloatsReply(std::vector<float>(screen, screen + 4));
    });
}

void BrowserComponent::OnViewportToWorld(MwViewportQueryMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext& context) -> MwMessage* {
        Vec3f point;
        if (BrowserView* view = context.GetView())
            view->ScreenToWorld(message->GetValues(), point);
        return new MwFloatsReply({ point.x, point.y, -point.z });
    });
}

void BrowserComponent::OnAddRoute(MwRouteMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* from = message->GetFrom();
        Node* to = message->GetTo();
        const bool added = from && to
            && from->AddRouteByName(message->GetEventOut(), to, message->GetEventIn(), true);
        return new MwIntReply(added ? 1 : 0);
    });
}

void BrowserComponent::OnDeleteRoute(MwRouteMessage* message)
{
    AnswerQuery(message, message->GetBrowserKey(), [&](BrowserContext&) -> MwMessage* {
        Node* from = message->GetFrom();
        Node* to = message->GetTo();
        const bool deleted = from && to
            && from->DeleteRouteByName(message->GetEventOut(), to, message->GetEventIn(), true);
        return new MwIntReply(deleted ? 1 : 0);
    });
}

} // namespace orbisk
