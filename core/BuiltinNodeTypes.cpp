/*
 * Turns the static records of the built-in types into node classes whose nodes only keep and route
 * their fields. The table kRows adds to each record what the record lacks: the node's kind, its
 * parent check and, for grouping types, the name of the children field. MakeGenericNodeClasses
 * walks the table and gives each class a factory made for its row and a handler list built from
 * the row's declarations. The record list and the URN aliases are built on first use and then kept
 * for the rest of the program.
 */
#include "core/BuiltinNodeTypes.h"

#include "core/GenericNode.h"
#include "core/GroupingNode.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace orbisk {

namespace {

// How the generic node of a row behaves: its kind, the parent it needs and the text its parent
// check gives, and for grouping types the field that holds the children.
struct Row {
    BuiltinType type;
    const NodeTypeRecord* record;
    int32_t kind;
    int32_t parentKind;
    const char* parentText;
    bool grouping;
    const char* childrenField;
};

// The default parent text of Group rows: Anchor, Collision, Group, Inline and Transform use it,
// while Billboard, LOD and Switch pass their own.
constexpr const char* kGroupText = GroupingNode::kGroupParentText;

// Rows that name no parent, such as Color or TimeSensor, keep kind 0 and a null text. The text
// need not be the type's name: PlaneSensor and TouchSensor both give "sensor", and the three light
// types give "Light".
constexpr Row Plain(
    BuiltinType type, int32_t kind, int32_t parentKind = 0, const char* parentText = nullptr)
{
    return { type, &BuiltinRecordOf(type), kind, parentKind, parentText, false, nullptr };
}
constexpr Row Group(
    BuiltinType type, int32_t kind, const char* childrenField, const char* parentText = kGroupText)
{
    return { type, &BuiltinRecordOf(type), kind, kKindGrouping, parentText, true, childrenField };
}
// A geometry or other node that must sit in a Shape, named by its type name.
constexpr Row InShape(BuiltinType type, int32_t kind, const char* text)
{
    return Plain(type, kind, kKindShape, text);
}

// The position of a row is its BuiltinType value, so a new type needs its row at the same place as
// its enumerator and its record. The assertions below stop the build when the count or the order
// differs.
constexpr Row kRows[] = {
    Group(BuiltinType::Anchor, kKindGrouping, "children"),
    Plain(BuiltinType::Appearance, kKindAppearance, kKindShape, "Appearance"),
    Plain(BuiltinType::AudioClip, kKindAudioClip, kKindSound, "AudioClip"),
    Plain(BuiltinType::Background, kKindBackground, kKindGrouping, "BackGround"),
    Group(BuiltinType::Billboard, kKindGrouping, "children", "Billboard"),
    InShape(BuiltinType::Box, kKindBox, "Box"),
    Group(BuiltinType::Collision, kKindGrouping, "children"),
    Plain(BuiltinType::Color, kKindColor),
    Plain(BuiltinType::ColorInterpolator, kKindColorInterpolator),
    InShape(BuiltinType::Cone, kKindCone, "Cone"),
    Plain(BuiltinType::Coordinate, kKindCoordinate),
    Plain(BuiltinType::CoordinateInterpolator, kKindCoordinateInterpolator),
    InShape(BuiltinType::Cylinder, kKindCylinder, "Cylinder"),
    Plain(BuiltinType::CylinderSensor, kKindCylinderSensor, kKindGrouping, "sensor"),
    Plain(BuiltinType::DirectionalLight, kKindLight, kKindGrouping, "Light"),
    InShape(BuiltinType::ElevationGrid, kKindElevationGrid, "ElevationGrid"),
    InShape(BuiltinType::Extrusion, kKindExtrusion, "Extrusion"),
    Plain(BuiltinType::Fog, kKindFog, kKindGrouping, "Fog"),
    Plain(BuiltinType::FontStyle, kKindFontStyle),
    Group(BuiltinType::Group, kKindGrouping, "children"),
    Plain(BuiltinType::ImageTexture, kKindTexture, kKindAppearance, "ImageTexture"),
    InShape(BuiltinType::IndexedFaceSet, kKindIndexedFaceSet, "IndexedFaceSet"),
    InShape(BuiltinType::IndexedLineSet, kKindIndexedLineSet, "IndexedLineSet"),
    Group(BuiltinType::Inline, kKindInline, nullptr),
    Group(BuiltinType::LOD, kKindGrouping, "level", "LOD"),
    Plain(BuiltinType::Material, kKindMaterial, kKindAppearance, "Material"),
    Plain(BuiltinType::MovieTexture, kKindMovieTexture),
    Plain(BuiltinType::NavigationInfo, kKindNavigationInfo, kKindGrouping, "NavigationInfo"),
    Plain(BuiltinType::Normal, kKindNormal),
    Plain(BuiltinType::NormalInterpolator, kKindNormalInterpolator),
    Plain(BuiltinType::OrientationInterpolator, kKindOrientationInterpolator),
    Plain(BuiltinType::PixelTexture, kKindTexture, kKindAppearance, "PixelTexture"),
    Plain(BuiltinType::PlaneSensor, kKindSensor, kKindGrouping, "sensor"),
    Plain(BuiltinType::PointLight, kKindLight, kKindGrouping, "Light"),
    InShape(BuiltinType::PointSet, kKindPointSet, "PointSet"),
    Plain(BuiltinType::PositionInterpolator, kKindPositionInterpolator),
    Plain(BuiltinType::ProximitySensor, kKindSensor),
    Plain(BuiltinType::ScalarInterpolator, kKindScalarInterpolator),
    Plain(BuiltinType::Shape, kKindShape, kKindGrouping, "Shape"),
    Plain(BuiltinType::Sound, kKindSound, kKindGrouping, "Sound"),
    InShape(BuiltinType::Sphere, kKindSphere, "Sphere"),
    Plain(BuiltinType::SphereSensor, kKindSensor, kKindGrouping, "sensor"),
    Plain(BuiltinType::SpotLight, kKindLight, kKindGrouping, "Light"),
    Group(BuiltinType::Switch, kKindGrouping, "choice", "Switch"),
    InShape(BuiltinType::Text, kKindText, "Text"),
    Plain(BuiltinType::TextureCoordinate, kKindTextureCoordinate),
    Plain(
        BuiltinType::TextureTransform, kKindTextureTransform, kKindAppearance, "TextureTransform"),
    Plain(BuiltinType::TimeSensor, kKindSensor),
    Plain(BuiltinType::TouchSensor, kKindSensor, kKindGrouping, "sensor"),
    Group(BuiltinType::Transform, kKindGrouping, "children"),
    Plain(BuiltinType::Viewpoint, kKindViewpoint, kKindGrouping, "Viewpoint"),
    Plain(BuiltinType::VisibilitySensor, kKindSensor),
    Plain(BuiltinType::WorldInfo, kKindWorldInfo),
    Plain(
        BuiltinType::StreamingAudioClip, kKindStreamingAudioClip, kKindSound, "StreamingAudioClip"),
    Plain(BuiltinType::BrowserSettings, kKindBrowserSettings),
    InShape(BuiltinType::Grid, kKindGrid, "Grid"),
    Plain(BuiltinType::StreamSensor, kKindStreamSensor),
    Plain(BuiltinType::PopupText, kKindPopupText, kKindGrouping, "PopupText"),
    InShape(BuiltinType::BillboardText, kKindBillboardText, "BillboardText"),
};

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == kBuiltinTypeCount, "the registry has 59 built-in types");

// The count alone would accept two swapped rows, so this compares each row's type with its
// position. CreateGenericNode and MakeGenericNodeClasses rely on it when they use a plain index
// for both row and type.
constexpr bool RowsInTypeOrder()
{
    for (size_t i = 0; i < kRowCount; ++i) {
        if (static_cast<size_t>(kRows[i].type) != i)
            return false;
    }
    return true;
}
static_assert(RowsInTypeOrder(), "one row per built-in type, in registration order");

// A factory is called without arguments, so it cannot be told which type to make. The row number
// is therefore a template argument, and each row gets a function of its own: instance 5 makes the
// nodes of Box.
template <size_t I> Node* CreateGenericNode()
{
    const Row& row = kRows[I];
    if (row.grouping)
        return new GenericGroupNode(row.kind, row.childrenField, row.parentText);
    return new GenericNode(row.kind, row.parentKind, row.parentText);
}

template <size_t... I>
constexpr std::array<NodeFactory, kRowCount> MakeFactories(std::index_sequence<I...>)
{
    // Expands to &CreateGenericNode<0>, &CreateGenericNode<1> and so on up to the last row, so
    // factories[i] makes the nodes of kRows[i].
    return { &CreateGenericNode<I>... };
}

bool Is(const char* name, const char* expected)
{
    // A null name matches nothing, but expected goes to strcmp unchecked and must not be null.
    return name && std::strcmp(name, expected) == 0;
}

// One handler per eventIn and exposedField in record order: exposedFields store their events, a
// group's children events are the group's, other eventIns wait for their node class.
std::vector<EventInHandler> GenericHandlers(const Row& row)
{
    std::vector<EventInHandler> handlers;
    // A handler's position must equal the index FindBuiltinEventIn gives for the event, so both
    // count the same two kinds and skip plain fields and eventOuts. Group, for example, gets three
    // handlers: add, remove and set children.
    for (int32_t i = 0; i < row.record->declCount; ++i) {
        const DeclRecord& decl = row.record->decls[i];
        if (decl.kind == kDeclExposedField) {
            // Inline is a grouping row with a null childrenField, which must not reach strcmp. For
            // Switch the field is "choice", so that event sets the children while whichChoice is
            // just stored.
            bool children
                = row.grouping && Is(decl.name, row.childrenField ? row.childrenField : "");
            handlers.push_back(
                children ? &GroupingNode::ReceiveSetChildren : &StoreExposedFieldEvent);
        } else if (decl.kind == kDeclEventIn) {
            // A null handler still takes its place in the list. Leaving it out would shift the
            // handlers after it: in IndexedFaceSet four eventIns without a handler come before
            // color.
            if (row.grouping && Is(decl.name, "addChildren"))
                handlers.push_back(&GroupingNode::ReceiveAddChildren);
            else if (row.grouping && Is(decl.name, "removeChildren"))
                handlers.push_back(&GroupingNode::ReceiveRemoveChildren);
            else
                handlers.push_back(nullptr);
        }
    }
    return handlers;
}

} // namespace

const std::vector<const NodeTypeRecord*>& GetBuiltinNodeTypeRecords()
{
    // The list is built once, on the first call, and callers share it by reference. Its order is
    // that of kRows, so an entry's index is the type's BuiltinType value.
    static const std::vector<const NodeTypeRecord*> s_records = [] {
        std::vector<const NodeTypeRecord*> records;
        for (const Row& row : kRows)
            records.push_back(row.record);
        return records;
    }();
    return s_records;
}

std::vector<NodeClass> MakeGenericNodeClasses()
{
    constexpr std::array<NodeFactory, kRowCount> factories
        = MakeFactories(std::make_index_sequence<kRowCount>());
    std::vector<NodeClass> classes;
    for (size_t i = 0; i < kRowCount; ++i) {
        const Row& row = kRows[i];
        NodeClass& generic = classes.emplace_back();
        generic.typeName = row.record->name;
        generic.record = row.record;
        generic.factory = factories[i];
        // The accessor has to match the class the factory creates, so it is chosen by the same
        // grouping flag that CreateGenericNode tests.
        generic.indexedAccessor
            = row.grouping ? &GenericGroupNode::AccessField : &GenericNode::AccessField;
        generic.handlers = GenericHandlers(row);
    }
    return classes;
}

Node* MakeGenericScriptNode()
{
    return new GenericNode(kKindScript);
}

const std::vector<UrnAlias>& GetBuiltinUrnAliases()
{
    // These strings own the characters that the aliases below point into. The vector is complete
    // before the first pointer is taken and is not changed afterwards, because growing it could
    // move the strings and leave the pointers dangling.
    static const std::vector<std::string> s_standardUrns = [] {
        std::vector<std::string> urns;
        for (const NodeTypeRecord* record : GetBuiltinNodeTypeRecords()) {
            // A leading '#' marks an extension type, which has no standard URN; those six are
            // listed by hand below.
            if (record->name[0] != '#')
                urns.push_back(std::string(kStandardNodeUrnPrefix) + record->name);
        }
        return urns;
    }();
    static const std::vector<UrnAlias> s_aliases = [] {
        std::vector<UrnAlias> aliases = {
            { "urn:inet:orbisk.org:StreamingAudioClip", "StreamingAudioClip" },
            { "urn:inet:orbisk.org:BrowserSettings", "BrowserSettings" },
            { "urn:inet:orbisk.org:Grid", "Grid" },
            { "urn:inet:orbisk.org:StreamSensor", "StreamSensor" },
            { "urn:inet:orbisk.org:PopupText", "PopupText" },
            { "urn:inet:orbisk.org:BillboardText", "BillboardText" },
        };
        // Both pointers go into the same string, the name starting right after the prefix. In
        // "urn:web3d:vrml97:node:Box" the prefix is 22 characters long, so the name pointer gives
        // "Box".
        for (const std::string& urn : s_standardUrns)
            aliases.push_back({ urn.c_str(), urn.c_str() + kStandardNodeUrnPrefix.size() });
        return aliases;
    }();
    return s_aliases;
}

} // namespace orbisk
