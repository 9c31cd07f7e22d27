/*
 * Turns VRML 1.0 nodes, one at a time, into the nodes of a VRML 2.0 scene. Groups and
 * transformations open an entry on the stack m_groups, new nodes go to the innermost entry, and
 * EndNode closes entries and only then writes their children into the nodes. Materials,
 * coordinates and bindings are not converted where they stand: a shape looks them up in the
 * Vrml1State at the moment it is converted. Source nodes with a DEF name are remembered in
 * m_shared so that a later use gets the same result. FinishScene comes last, after the outermost
 * group has ended, because it needs m_root and the complete m_shared.
 */
#include "loading/Vrml1Converter.h"

#include "core/Assert.h"
#include "core/DefEntry.h"
#include "core/ErrorReporter.h"
#include "core/FieldDecl.h"
#include "core/GroupingNode.h"
#include "core/MFColor.h"
#include "core/MFFloat.h"
#include "core/MFInt32.h"
#include "core/MFNode.h"
#include "core/MFRotation.h"
#include "core/MFString.h"
#include "core/MFVec2f.h"
#include "core/MFVec3f.h"
#include "core/Matrix4f.h"
#include "core/Node.h"
#include "core/NodeType.h"
#include "core/ProtoInstance.h"
#include "core/ProtoType.h"
#include "core/Quaternion.h"
#include "core/SFBool.h"
#include "core/SFColor.h"
#include "core/SFFloat.h"
#include "core/SFImage.h"
#include "core/SFInt32.h"
#include "core/SFNode.h"
#include "core/SFRotation.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SFVec2f.h"
#include "core/SFVec3f.h"
#include "core/SceneBuilder.h"
#include "loading/Vrml1Node.h"
#include "loading/Vrml1State.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace orbisk {

namespace {

using K = Vrml1NodeKind;
using S = Vrml1StateKind;

// The field of view of an orthographic camera, which has none: pi / 4 in single precision.
constexpr float kDefaultFieldOfView = 0.785398f;

// The default colours of a VRML 1.0 Material, for a colour list that the file left empty.
constexpr float kDefaultAmbient[3] = { 0.2f, 0.2f, 0.2f };
constexpr float kDefaultDiffuse[3] = { 0.8f, 0.8f, 0.8f };
// Besides being the default for specular and emissive colours, this serves as a plain zero vector
// in ConvertAxisAlignment.
constexpr float kBlack[3] = { 0, 0, 0 };

// Fields are looked up by name at run time, so a misspelt name or one that belongs to another node
// type compiles and shows up only in the assertion. The value is moved into the node and is gone
// for the caller.
void Set(Node& node, std::string_view name, std::unique_ptr<FieldValue> value)
{
    const FieldDecl* decl = node.GetNodeType()->FindField(name);
    ORBISK_ASSERT(decl && "the built-in type has no such field");
    node.SetField(decl->GetIndex(), std::move(value));
}

void SetNode(Node& node, std::string_view name, Node* value)
{
    Set(node, name, std::make_unique<SFNode>(value));
}

void SetBool(Node& node, std::string_view name, bool value)
{
    Set(node, name, std::make_unique<SFBool>(value));
}

void SetFloat(Node& node, std::string_view name, float value)
{
    Set(node, name, std::make_unique<SFFloat>(value));
}

// Reads three floats from value, so the caller's array must hold at least that many.
void SetVec3f(Node& node, std::string_view name, const float* value)
{
    Set(node, name, std::make_unique<SFVec3f>(value[0], value[1], value[2]));
}

void SetColor(Node& node, std::string_view name, const float* value)
{
    Set(node, name, std::make_unique<SFColor>(value[0], value[1], value[2]));
}

// Reads four floats: the axis, then the angle in radians.
void SetRotation(Node& node, std::string_view name, const float* value)
{
    Set(node, name, std::make_unique<SFRotation>(value[0], value[1], value[2], value[3]));
}

// The pointers borrow the buffers of texts. Callers often pass a temporary list, so the pointers
// are good only for the duration of this call.
void SetStrings(Node& node, std::string_view name, const std::vector<std::string>& texts)
{
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    Set(node, name,
        std::make_unique<MFString>(pointers.data(), static_cast<int32_t>(pointers.size())));
}

void SetIndices(Node& node, std::string_view name, const std::vector<int32_t>& indices)
{
    Set(node, name,
        std::make_unique<MFInt32>(indices.data(), static_cast<int32_t>(indices.size())));
}

// A null node, a node without a type and a type without a name all give false, so callers can pass
// the result of a lookup unchecked.
bool TypeIs(const Node* node, std::string_view typeName)
{
    const NodeType* type = node ? node->GetNodeType() : nullptr;
    return type && type->Name() && typeName == type->Name();
}

// The first value of a colour list, or the default when the list is empty.
const float* FirstColor(const Vrml1MFColor& colors, const float* fallback)
{
    return colors.GetCount() > 0 ? colors.At(0) : fallback;
}

float FirstFloat(const Vrml1MFFloat& values, float fallback)
{
    return values.GetCount() > 0 ? values.items[0] : fallback;
}

// The length of defaults decides how many floats are read from values. The comparison is exact on
// purpose: a value that is off by the smallest step still counts as given by the file.
bool Differs(const float* values, std::initializer_list<float> defaults)
{
    const float* value = values;
    for (float expected : defaults) {
        if (*value++ != expected)
            return true;
    }
    return false;
}

// Faces or polylines of an index list: one more than the -1 entries that have an entry after
// them.
int32_t CountParts(const std::vector<int32_t>& indices)
{
    // For 0 1 2 -1 3 4 5 -1 the first -1 has entries after it and the last has none, so the result
    // is 2, the same as without the closing -1. An empty list counts as 1. The condition adds to i
    // instead of subtracting from size(), which would wrap round for an empty list.
    int32_t parts = 1;
    for (size_t i = 0; i + 1 < indices.size(); ++i) {
        if (indices[i] == -1)
            ++parts;
    }
    return parts;
}

// Gives 0, 1, ... count - 1. Zero or a negative count gives an empty list; the check comes before
// the cast, which would turn a negative count into a huge size.
std::vector<int32_t> Sequence(int32_t count)
{
    std::vector<int32_t> values(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i)
        values[i] = i;
    return values;
}

// One index per vertex as the vertices come in the coordinate index list, the list's -1 entries
// kept: what a binding per vertex that is not indexed takes in order.
std::vector<int32_t> VertexSequence(const std::vector<int32_t>& coordIndex)
{
    // The coordinate indices 5 6 7 -1 7 6 8 give 0 1 2 -1 3 4 5: a vertex that comes twice gets a
    // new number each time, since only its place in the list counts.
    std::vector<int32_t> values;
    values.reserve(coordIndex.size());
    int32_t next = 0;
    for (int32_t index : coordIndex)
        values.push_back(index == -1 ? -1 : next++);
    return values;
}

// An index list of a face or line set, unless the file left it at its default of one entry: the
// VRML 2.0 node then takes the coordinate indices.
std::vector<int32_t> GivenIndices(const Vrml1MFLong& indices)
{
    // An index list that really describes a face or line has more than one entry, so a single
    // entry can be taken as the untouched default. The empty result is what makes the VRML 2.0
    // node fall back.
    return indices.GetCount() > 1 ? indices.items : std::vector<int32_t>();
}

// The value is read from field 0, so this fits state kinds whose nodes begin with their binding.
// The caller chooses what the lack of a binding node means: materials pass overall, normals pass
// the default binding.
int32_t Binding(Vrml1State& state, S kind, int32_t none)
{
    const Vrml1Node* node = state.InForce(kind);
    if (!node)
        return none;
    return node->Get<Vrml1SFEnum>(0).value;
}

// A VRML 1.0 DEF name as a VRML 2.0 name: the characters that a VRML 2.0 name may not hold
// become '_'. The reader has made sure the name starts like one.
std::string Vrml2Name(std::string_view name)
{
    // Characters are replaced one for one, so "Wheel.1" becomes "Wheel_1" and the length stays the
    // same.
    std::string result(name);
    for (char& c : result) {
        if (c == '#' || c == ',' || c == '.' || c == '[' || c == ']')
            c = '_';
    }
    return result;
}

// "%f %f %f" in the C locale: three finite numbers separated by white space.
bool ScanColor(std::string_view text, float* color)
{
    // std::from_chars ignores the locale, but unlike scanf it neither skips white space nor
    // accepts a leading '+', so both are done by hand. It does accept "inf" and "nan", which the
    // isfinite test turns away. Text after the third number is ignored: "1 0.5 0 sky" gives 1,
    // 0.5, 0. On failure color may already be partly written, so it may be used only after a true
    // result.
    const char* position = text.data();
    const char* end = position + text.size();
    for (int i = 0; i < 3; ++i) {
        while (position != end && (*position == ' ' || (*position >= '\t' && *position <= '\r')))
            ++position;
        if (position != end && *position == '+')
            ++position;
        const auto [rest, error] = std::from_chars(position, end, color[i]);
        if (error != std::errc() || !std::isfinite(color[i]))
            return false;
        position = rest;
    }
    return true;
}

} // namespace

// The builder is kept by reference and must outlive the converter. maxNodes limits the nodes made
// over the whole conversion, not per group.
Vrml1Converter::Vrml1Converter(SceneBuilder& builder, size_t maxNodes)
    : m_builder(builder)
    , m_maxNodes(maxNodes)
{
}

Vrml1Converter::~Vrml1Converter() = default;

// Only the first failure is reported; later ones find m_failed set and return. Nothing is unwound
// here, so the method that caused the failure runs on to its end with valid nodes.
void Vrml1Converter::Fail(std::string_view reason)
{
    if (m_failed)
        return;
    m_failed = true;
    ReportError(m_builder.GetBrowserKey(), {}, kSeverityError | kSeverityBringUp, kMsgVrml1Error,
        { "ConvertVrml1File", reason });
}

// Every node made here counts, including helpers such as Appearance or TimeSensor. With a limit of
// 100 the 100th node passes and the 101st calls Fail. The node is returned even then, so callers
// need no check of their own.
RefPtr<Node> Vrml1Converter::MakeNode(std::string_view typeName)
{
    RefPtr<Node> node = m_builder.CreateNode(typeName);
    ORBISK_ASSERT(node && "the universe lacks a built-in type");
    if (++m_nodeCount > m_maxNodes)
        Fail("the world makes too many nodes");
    return node;
}

// Groups.

void Vrml1Converter::AddChild(Node* node)
{
    // With no group open the node itself becomes the root of the world. Otherwise it waits in the
    // list of the innermost group until SetGroupChildren hands that list over.
    if (m_groups.empty())
        m_root = node;
    else
        m_groups.back().children.emplace_back(node);
}

// The group joins its parent's list now, while it is still empty. This keeps it in its place among
// its siblings, although its own children are set only when it closes. A group without a parent
// becomes m_root in PopToGroup.
void Vrml1Converter::PushGroup(Node* group)
{
    if (!m_groups.empty())
        m_groups.back().children.emplace_back(group);
    m_groups.push_back({ RefPtr<Node>(group), {} });
}

// For groups that have children in the source. The map lets EndNode find the node made for this
// source. A group that is used a second time gets a new node and replaces its map entry, while the
// name stays with the node registered first.
void Vrml1Converter::PushGroupFor(Vrml1Node& source, Node* group)
{
    m_groupMap[&source] = group;
    if (NeedsNewNode(source))
        RegisterSharedNode(source, group);
    PushGroup(group);
}

// Source nodes that opened no group through PushGroupFor are not in the map, and nothing happens
// for them. The transformations are among these: they end together with the group around them.
void Vrml1Converter::EndNode(Vrml1Node& group)
{
    const auto found = m_groupMap.find(&group);
    if (found != m_groupMap.end())
        PopToGroup(found->second);
}

void Vrml1Converter::PopToGroup(Node* group)
{
    // Makes sure that the group is on the stack at all. Without this the loop below would find no
    // match and would close every open group.
    bool open = false;
    for (const OpenGroup& entry : m_groups)
        open = open || entry.group.Get() == group;
    while (open) {
        // Closes from the inside out. With a Separator, a Translation and a Rotation open, ending
        // the Separator closes the Rotation's Transform, then the Translation's, then its own.
        // m_root is overwritten each time and so ends up as the outermost group when the stack
        // runs empty. The entry is popped last because top refers into the stack.
        OpenGroup& top = m_groups.back();
        SetGroupChildren(top);
        m_root = top.group;
        open = top.group.Get() != group;
        m_groups.pop_back();
    }
}

// The VRML 2.0 Switch and LOD keep their children in a field with a name of its own; the other
// groups made here use "children". The raw pointers are covered by the references in
// open.children.
void Vrml1Converter::SetGroupChildren(OpenGroup& open)
{
    Node& group = *open.group;
    std::string_view field = "children";
    if (TypeIs(&group, "Switch"))
        field = "choice";
    else if (TypeIs(&group, "LOD"))
        field = "level";
    std::vector<Node*> children;
    for (const RefPtr<Node>& child : open.children)
        children.push_back(child.Get());
    Set(group, field,
        std::make_unique<MFNode>(children.data(), static_cast<int32_t>(children.size())));
}

// Sharing.

bool Vrml1Converter::NeedsNewNode(const Vrml1Node& source) const
{
    // An unnamed source cannot be used twice by name, so it gets a new node each time. Named
    // sources are told apart by address and not by name, so two nodes with the same DEF name stay
    // separate. The source nodes must therefore stay alive and in place until FinishScene has read
    // their names.
    return source.GetName().IsEmpty() || !m_sharedIndex.contains(&source);
}

// The pointer is borrowed from m_shared; null when the source has no entry.
Node* Vrml1Converter::FindSharedNode(const Vrml1Node& source) const
{
    const auto found = m_sharedIndex.find(&source);
    return found == m_sharedIndex.end() ? nullptr : m_shared[found->second].node.Get();
}

// The first node registered for a source stays; later calls change nothing. m_shared keeps the
// order of registration, which FinishScene relies on, and the map stores positions because growing
// the vector moves its elements.
void Vrml1Converter::RegisterSharedNode(const Vrml1Node& source, Node* node)
{
    if (source.GetName().IsEmpty() || m_sharedIndex.contains(&source))
        return;
    m_sharedIndex.emplace(&source, m_shared.size());
    m_shared.push_back({ &source, RefPtr<Node>(node) });
}

// Registers a new node before its fields are filled. The caller fills them when isNew is true and
// must leave them alone otherwise, because the node is then already part of the scene.
RefPtr<Node> Vrml1Converter::SharedOrNew(
    const Vrml1Node& source, std::string_view typeName, bool& isNew)
{
    isNew = NeedsNewNode(source);
    if (!isNew)
        return RefPtr<Node>(FindSharedNode(source));
    RefPtr<Node> node = MakeNode(typeName);
    RegisterSharedNode(source, node.Get());
    return node;
}

// Grouping nodes.

void Vrml1Converter::ConvertSeparator(Vrml1Node& node)
{
    // A Transform with its fields at their defaults moves nothing and acts as a plain group.
    PushGroupFor(node, MakeNode("Transform").Get());
}

// The number is copied unchanged: both formats count the children from 0 and take -1 for none.
void Vrml1Converter::ConvertSwitch(Vrml1Node& node)
{
    RefPtr<Node> group = MakeNode("Switch");
    const int32_t choice = node.Get<Vrml1SFLong>(Vrml1FieldIndex(K::Switch, "whichChild")).value;
    Set(*group, "whichChoice", std::make_unique<SFInt32>(choice));
    PushGroupFor(node, group.Get());
}

void Vrml1Converter::ConvertLOD(Vrml1Node& node)
{
    RefPtr<Node> group = MakeNode("LOD");
    const auto& range = node.Get<Vrml1MFFloat>(Vrml1FieldIndex(K::LOD, "range"));
    Set(*group, "range",
        std::make_unique<MFFloat>(range.items.data(), static_cast<int32_t>(range.items.size())));
    SetVec3f(*group, "center", node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::LOD, "center")).values);
    PushGroupFor(node, group.Get());
}

// The frame name becomes an Anchor parameter: a target of "main" gives "target=main". An empty
// target leaves the parameter list at its default.
void Vrml1Converter::ConvertAnchor(Vrml1Node& node)
{
    constexpr int32_t kName = Vrml1FieldIndex(K::WWWAnchor, "name");
    constexpr int32_t kDescription = Vrml1FieldIndex(K::WWWAnchor, "description");
    constexpr int32_t kTarget = Vrml1FieldIndex(K::WWWAnchor, "target");
    RefPtr<Node> group = MakeNode("Anchor");
    Set(*group, "description",
        std::make_unique<SFString>(node.Get<Vrml1SFString>(kDescription).value.c_str()));
    SetStrings(*group, "url", { node.Get<Vrml1SFString>(kName).value });
    const std::string& target = node.Get<Vrml1SFString>(kTarget).value;
    if (!target.empty())
        SetStrings(*group, "parameter", { "target=" + target });
    PushGroupFor(node, group.Get());
}

// VRML 2.0 has no group that turns by itself, so the spin is built from a Transform that holds the
// children, a looping TimeSensor and an OrientationInterpolator. The first three numbers of the
// rotation are the axis, the fourth sets the speed.
void Vrml1Converter::ConvertSpinGroup(Vrml1Node& node)
{
    const float* rotation
        = node.Get<Vrml1SFRotation>(Vrml1FieldIndex(K::SpinGroup, "rotation")).values;
    float axis[3] = { rotation[0], rotation[1], rotation[2] };
    float speed = rotation[3];
    // A negative speed turns the other way round the same axis: a time sensor's cycle must be
    // positive.
    if (speed < 0) {
        for (float& component : axis)
            component = -component;
        speed = -speed;
    }
    // The Transform starts at angle 0 and is opened before the speed is tested, so a group with
    // speed 0 still collects its children and simply stands still.
    RefPtr<Node> transform = MakeNode("Transform");
    const float still[4] = { axis[0], axis[1], axis[2], 0 };
    SetRotation(*transform, "rotation", still);
    PushGroupFor(node, transform.Get());
    if (speed == 0)
        return;
    RefPtr<Node> timer = MakeNode("TimeSensor");
    SetBool(*timer, "loop", true);
    // One turn is 2 pi, and a speed of 1 stands for 5 radians per second: a speed of 0.5 gives
    // 6.283 / 2.5, about 2.5 seconds. A speed close to zero can make the quotient infinite; the
    // largest float then takes its place, which is finite and in effect no motion.
    const float cycle = 6.2831855f / (speed * 5.0f);
    Set(*timer, "cycleInterval",
        std::make_unique<SFTime>(std::isfinite(cycle) ? cycle : static_cast<double>(FLT_MAX)));
    RefPtr<Node> interpolator = MakeNode("OrientationInterpolator");
    const float keys[] = { 0, 0.5f, 1 };
    Set(*interpolator, "key", std::make_unique<MFFloat>(keys, 3));
    // The first and the last key are the same orientation, so an interpolation between those two
    // alone would have no way to go. The half turn in the middle forces the motion round the axis.
    // The count of 12 is in floats: three rotations of four.
    const float values[] = { axis[0], axis[1], axis[2], 0, axis[0], axis[1], axis[2], 3.1415927f,
        axis[0], axis[1], axis[2], 6.2831855f };
    Set(*interpolator, "keyValue", std::make_unique<MFRotation>(values, 12));
    // The group is already open, so the timer and the interpolator become its first children and
    // live as long as the Transform that they turn.
    AddChild(timer.Get());
    AddChild(interpolator.Get());
    // The chain for each frame: the timer's fraction drives the interpolator, whose rotation goes
    // to the Transform.
    timer->AddRouteByName("fraction_changed", interpolator.Get(), "set_fraction", true);
    interpolator->AddRouteByName("value_changed", transform.Get(), "set_rotation", true);
}

// The single name of the source becomes a list with one entry, as the url field holds alternatives
// to try in order.
void Vrml1Converter::ConvertInline(Vrml1Node& node)
{
    bool isNew;
    RefPtr<Node> inlined = SharedOrNew(node, "Inline", isNew);
    if (isNew) {
        const auto& name = node.Get<Vrml1SFString>(Vrml1FieldIndex(K::WWWInline, "name"));
        SetStrings(*inlined, "url", { name.value });
        SetVec3f(*inlined, "bboxCenter",
            node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::WWWInline, "bboxCenter")).values);
        // A size of 0 0 0 says that the file gives no box; a VRML 2.0 Inline says so with its
        // default.
        const float* size
            = node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::WWWInline, "bboxSize")).values;
        if (Differs(size, { 0, 0, 0 }))
            SetVec3f(*inlined, "bboxSize", size);
    }
    AddChild(inlined.Get());
}

// Lights and cameras.

RefPtr<Node> Vrml1Converter::MakeLight(
    const Vrml1Node& node, std::string_view typeName, bool& isNew)
{
    // Does what the light types have in common and adds the light to the open group, whether it is
    // new or shared. The caller then fills the fields of its own type if isNew is true; that may
    // happen after the adding because the group's list refers to the same node.
    RefPtr<Node> light = SharedOrNew(node, typeName, isNew);
    if (isNew) {
        // The three light types begin with the same four fields.
        static_assert(Vrml1FieldIndex(K::PointLight, "on") == 0
            && Vrml1FieldIndex(K::SpotLight, "intensity") == 1
            && Vrml1FieldIndex(K::DirectionalLight, "color") == 2);
        SetBool(*light, "on", node.Get<Vrml1SFBool>(0).value != 0);
        SetFloat(*light, "intensity", node.Get<Vrml1SFFloat>(1).value);
        SetColor(*light, "color", node.Get<Vrml1SFColor>(2).values);
    }
    AddChild(light.Get());
    return light;
}

void Vrml1Converter::ConvertDirectionalLight(Vrml1Node& node)
{
    bool isNew;
    RefPtr<Node> light = MakeLight(node, "DirectionalLight", isNew);
    if (isNew)
        SetVec3f(*light, "direction",
            node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::DirectionalLight, "direction")).values);
}

void Vrml1Converter::ConvertPointLight(Vrml1Node& node)
{
    bool isNew;
    RefPtr<Node> light = MakeLight(node, "PointLight", isNew);
    if (isNew)
        SetVec3f(*light, "location",
            node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::PointLight, "location")).values);
}

void Vrml1Converter::ConvertSpotLight(Vrml1Node& node)
{
    bool isNew;
    RefPtr<Node> light = MakeLight(node, "SpotLight", isNew);
    if (!isNew)
        return;
    SetVec3f(*light, "location",
        node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::SpotLight, "location")).values);
    SetVec3f(*light, "direction",
        node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::SpotLight, "direction")).values);
    const float attenuation[3]
        = { node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::SpotLight, "dropOffRate")).value, 0, 0 };
    SetVec3f(*light, "attenuation", attenuation);
    SetFloat(*light, "cutOffAngle",
        node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::SpotLight, "cutOffAngle")).value);
}

// Position and orientation are read by number, which lets one method serve both camera types; the
// assertion stops the build if their field order changes. The field of view is passed in because
// the cameras differ there.
void Vrml1Converter::ConvertCamera(const Vrml1Node& node, float fieldOfView)
{
    // Both cameras begin with position and orientation.
    static_assert(Vrml1FieldIndex(K::OrthographicCamera, "orientation") == 1
        && Vrml1FieldIndex(K::PerspectiveCamera, "orientation") == 1);
    bool isNew;
    RefPtr<Node> viewpoint = SharedOrNew(node, "Viewpoint", isNew);
    if (isNew) {
        SetVec3f(*viewpoint, "position", node.Get<Vrml1SFVec3f>(0).values);
        SetRotation(*viewpoint, "orientation", node.Get<Vrml1SFRotation>(1).values);
        SetFloat(*viewpoint, "fieldOfView", fieldOfView);
        // Browsers list viewpoints by their description, so a named camera appears there under its
        // DEF name. The name is copied into a std::string first because c_str() supplies the
        // closing zero.
        if (!node.GetName().IsEmpty())
            Set(*viewpoint, "description",
                std::make_unique<SFString>(std::string(node.GetName().Text()).c_str()));
    }
    AddChild(viewpoint.Get());
}

void Vrml1Converter::ConvertOrthographicCamera(Vrml1Node& node)
{
    ConvertCamera(node, kDefaultFieldOfView);
}

// heightAngle is used unchanged, as both angles are in radians.
void Vrml1Converter::ConvertPerspectiveCamera(Vrml1Node& node)
{
    ConvertCamera(
        node, node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::PerspectiveCamera, "heightAngle")).value);
}

// Transformations: each holds the nodes after it, up to the end of the enclosing group.

void Vrml1Converter::ConvertMatrixTransform(Vrml1Node& node)
{
    const float* rows
        = node.Get<Vrml1SFMatrix>(Vrml1FieldIndex(K::MatrixTransform, "matrix")).values;
    // The file's rows carry the translation last; the engine's matrix transforms column vectors.
    Matrix4f matrix;
    // This transposes. The file has the x translation in its fourth row, at rows[12]; it lands in
    // At(0, 3), since c = 3 and r = 0 give 3 * 4 + 0 = 12.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            matrix.At(r, c) = rows[c * 4 + r];
    }
    Vec3f translation;
    Quaternion rotation;
    Vec3f scale;
    // A Transform has no matrix field, so the matrix is split into the parts that it does have.
    // The rotation comes out as a quaternion and is turned into the axis and angle that
    // SetRotation expects.
    matrix.Decompose(translation, rotation, scale);
    Vec3f axis;
    float angle;
    rotation.ToAxisAngle(axis, angle);
    RefPtr<Node> transform = MakeNode("Transform");
    const float translationValues[3] = { translation.x, translation.y, translation.z };
    const float scaleValues[3] = { scale.x, scale.y, scale.z };
    const float rotationValues[4] = { axis.x, axis.y, axis.z, angle };
    SetVec3f(*transform, "translation", translationValues);
    SetVec3f(*transform, "scale", scaleValues);
    SetRotation(*transform, "rotation", rotationValues);
    // PushGroup and not PushGroupFor: the source node has no children and no end of its own, so
    // the Transform must not be found by EndNode. The same goes for the other transformations.
    PushGroup(transform.Get());
}

// An axis of 0 0 0 has a special meaning in a VRML 2.0 Billboard: it turns to face the viewer
// fully instead of round one axis.
void Vrml1Converter::ConvertAxisAlignment(Vrml1Node&)
{
    RefPtr<Node> billboard = MakeNode("Billboard");
    SetVec3f(*billboard, "axisOfRotation", kBlack);
    PushGroup(billboard.Get());
}

// A Separator with a Translation, a Rotation and a Cube becomes a Transform holding the
// translation's Transform, which holds the rotation's Transform, which holds the Shape. The
// nesting gives the same order of effects as the sequence in the file.
void Vrml1Converter::ConvertRotation(Vrml1Node& node)
{
    RefPtr<Node> transform = MakeNode("Transform");
    SetRotation(*transform, "rotation",
        node.Get<Vrml1SFRotation>(Vrml1FieldIndex(K::Rotation, "rotation")).values);
    PushGroup(transform.Get());
}

void Vrml1Converter::ConvertScale(Vrml1Node& node)
{
    RefPtr<Node> transform = MakeNode("Transform");
    SetVec3f(*transform, "scale",
        node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::Scale, "scaleFactor")).values);
    PushGroup(transform.Get());
}

void Vrml1Converter::ConvertTransform(Vrml1Node& node)
{
    const float* center = node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::Transform, "center")).values;
    const float* rotation
        = node.Get<Vrml1SFRotation>(Vrml1FieldIndex(K::Transform, "rotation")).values;
    const float* scale
        = node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::Transform, "scaleFactor")).values;
    const float* scaleOrientation
        = node.Get<Vrml1SFRotation>(Vrml1FieldIndex(K::Transform, "scaleOrientation")).values;
    const float* translation
        = node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::Transform, "translation")).values;
    // Only fields that differ from the default are set. The values compared with are also the
    // defaults of the VRML 2.0 Transform, so leaving a field out does not change the result. A
    // Transform is pushed even if nothing was set.
    RefPtr<Node> transform = MakeNode("Transform");
    if (Differs(center, { 0, 0, 0 }))
        SetVec3f(*transform, "center", center);
    if (Differs(rotation, { 0, 0, 1, 0 }))
        SetRotation(*transform, "rotation", rotation);
    if (Differs(scale, { 1, 1, 1 }))
        SetVec3f(*transform, "scale", scale);
    if (Differs(scaleOrientation, { 0, 0, 1, 0 }))
        SetRotation(*transform, "scaleOrientation", scaleOrientation);
    if (Differs(translation, { 0, 0, 0 }))
        SetVec3f(*transform, "translation", translation);
    PushGroup(transform.Get());
}

void Vrml1Converter::ConvertTranslation(Vrml1Node& node)
{
    RefPtr<Node> transform = MakeNode("Transform");
    SetVec3f(*transform, "translation",
        node.Get<Vrml1SFVec3f>(Vrml1FieldIndex(K::Translation, "translation")).values);
    PushGroup(transform.Get());
}

// Shapes and their appearance.

RefPtr<Node> Vrml1Converter::MakeMaterial(const Vrml1Node& material)
{
    // A VRML 2.0 Material holds one value per field, so the first entry of each list is taken.
    // Lists with a colour per face or vertex reach the shape through MakeColor instead.
    const auto& diffuse = material.Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "diffuseColor"));
    // A named source has one entry in m_shared, and that may be a Color instead of a Material,
    // depending on which was needed first. The type test tells the two apart.
    if (!NeedsNewNode(material)) {
        Node* shared = FindSharedNode(material);
        if (TypeIs(shared, "Material"))
            return RefPtr<Node>(shared);
        // The Material went to a colour list first.
        RefPtr<Node> node = MakeNode("Material");
        SetColor(*node, "diffuseColor", FirstColor(diffuse, kDefaultDiffuse));
        // Not registered, because the name already stands for the Color. Each further shape that
        // gets here makes another Material.
        return node;
    }
    const float* ambient = FirstColor(
        material.Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "ambientColor")), kDefaultAmbient);
    RefPtr<Node> node = MakeNode("Material");
    // VRML 2.0 has a single ambient factor in place of a colour, so the colour is reduced to its
    // brightness. The weights add up to 1: the default grey of 0.2 0.2 0.2 gives 0.2.
    SetColor(*node, "diffuseColor", FirstColor(diffuse, kDefaultDiffuse));
    SetFloat(
        *node, "ambientIntensity", 0.299f * ambient[0] + 0.587f * ambient[1] + 0.114f * ambient[2]);
    SetColor(*node, "specularColor",
        FirstColor(
            material.Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "specularColor")), kBlack));
    SetColor(*node, "emissiveColor",
        FirstColor(
            material.Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "emissiveColor")), kBlack));
    SetFloat(*node, "shininess",
        FirstFloat(material.Get<Vrml1MFFloat>(Vrml1FieldIndex(K::Material, "shininess")), 0.2f));
    SetFloat(*node, "transparency",
        FirstFloat(material.Get<Vrml1MFFloat>(Vrml1FieldIndex(K::Material, "transparency")), 0));
    RegisterSharedNode(material, node.Get());
    return node;
}

// The counterpart of MakeMaterial: it takes the whole diffuse list, in file order, so that colour
// indices from the file still fit.
RefPtr<Node> Vrml1Converter::MakeColor(const Vrml1Node& material)
{
    if (!NeedsNewNode(material)) {
        Node* shared = FindSharedNode(material);
        if (TypeIs(shared, "Color"))
            return RefPtr<Node>(shared);
    }
    const auto& diffuse = material.Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "diffuseColor"));
    RefPtr<Node> color = MakeNode("Color");
    Set(*color, "color",
        std::make_unique<MFColor>(
            diffuse.items.data(), static_cast<int32_t>(diffuse.items.size())));
    // Does nothing if the source is already registered as a Material; the name then stays there
    // and this Color has none.
    RegisterSharedNode(material, color.Get());
    return color;
}

// Gives null when the texture has neither an image nor a file name. Nothing is registered then,
// and MakeAppearance leaves the texture field alone.
RefPtr<Node> Vrml1Converter::MakeTexture(const Vrml1Node& texture)
{
    if (!NeedsNewNode(texture))
        return RefPtr<Node>(FindSharedNode(texture));
    const auto& filename
        = texture.Get<Vrml1SFString>(Vrml1FieldIndex(K::Texture2, "filename")).value;
    const auto& image = texture.Get<Vrml1SFImage>(Vrml1FieldIndex(K::Texture2, "image"));
    const bool repeatS
        = texture.Get<Vrml1SFEnum>(Vrml1FieldIndex(K::Texture2, "wrapS")).value == kWrapRepeat;
    const bool repeatT
        = texture.Get<Vrml1SFEnum>(Vrml1FieldIndex(K::Texture2, "wrapT")).value == kWrapRepeat;
    RefPtr<Node> node;
    // An image in the file counts only when no file is named (the reader saw to that).
    if (!image.IsDefault() && image.width > 0 && image.height > 0) {
        node = MakeNode("PixelTexture");
        // The image field is one list of integers: width, height and number of components,
        // followed by one integer per pixel.
        std::vector<int32_t> words = { image.width, image.height, image.components };
        const size_t components = static_cast<size_t>(image.components);
        for (size_t p = 0; p + components <= image.bytes.size(); p += components) {
            uint32_t pixel = 0;
            // The bytes of a pixel are packed with the first one highest: FF 80 00 in three
            // components becomes 0xFF8000, and a single byte 7F stays 0x7F. A rest at the end that
            // is too short for a pixel is dropped by the loop condition.
            for (size_t k = 0; k < components; ++k)
                pixel = pixel << 8 | image.bytes[p + k];
            words.push_back(static_cast<int32_t>(pixel));
        }
        Set(*node, "image",
            std::make_unique<SFImage>(words.data(), static_cast<int32_t>(words.size())));
    } else if (!filename.empty()) {
        node = MakeNode("ImageTexture");
        SetStrings(*node, "url", { filename });
    } else {
        return nullptr;
    }
    // Both texture types have these two fields, so they are set once after the branches.
    SetBool(*node, "repeatS", repeatS);
    SetBool(*node, "repeatT", repeatT);
    RegisterSharedNode(texture, node.Get());
    return node;
}

RefPtr<Node> Vrml1Converter::MakeTextureTransform(const Vrml1Node& transform)
{
    bool isNew;
    RefPtr<Node> node = SharedOrNew(transform, "TextureTransform", isNew);
    if (!isNew)
        return node;
    const float* translation
        = transform.Get<Vrml1SFVec2f>(Vrml1FieldIndex(K::Texture2Transform, "translation")).values;
    const float* scale
        = transform.Get<Vrml1SFVec2f>(Vrml1FieldIndex(K::Texture2Transform, "scaleFactor")).values;
    const float* center
        = transform.Get<Vrml1SFVec2f>(Vrml1FieldIndex(K::Texture2Transform, "center")).values;
    Set(*node, "translation", std::make_unique<SFVec2f>(translation[0], translation[1]));
    SetFloat(*node, "rotation",
        transform.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Texture2Transform, "rotation")).value);
    Set(*node, "scale", std::make_unique<SFVec2f>(scale[0], scale[1]));
    Set(*node, "center", std::make_unique<SFVec2f>(center[0], center[1]));
    return node;
}

// Made anew for each shape from the state at that point, since property nodes between two shapes
// can change it. The material, texture and transform inside may still be shared ones.
RefPtr<Node> Vrml1Converter::MakeAppearance(Vrml1State& state)
{
    RefPtr<Node> appearance = MakeNode("Appearance");
    RefPtr<Node> material;
    if (const Vrml1Node* source = state.InForce(S::Material)) {
        material = MakeMaterial(*source);
    } else {
        // A VRML 1.0 shape without a Material is lit with the default one; a VRML 2.0 shape
        // without one would not be lit at all.
        if (!m_defaultMaterial)
            m_defaultMaterial = MakeNode("Material");
        material = m_defaultMaterial;
    }
    SetNode(*appearance, "material", material.Get());
    if (const Vrml1Node* texture = state.InForce(S::Texture2)) {
        if (RefPtr<Node> node = MakeTexture(*texture))
            SetNode(*appearance, "texture", node.Get());
    }
    if (const Vrml1Node* transform = state.InForce(S::Texture2Transformation))
        SetNode(*appearance, "textureTransform", MakeTextureTransform(*transform).Get());
    return appearance;
}

// The last step of the shape methods. Shared geometry still gets its own Shape and Appearance
// here, so that the same Cube used under two Materials shows both.
void Vrml1Converter::AddShape(Node* geometry, Vrml1State& state)
{
    RefPtr<Node> shape = MakeNode("Shape");
    SetNode(*shape, "appearance", MakeAppearance(state).Get());
    SetNode(*shape, "geometry", geometry);
    AddChild(shape.Get());
}

void Vrml1Converter::ConvertCube(Vrml1Node& node, Vrml1State& state)
{
    bool isNew;
    RefPtr<Node> box = SharedOrNew(node, "Box", isNew);
    if (isNew) {
        const float size[3] = { node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cube, "width")).value,
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cube, "height")).value,
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cube, "depth")).value };
        SetVec3f(*box, "size", size);
    }
    AddShape(box.Get(), state);
}

// The bit mask of visible parts becomes one flag per part: a mask with only the sides bit set
// gives side true and bottom false.
void Vrml1Converter::ConvertCone(Vrml1Node& node, Vrml1State& state)
{
    bool isNew;
    RefPtr<Node> cone = SharedOrNew(node, "Cone", isNew);
    if (isNew) {
        const int32_t parts = node.Get<Vrml1SFBitMask>(Vrml1FieldIndex(K::Cone, "parts")).value;
        SetFloat(*cone, "bottomRadius",
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cone, "bottomRadius")).value);
        SetFloat(*cone, "height", node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cone, "height")).value);
        SetBool(*cone, "side", (parts & kConeSides) != 0);
        SetBool(*cone, "bottom", (parts & kConeBottom) != 0);
    }
    AddShape(cone.Get(), state);
}

void Vrml1Converter::ConvertCylinder(Vrml1Node& node, Vrml1State& state)
{
    bool isNew;
    RefPtr<Node> cylinder = SharedOrNew(node, "Cylinder", isNew);
    if (isNew) {
        const int32_t parts = node.Get<Vrml1SFBitMask>(Vrml1FieldIndex(K::Cylinder, "parts")).value;
        SetFloat(*cylinder, "radius",
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cylinder, "radius")).value);
        SetFloat(*cylinder, "height",
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Cylinder, "height")).value);
        SetBool(*cylinder, "side", (parts & kCylinderSides) != 0);
        SetBool(*cylinder, "top", (parts & kCylinderTop) != 0);
        SetBool(*cylinder, "bottom", (parts & kCylinderBottom) != 0);
    }
    AddShape(cylinder.Get(), state);
}

void Vrml1Converter::ConvertSphere(Vrml1Node& node, Vrml1State& state)
{
    bool isNew;
    RefPtr<Node> sphere = SharedOrNew(node, "Sphere", isNew);
    if (isNew)
        SetFloat(
            *sphere, "radius", node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::Sphere, "radius")).value);
    AddShape(sphere.Get(), state);
}

// The result goes into a coord field and not into the open group. Shapes that use the same named
// Coordinate3 share one node; an unnamed one is copied for each shape, and each copy counts
// towards the node limit.
RefPtr<Node> Vrml1Converter::MakeCoordinate(const Vrml1Node& coordinate3)
{
    bool isNew;
    RefPtr<Node> coordinate = SharedOrNew(coordinate3, "Coordinate", isNew);
    if (isNew) {
        const auto& points
            = coordinate3.Get<Vrml1MFVec3f>(Vrml1FieldIndex(K::Coordinate3, "point"));
        Set(*coordinate, "point",
            std::make_unique<MFVec3f>(
                points.items.data(), static_cast<int32_t>(points.items.size())));
    }
    return coordinate;
}

void Vrml1Converter::ReadShapeHints(Node& faceSet, Vrml1State& state)
{
    const Vrml1Node* hints = state.InForce(S::ShapeHints);
    if (!hints) {
        // Without hints a VRML 1.0 shape shows both sides of its faces.
        SetBool(faceSet, "solid", false);
        SetFloat(faceSet, "creaseAngle", 0);
        return;
    }
    const int32_t ordering
        = hints->Get<Vrml1SFEnum>(Vrml1FieldIndex(K::ShapeHints, "vertexOrdering")).value;
    const int32_t shape
        = hints->Get<Vrml1SFEnum>(Vrml1FieldIndex(K::ShapeHints, "shapeType")).value;
    const int32_t face = hints->Get<Vrml1SFEnum>(Vrml1FieldIndex(K::ShapeHints, "faceType")).value;
    // With an unknown ordering ccw becomes false, but solid does too, so both sides of the faces
    // remain visible.
    SetBool(faceSet, "ccw", ordering == kOrderingCounterClockwise);
    // Back faces may be culled only when the ordering tells which side is the back.
    SetBool(faceSet, "solid", shape == kShapeSolid && ordering != kOrderingUnknown);
    SetBool(faceSet, "convex", face == kFaceConvex);
    SetFloat(faceSet, "creaseAngle",
        hints->Get<Vrml1SFFloat>(Vrml1FieldIndex(K::ShapeHints, "creaseAngle")).value);
}

// Gives the face set a Color node only when the binding asks for more than one colour. With an
// overall binding, or none, it returns early and the Material of the appearance colours the whole
// shape.
void Vrml1Converter::SetFaceSetColors(Node& faceSet, const Vrml1Node& source, Vrml1State& state)
{
    const Vrml1Node* material = state.InForce(S::Material);
    if (!material)
        return;
    const auto& coordIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "coordIndex"));
    const auto& materialIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "materialIndex"));
    // A face set's parts are its faces.
    switch (Binding(state, S::MaterialBinding, kBindingOverall)) {
    case kBindingPerPart:
    case kBindingPerFace:
        // colorIndex stays empty here, and VRML 2.0 then takes the colours in the order of the
        // faces, which is what this binding means.
        SetBool(faceSet, "colorPerVertex", false);
        break;
    case kBindingPerPartIndexed:
    case kBindingPerFaceIndexed:
        SetBool(faceSet, "colorPerVertex", false);
        SetIndices(faceSet, "colorIndex", materialIndex.items);
        break;
    case kBindingPerVertex:
        // The colours go to the vertices in the order in which they come. VRML 2.0 would use the
        // coordinate indices if colorIndex were left empty, so the running numbers must be written
        // out.
        SetBool(faceSet, "colorPerVertex", true);
        SetIndices(faceSet, "colorIndex", VertexSequence(coordIndex.items));
        break;
    case kBindingPerVertexIndexed:
        SetBool(faceSet, "colorPerVertex", true);
        // A materialIndex of at most one entry is the default and means that the coordinate
        // indices choose the colours as well.
        SetIndices(faceSet, "colorIndex",
            materialIndex.GetCount() > 1 ? materialIndex.items : coordIndex.items);
        break;
    default:
        return;
    }
    SetNode(faceSet, "color", MakeColor(*material).Get());
}

// Without a Normal in force nothing is set, and VRML 2.0 computes the normals itself from the
// crease angle that ReadShapeHints supplies.
void Vrml1Converter::SetFaceSetNormals(Node& faceSet, const Vrml1Node& source, Vrml1State& state)
{
    const Vrml1Node* normal = state.InForce(S::Normal);
    if (!normal)
        return;
    bool isNew;
    RefPtr<Node> normals = SharedOrNew(*normal, "Normal", isNew);
    if (isNew) {
        const auto& vectors = normal->Get<Vrml1MFVec3f>(Vrml1FieldIndex(K::Normal, "vector"));
        Set(*normals, "vector",
            std::make_unique<MFVec3f>(
                vectors.items.data(), static_cast<int32_t>(vectors.items.size())));
    }
    SetNode(faceSet, "normal", normals.Get());
    const auto& coordIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "coordIndex"));
    const auto& normalIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "normalIndex"));
    // The default binding is per vertex through the normal indices, which fall back to the
    // coordinate indices when the file gives none.
    switch (Binding(state, S::NormalBinding, kBindingDefault)) {
    case kBindingOverall:
        SetBool(faceSet, "normalPerVertex", false);
        // Each face points at normal 0. For 0 1 2 -1 3 4 5 -1 the index list is 0 0, one entry per
        // face.
        SetIndices(faceSet, "normalIndex", std::vector<int32_t>(CountParts(coordIndex.items), 0));
        break;
    case kBindingPerPart:
    case kBindingPerFace:
        SetBool(faceSet, "normalPerVertex", false);
        // The faces take the normals in order: two faces give the index list 0 1.
        SetIndices(faceSet, "normalIndex", Sequence(CountParts(coordIndex.items)));
        break;
    case kBindingPerPartIndexed:
    case kBindingPerFaceIndexed:
        SetBool(faceSet, "normalPerVertex", false);
        SetIndices(faceSet, "normalIndex", normalIndex.items);
        break;
    case kBindingPerVertex:
        SetBool(faceSet, "normalPerVertex", true);
        SetIndices(faceSet, "normalIndex", VertexSequence(coordIndex.items));
        break;
    default:
        SetBool(faceSet, "normalPerVertex", true);
        SetIndices(faceSet, "normalIndex", GivenIndices(normalIndex));
        break;
    }
}

void Vrml1Converter::ConvertIndexedFaceSet(Vrml1Node& node, Vrml1State& state)
{
    const Vrml1Node* coordinate3 = state.InForce(S::Coordinate3);
    // Without coordinates there is nothing to draw, so no Shape is added either.
    if (!coordinate3)
        return;
    bool isNew;
    RefPtr<Node> faceSet = SharedOrNew(node, "IndexedFaceSet", isNew);
    // The state goes into the geometry at the first conversion only. A later use takes the
    // finished node with its coordinates, colours and normals, and just the appearance is built
    // from the state at that place.
    if (isNew) {
        SetNode(*faceSet, "coord", MakeCoordinate(*coordinate3).Get());
        SetIndices(*faceSet, "coordIndex",
            node.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "coordIndex")).items);
        // Runs before AddShape, so with a binding per face or vertex a named Material is first
        // registered as a Color. MakeMaterial, called later through AddShape, has to allow for
        // that.
        SetFaceSetColors(*faceSet, node, state);
        SetFaceSetNormals(*faceSet, node, state);
        if (const Vrml1Node* texCoords = state.InForce(S::TextureCoordinate2)) {
            bool isNewCoords;
            RefPtr<Node> texCoord = SharedOrNew(*texCoords, "TextureCoordinate", isNewCoords);
            if (isNewCoords) {
                const auto& points
                    = texCoords->Get<Vrml1MFVec2f>(Vrml1FieldIndex(K::TextureCoordinate2, "point"));
                Set(*texCoord, "point",
                    std::make_unique<MFVec2f>(
                        points.items.data(), static_cast<int32_t>(points.items.size())));
            }
            SetNode(*faceSet, "texCoord", texCoord.Get());
            const auto& texCoordIndex
                = node.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedFaceSet, "textureCoordIndex"));
            // A list that begins with -1 is the default. Leaving the field empty makes VRML 2.0
            // use the coordinate indices for the texture too.
            if (texCoordIndex.GetCount() > 0 && texCoordIndex.items[0] != -1)
                SetIndices(*faceSet, "texCoordIndex", texCoordIndex.items);
        }
        ReadShapeHints(*faceSet, state);
    }
    AddShape(faceSet.Get(), state);
}

void Vrml1Converter::SetLineSetColors(Node& lineSet, const Vrml1Node& source, Vrml1State& state)
{
    const Vrml1Node* material = state.InForce(S::Material);
    if (!material)
        return;
    const auto& coordIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedLineSet, "coordIndex"));
    const auto& materialIndex
        = source.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedLineSet, "materialIndex"));
    switch (Binding(state, S::MaterialBinding, kBindingOverall)) {
    case kBindingOverall:
    case kBindingPerPart:
    case kBindingPerPartIndexed: {
        SetBool(lineSet, "colorPerVertex", false);
        // VRML 2.0 does not light lines and ignores the diffuse colour of their Material, so even
        // a single colour needs a Color node. Each polyline gets index 0, which is the one colour
        // in it.
        SetIndices(lineSet, "colorIndex", std::vector<int32_t>(CountParts(coordIndex.items), 0));
        // Made directly and not through MakeColor, because it holds just the first colour and must
        // not take the place of the source's full list in m_shared. The count of 3 is in floats,
        // which is one colour.
        RefPtr<Node> color = MakeNode("Color");
        const float* first
            = FirstColor(material->Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "diffuseColor")),
                kDefaultDiffuse);
        Set(*color, "color", std::make_unique<MFColor>(first, 3));
        SetNode(lineSet, "color", color.Get());
        return;
    }
    case kBindingPerFace:
        SetBool(lineSet, "colorPerVertex", false);
        break;
    case kBindingPerFaceIndexed:
        SetBool(lineSet, "colorPerVertex", false);
        SetIndices(lineSet, "colorIndex", materialIndex.items);
        break;
    case kBindingPerVertex:
        SetBool(lineSet, "colorPerVertex", true);
        SetIndices(lineSet, "colorIndex", VertexSequence(coordIndex.items));
        break;
    case kBindingPerVertexIndexed:
        SetBool(lineSet, "colorPerVertex", true);
        SetIndices(lineSet, "colorIndex", materialIndex.items);
        break;
    default:
        return;
    }
    SetNode(lineSet, "color", MakeColor(*material).Get());
}

void Vrml1Converter::ConvertIndexedLineSet(Vrml1Node& node, Vrml1State& state)
{
    const Vrml1Node* coordinate3 = state.InForce(S::Coordinate3);
    if (!coordinate3)
        return;
    // A line set is made anew at each use and is not registered, so its coordinates and colours
    // follow the state at that place.
    RefPtr<Node> lineSet = MakeNode("IndexedLineSet");
    SetNode(*lineSet, "coord", MakeCoordinate(*coordinate3).Get());
    SetIndices(*lineSet, "coordIndex",
        node.Get<Vrml1MFLong>(Vrml1FieldIndex(K::IndexedLineSet, "coordIndex")).items);
    SetLineSetColors(*lineSet, node, state);
    AddShape(lineSet.Get(), state);
}

void Vrml1Converter::ConvertPointSet(Vrml1Node& node, Vrml1State& state)
{
    const Vrml1Node* coordinate3 = state.InForce(S::Coordinate3);
    if (!coordinate3)
        return;
    const auto& points = coordinate3->Get<Vrml1MFVec3f>(Vrml1FieldIndex(K::Coordinate3, "point"));
    const int32_t available = points.GetCount();
    const int32_t start = node.Get<Vrml1SFLong>(Vrml1FieldIndex(K::PointSet, "startIndex")).value;
    const int32_t wanted = node.Get<Vrml1SFLong>(Vrml1FieldIndex(K::PointSet, "numPoints")).value;
    // The points used lie among those there are: none when the start is outside them, and to the
    // last one for a count that is negative or too large.
    int32_t count = 0;
    // With 10 points, a start of 4 and 3 wanted give 3; a start of 4 and -1 wanted give 6; a start
    // of 10 gives 0. Comparing with available - start cannot overflow, whereas start + wanted
    // could.
    if (start >= 0 && start < available)
        count = wanted < 0 || wanted > available - start ? available - start : wanted;
    // Also true for an empty Coordinate3 with start 0. The whole list can then be used as it is,
    // and shared if it has a name.
    const bool allPoints = start == 0 && count == available;
    RefPtr<Node> pointSet = MakeNode("PointSet");
    if (allPoints) {
        SetNode(*pointSet, "coord", MakeCoordinate(*coordinate3).Get());
    } else {
        // A part of the points needs a node of its own. It is not registered, because the name of
        // the Coordinate3 stands for the complete list. The count passed on is in floats, three
        // per point.
        RefPtr<Node> coordinate = MakeNode("Coordinate");
        const float* first = count > 0 ? points.At(start) : nullptr;
        Set(*coordinate, "point", std::make_unique<MFVec3f>(first, count * 3));
        SetNode(*pointSet, "coord", coordinate.Get());
    }
    const int32_t binding = Binding(state, S::MaterialBinding, kBindingOverall);
    const Vrml1Node* material = state.InForce(S::Material);
    // A point set has no faces or parts to tell apart, so every binding other than overall and
    // default means one colour per point.
    if (material && binding != kBindingOverall && binding != kBindingDefault) {
        const auto& diffuse
            = material->Get<Vrml1MFColor>(Vrml1FieldIndex(K::Material, "diffuseColor"));
        RefPtr<Node> color;
        // The shared Color starts at colour 0, so it fits only when all points are drawn and there
        // are enough colours for them.
        if (allPoints && diffuse.GetCount() >= count) {
            color = MakeColor(*material);
        } else {
            // Points beyond the colours take the last colour there is.
            std::vector<float> colors;
            colors.reserve(static_cast<size_t>(count) * 3);
            for (int32_t i = 0; i < count; ++i) {
                // Colours belong to the points by their place in the Coordinate3, not in the part
                // drawn. With a start of 4, 3 points and 5 colours, all three take colour 4. An
                // empty list gives -1, for which the default colour stands in.
                const int32_t index = std::min(start + i, diffuse.GetCount() - 1);
                const float* rgb = index >= 0 ? diffuse.At(index) : kDefaultDiffuse;
                colors.insert(colors.end(), rgb, rgb + 3);
            }
            color = MakeNode("Color");
            Set(*color, "color",
                std::make_unique<MFColor>(colors.data(), static_cast<int32_t>(colors.size())));
        }
        SetNode(*pointSet, "color", color.Get());
    }
    AddShape(pointSet.Get(), state);
}

void Vrml1Converter::ConvertAsciiText(Vrml1Node& node, Vrml1State& state)
{
    bool isNew;
    RefPtr<Node> text = SharedOrNew(node, "Text", isNew);
    // As with a face set, the FontStyle in force at the first conversion is kept for later uses of
    // the same text. The VRML 2.0 FontStyle is made for this Text alone and carries no name.
    if (isNew) {
        SetStrings(*text, "string",
            node.Get<Vrml1MFString>(Vrml1FieldIndex(K::AsciiText, "string")).items);
        const auto& width = node.Get<Vrml1MFFloat>(Vrml1FieldIndex(K::AsciiText, "width"));
        Set(*text, "length",
            std::make_unique<MFFloat>(
                width.items.data(), static_cast<int32_t>(width.items.size())));
        RefPtr<Node> fontStyle = MakeNode("FontStyle");
        static constexpr const char* kJustify[] = { "BEGIN", "MIDDLE", "END" };
        const int32_t justification
            = node.Get<Vrml1SFEnum>(Vrml1FieldIndex(K::AsciiText, "justification")).value;
        // A value outside the table falls back to its first entry, as the family does below.
        SetStrings(*fontStyle, "justify",
            { kJustify[justification >= 0 && justification < 3 ? justification : 0] });
        SetFloat(*fontStyle, "spacing",
            node.Get<Vrml1SFFloat>(Vrml1FieldIndex(K::AsciiText, "spacing")).value);
        // Text is as large as the FontStyle in force says: 10 units without one.
        float size = 10;
        int32_t family = 0;
        int32_t style = 0;
        if (const Vrml1Node* font = state.InForce(S::FontStyle)) {
            size = font->Get<Vrml1SFFloat>(Vrml1FieldIndex(K::FontStyle, "size")).value;
            family = font->Get<Vrml1SFEnum>(Vrml1FieldIndex(K::FontStyle, "family")).value;
            style = font->Get<Vrml1SFBitMask>(Vrml1FieldIndex(K::FontStyle, "style")).value;
        }
        static constexpr const char* kFamilies[] = { "SERIF", "SANS", "TYPEWRITER" };
        static constexpr const char* kStyles[] = { "PLAIN", "BOLD", "ITALIC", "BOLDITALIC" };
        SetFloat(*fontStyle, "size", size);
        SetStrings(*fontStyle, "family", { kFamilies[family >= 0 && family < 3 ? family : 0] });
        // The two low bits are the index: 1 is bold, 2 is italic and 3 is both. Masking keeps the
        // index inside the table whatever other bits are set, so 4 gives PLAIN.
        Set(*fontStyle, "style", std::make_unique<SFString>(kStyles[style & 3]));
        SetNode(*text, "fontStyle", fontStyle.Get());
    }
    AddShape(text.Get(), state);
}

// Info nodes speak to the browser by their DEF name.

Node* Vrml1Converter::GetBackground()
{
    // Colour and image come from separate Info nodes but belong in one Background, as only one can
    // be in effect at a time. It joins the group that is open when the first of them arrives.
    if (!m_background) {
        m_background = MakeNode("Background");
        AddChild(m_background.Get());
    }
    return m_background.Get();
}

void Vrml1Converter::ConvertInfo(Vrml1Node& node)
{
    // The DEF name decides what the text means. Names other than the known ones, and Info nodes
    // without a name, end up as a WorldInfo, so their text is kept.
    const std::string& text = node.Get<Vrml1SFString>(Vrml1FieldIndex(K::Info, "string")).value;
    const std::string_view name = node.GetName().Text();
    if (name == "BackgroundColor") {
        float color[3];
        // The Background is asked for only after the text has been read, so a malformed colour
        // does not create an empty one.
        if (ScanColor(text, color))
            Set(*GetBackground(), "skyColor", std::make_unique<MFColor>(color, 3));
    } else if (name == "BackgroundImage") {
        // The same image goes on all six sides.
        Node* background = GetBackground();
        for (const char* side :
            { "backUrl", "bottomUrl", "frontUrl", "leftUrl", "rightUrl", "topUrl" })
            SetStrings(*background, side, { text });
    } else if (name == "Viewer") {
        std::string_view type;
        if (text == "Walk" || text == "WALK")
            type = "WALK";
        else if (text == "Examine" || text == "EXAMINE" || text == "Examiner" || text == "EXAMINER")
            type = "EXAMINE";
        else if (text == "FLY" || text == "Fly")
            type = "FLY";
        // Only the spellings listed above count; with any other text no NavigationInfo is made and
        // the browser's default stays.
        if (type.empty())
            return;
        RefPtr<Node> navigation = MakeNode("NavigationInfo");
        SetStrings(*navigation, "type", { std::string(type) });
        AddChild(navigation.Get());
    } else {
        RefPtr<Node> info = MakeNode("WorldInfo");
        if (name == "Title")
            Set(*info, "title", std::make_unique<SFString>(text.c_str()));
        else
            SetStrings(*info, "info", { text });
        AddChild(info.Get());
    }
}

// The finished scene.

void Vrml1Converter::FinishScene(ProtoInstance& scene)
{
    // The cast holds only for a scene whose type is a ProtoType, so the caller must pass a world
    // and not an instance of a built-in type.
    auto* world = static_cast<ProtoType*>(scene.GetNodeType());
    std::vector<RefPtr<DefEntry>> entries;
    // Two passes are needed: the table is created with the number of names, so all of them must be
    // defined before it is made and before any node is bound.
    for (const SharedNode& shared : m_shared) {
        const std::string name = Vrml2Name(shared.source->GetName().Text());
        RefPtr<DefEntry> entry(new DefEntry(name.c_str(), shared.node->GetNodeType()));
        world->DefineNode(entry.Get());
        entries.push_back(entry);
    }
    scene.CreateDefTable(world->GetDefCount());
    // entries was filled in the order of m_shared, so the same position in both belongs to one
    // node. Nothing may be registered between the two loops.
    for (size_t i = 0; i < entries.size(); ++i)
        scene.BindDefNode(entries[i].Get(), m_shared[i].node.Get());
    // The world's root group holds the Transform of the file, as it holds the root nodes of
    // every other world.
    if (auto* rootGroup = As<GroupingNode>(scene.GetBodyNode(0)); rootGroup && m_root)
        rootGroup->AddChild(m_root.Get());
}

} // namespace orbisk
