/*
 * Keeps a record for each sound source and turns the node's fields into the placement that source
 * needs. The media node drives it: StartSources and StopSources only set state, and the next
 * UpdateSources does the actual playing, stopping and placing. The event setters for placement
 * likewise just store a value, which UpdateSource later compares with what the source was last
 * sent. Hiding works the same way, through a list of groups consulted during the update.
 */
#include "nodes/SoundNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/RenderableNode.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFNode.h"
#include "core/SFVec3f.h"
#include "core/Url.h"
#include "nodes/MidiSource.h"
#include "nodes/PcmStreamSource.h"
#include "nodes/WavFileSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orbisk {

namespace {

// Marks a placement value as not yet sent: an ordinary value differs from it, so the first
// comparison leads to a send.
constexpr float kUnsent = std::numeric_limits<float>::max();

// A field that was not given is a null pointer, so the default is supplied by the caller at the
// point of use.
float ValueOr(const SFFloat* value, float fallback)
{
    return value ? value->GetValue() : fallback;
}

Vec3f ValueOr(const SFVec3f* value, const Vec3f& fallback)
{
    return value ? Vec3f(value->GetX(), value->GetY(), value->GetZ()) : fallback;
}

// Without a renderable group the point comes back unchanged, so the source is placed in
// untransformed coordinates.
Vec3f TransformBy(Node* group, const Vec3f& point)
{
    const auto* renderable = As<RenderableNode>(group);
    return renderable ? renderable->TransformPoint(point) : point;
}

// Comparing bytes makes a NaN equal to the same NaN, so it is not sent again on each update. The
// cost is that 0.0 and -0.0 count as different and cause one extra send.
bool SameBytes(const Vec3f& a, const Vec3f& b)
{
    return std::memcmp(&a, &b, sizeof(Vec3f)) == 0;
}

// A NaN is taken as unchanged.
bool Differs(float a, float b)
{
    return a < b || a > b;
}

} // namespace

const NodeFieldBinding SoundNode::kFields[] = {
    BindField<&SoundNode::m_direction>("direction"),
    BindField<&SoundNode::m_intensity>("intensity"),
    BindField<&SoundNode::m_location>("location"),
    BindField<&SoundNode::m_maxBack>("maxBack"),
    BindField<&SoundNode::m_maxFront>("maxFront"),
    BindField<&SoundNode::m_minBack>("minBack"),
    BindField<&SoundNode::m_minFront>("minFront"),
    BindField<&SoundNode::m_priority>("priority"),
    BindField<&SoundNode::m_source>("source"),
    BindField<&SoundNode::m_spatialize>("spatialize"),
};
// spatialize is listed among the fields but not here, so its value comes from the field and no
// event changes it.
const NodeEventBinding SoundNode::kEvents[] = {
    BindEventIn<&SoundNode::SetDirection>("direction"),
    BindEventIn<&SoundNode::SetIntensity>("intensity"),
    BindEventIn<&SoundNode::SetLocation>("location"),
    BindEventIn<&SoundNode::SetMaxBack>("maxBack"),
    BindEventIn<&SoundNode::SetMaxFront>("maxFront"),
    BindEventIn<&SoundNode::SetMinBack>("minBack"),
    BindEventIn<&SoundNode::SetMinFront>("minFront"),
    BindEventIn<&SoundNode::SetPriority>("priority"),
    BindEventIn<&SoundNode::SetSource>("source"),
};
const NodeClassDescriptor SoundNode::kClass = { "Sound", &MakeNode<SoundNode>, kFields, kEvents };

// The media is detached first because DetachSource works through m_source, which DeleteFieldValues
// then frees with the other fields.
SoundNode::~SoundNode()
{
    // The media node's user list must not keep naming this Sound.
    DetachSource();
    m_records.clear();
    DeleteFieldValues(*this, kFields);
}

SoundSource* SoundNode::GetSource(int32_t index) const
{
    return index >= 0 && index < GetSourceCount() ? m_records[index]->source.get() : nullptr;
}

void SoundNode::DetachSource()
{
    Node* held = m_source ? m_source->GetNode() : nullptr;
    if (!held)
        return;
    // Once per attachment: each one holds a parent link and a user cell.
    const std::vector<Node*>& parents = held->GetParents();
    // The number of links is taken before the loop, because detaching changes the very list being
    // counted.
    const auto links = std::count(parents.begin(), parents.end(), static_cast<Node*>(this));
    for (std::ptrdiff_t i = 0; i < links; ++i)
        m_source->DetachFrom(this);
}

void SoundNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    // The check takes no parent argument, so the link has to exist before it runs and is taken
    // back when it fails.
    if (!CheckParentKind(kKindGrouping, "Sound")) {
        RemoveParent(parent);
        return;
    }
    Node* held = m_source ? m_source->GetNode() : nullptr;
    Node* implementation = held ? held->GetImplementation() : nullptr;
    // The kind is read from the implementation, but the attachment goes through the field's own
    // value. A hidden attachment, or a node of another kind, gets no media link here.
    if (!hidden && implementation) {
        const int32_t kind = implementation->GetKind();
        if (kind == kKindAudioClip || kind == kKindStreamingAudioClip || kind == kKindMovieTexture)
            m_source->AttachTo(this, false);
    }
    SetModified(0);
}

void SoundNode::DetachFrom(Node* parent)
{
    // An unknown parent stops here, so a repeated detach cannot give up a media link that belongs
    // to another attachment.
    if (!parent || !RemoveParent(parent))
        return;
    if (m_source && m_source->GetNode())
        m_source->DetachFrom(this);
}

void SoundNode::ShowFrom(Node* group)
{
    std::erase(m_hiddenUnder, group);
}

// A group is listed once however often it is hidden, so a single ShowFrom undoes repeated calls.
// The sources notice at their next update, when UpdateSource looks the group up.
void SoundNode::HideFrom(Node* group)
{
    if (!IsHiddenUnder(group))
        m_hiddenUnder.push_back(group);
}

bool SoundNode::IsHiddenUnder(const Node* group) const
{
    return std::find(m_hiddenUnder.begin(), m_hiddenUnder.end(), group) != m_hiddenUnder.end();
}

// The pointer is taken by reference so that a field that was not given can be created on its first
// event. No source is touched here.
void SoundNode::ChangeFloat(SFFloat*& stored, const SFFloat& value, int32_t eventOut)
{
    if (!stored)
        stored = new SFFloat();
    stored->SetValue(value.GetValue());
    SetEventOut(eventOut, value, EventCascade::Current);
}

void SoundNode::ChangeVec3f(SFVec3f*& stored, const SFVec3f& value, int32_t eventOut)
{
    if (!stored)
        stored = new SFVec3f();
    stored->Assign(value);
    SetEventOut(eventOut, value, EventCascade::Current);
}

void SoundNode::SetDirection(const SFVec3f& value)
{
    ChangeVec3f(m_direction, value, BuiltinEventOutIndex(BuiltinType::Sound, "direction"));
}

void SoundNode::SetIntensity(const SFFloat& value)
{
    ChangeFloat(m_intensity, value, BuiltinEventOutIndex(BuiltinType::Sound, "intensity"));
}

void SoundNode::SetLocation(const SFVec3f& value)
{
    ChangeVec3f(m_location, value, BuiltinEventOutIndex(BuiltinType::Sound, "location"));
}

void SoundNode::SetMaxBack(const SFFloat& value)
{
    ChangeFloat(m_maxBack, value, BuiltinEventOutIndex(BuiltinType::Sound, "maxBack"));
}

void SoundNode::SetMaxFront(const SFFloat& value)
{
    ChangeFloat(m_maxFront, value, BuiltinEventOutIndex(BuiltinType::Sound, "maxFront"));
}

void SoundNode::SetMinBack(const SFFloat& value)
{
    ChangeFloat(m_minBack, value, BuiltinEventOutIndex(BuiltinType::Sound, "minBack"));
}

void SoundNode::SetMinFront(const SFFloat& value)
{
    ChangeFloat(m_minFront, value, BuiltinEventOutIndex(BuiltinType::Sound, "minFront"));
}

void SoundNode::SetPriority(const SFFloat& value)
{
    ChangeFloat(m_priority, value, BuiltinEventOutIndex(BuiltinType::Sound, "priority"));
}

void SoundNode::SetSource(const SFNode& value)
{
    // The old value is needed for the detach, so it is freed only afterwards. An SFNode without a
    // node is allowed on either side and simply skips the attach or detach.
    if (m_source) {
        if (m_source->GetNode())
            m_source->DetachFrom(this);
        DeleteFieldValue(m_source, *this);
    }
    m_source = new SFNode(value);
    if (m_source->GetNode())
        m_source->AttachTo(this, false);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::Sound, "source"), value, EventCascade::Current);
}

// In-memory bytes are preferred to the path when the file has them; the MIDI source is given the
// path in both cases. A content type other than WAV or MIDI adds no source.
void SoundNode::AddFileSource(
    const SoundFile& file, bool loop, float pitch, Node* group, double now, int32_t contentType)
{
    const char* path = file.path.c_str();
    std::unique_ptr<SoundSource> source;
    if (contentType == static_cast<int32_t>(ContentType::Wav))
        source = file.bytes ? std::make_unique<WavFileSource>(file.bytes, loop, pitch)
                            : std::make_unique<WavFileSource>(path, loop, pitch);
    else if (contentType == static_cast<int32_t>(ContentType::Midi))
        source = file.bytes ? std::make_unique<MidiSource>(path, file.bytes, loop, pitch)
                            : std::make_unique<MidiSource>(path, loop, pitch);
    else
        return;
    AddSource(std::move(source), kFileSource, loop, pitch, group, now);
}

void SoundNode::AddPcmSource(double duration, bool loop, float pitch, Node* group, double now)
{
    // The kind passed here must match the concrete class, because AddAudioData casts on the
    // strength of it.
    AddSource(std::make_unique<PcmStreamSource>(duration, loop, pitch), kPcmSource, loop, pitch,
        group, now);
}

void SoundNode::AddSource(std::unique_ptr<SoundSource> source, SourceKind kind, bool loop,
    float pitch, Node* group, double now)
{
    auto record = std::make_unique<Record>();
    record->source = std::move(source);
    record->kind = kind;
    record->group = group;
    // Unsent markers make the first active update send direction, location and ranges whatever
    // their values are.
    record->direction = Vec3f(kUnsent, kUnsent, kUnsent);
    record->location = record->direction;
    std::fill(std::begin(record->ranges), std::end(record->ranges), kUnsent);
    record->loop = loop;
    record->pitch = pitch;
    // The update runs before the record joins the list, so a source added while the Sound is
    // active is placed and started at once. While inactive, the markers stay until a later active
    // update.
    UpdateSource(*record, now);
    m_records.insert(m_records.begin(), std::move(record));
}

void SoundNode::UpdateSource(Record& record, double now)
{
    SoundSource& source = *record.source;
    if (m_active) {
        // The renderer's coordinates are left-handed.
        Vec3f direction = ValueOr(m_direction, Vec3f(0, 0, 1));
        // Z is negated in the group's local space, before the group transform is applied, so the
        // default direction (0, 0, 1) becomes (0, 0, -1).
        direction.z = -direction.z;
        Vec3f location = ValueOr(m_location, Vec3f(0, 0, 0));
        location.z = -location.z;
        // Transforming a point also moves it, so the direction is taken as the difference of two
        // transformed points, which cancels the group's translation. With a scale of 2 and a shift
        // of (5, 0, 0), the origin becomes (5, 0, 0), the tip (5, 0, -2), and the direction (0, 0,
        // -2).
        const Vec3f origin = TransformBy(record.group, Vec3f(0, 0, 0));
        const Vec3f tip = TransformBy(record.group, direction);
        const Vec3f worldDirection(tip.x - origin.x, tip.y - origin.y, tip.z - origin.z);
        const Vec3f worldLocation = TransformBy(record.group, location);
        const float lengthSquared = direction.LengthSquared();
        // The group's scale as measured along the sound's direction: a direction of length 1 that
        // becomes length 2 gives a ratio of 2. A direction of nearly zero length falls back to 1,
        // which avoids dividing by zero.
        const float ratio = lengthSquared < 1e-12f
            ? 1.0f
            : std::sqrt(worldDirection.LengthSquared() / lengthSquared);
        // Distances grow with the group, intensity does not: at a ratio of 2 the defaults become
        // 2, 2, 20, 20 and 1. The order has to match the arguments of SetRanges below.
        const float ranges[5] = {
            ValueOr(m_minBack, 1.0f) * ratio,
            ValueOr(m_minFront, 1.0f) * ratio,
            ValueOr(m_maxBack, 10.0f) * ratio,
            ValueOr(m_maxFront, 10.0f) * ratio,
            ValueOr(m_intensity, 1.0f),
        };
        const bool spatialize = m_spatialize ? m_spatialize->GetValue() : true;

        if (!SameBytes(worldDirection, record.direction)) {
            source.SetDirection(worldDirection);
            record.direction = worldDirection;
        }
        if (!SameBytes(worldLocation, record.location)) {
            source.SetPosition(worldLocation);
            record.location = worldLocation;
        }
        bool rangesChanged = false;
        for (int i = 0; i < 5; ++i)
            rangesChanged = rangesChanged || Differs(ranges[i], record.ranges[i]);
        // The five values go out in one call, so a change in one sends them all. The record is
        // refreshed only with a send, so it keeps describing what the source has.
        if (rangesChanged) {
            source.SetRanges(ranges[0], ranges[1], ranges[2], ranges[3], ranges[4]);
            std::copy(std::begin(ranges), std::end(ranges), record.ranges);
        }
        // A record starts with spatialize true, so a new source is told about it only when the
        // field is false.
        if (spatialize != record.spatialize) {
            source.SetSpatialize(spatialize);
            record.spatialize = spatialize;
        }
        // Hiding disables the source but leaves m_active alone, so the play logic below still runs
        // for a hidden source.
        if (IsHiddenUnder(record.group))
            source.Disable();
        else
            source.Enable();
        // A source that is not looping joins at the elapsed time: started at 100 and added at 103,
        // it plays from 3.0 seconds. A looping one begins at 0.
        if (!source.IsPlaying())
            source.Play(record.loop ? 0.0 : now - m_startTime);
    } else if (source.IsPlaying()) {
        source.Stop();
    }
    source.Update();
    record.updated = true;
}

void SoundNode::DropSources()
{
    // m_active and m_startTime survive, so a source added afterwards still starts at the right
    // offset.
    m_records.clear();
}

// No source plays yet; the next UpdateSources does that. Clearing the updated flags tells
// IsStillPlaying that this has not happened.
void SoundNode::StartSources(double time)
{
    m_startTime = time;
    m_active = true;
    for (auto& record : m_records)
        record->updated = false;
}

// The sources fall silent at the next UpdateSources, which finds m_active false and stops those
// still playing.
void SoundNode::StopSources()
{
    m_active = false;
    for (auto& record : m_records)
        record->updated = false;
}

void SoundNode::SetSourcesLoop(bool loop)
{
    for (auto& record : m_records) {
        // The record keeps its own copy because UpdateSource chooses the play offset from it.
        record->loop = loop;
        record->source->SetLoop(loop);
    }
}

void SoundNode::SetSourcesPitch(float pitch)
{
    for (auto& record : m_records) {
        record->pitch = pitch;
        record->source->SetPitch(pitch);
    }
}

void SoundNode::UpdateSources(double now)
{
    for (auto& record : m_records)
        UpdateSource(*record, now);
}

void SoundNode::AddAudioData(const WaveFormat* format, const void* data, uint32_t length)
{
    // Only a stream takes data; a file source made for the same media would misread it.
    for (auto& record : m_records) {
        // The cast relies on AddPcmSource being the one place that gives a record this kind.
        if (record->kind == kPcmSource)
            static_cast<PcmStreamSource&>(*record->source).AddData(format, data, length);
    }
}

// Between StartSources and the next update the sources are not playing yet, so a record that was
// not updated counts as still playing; otherwise a fresh start would look like an end. After that,
// one source that has stopped makes the answer false. With no records an active Sound answers
// true.
bool SoundNode::IsStillPlaying()
{
    if (!m_active)
        return false;
    const bool allUpdated = std::ranges::all_of(m_records, [](auto& r) { return r->updated; });
    if (!allUpdated)
        return true;
    return std::ranges::all_of(m_records, [](auto& r) { return r->source->IsPlaying(); });
}

// With no records the answer is true, so a Sound without sources does not hold back the data.
bool SoundNode::AllSourcesAcceptData()
{
    return std::ranges::all_of(m_records, [](auto& r) { return r->source->AcceptsData(); });
}

// The newest source answers for the whole Sound; -1 means that there is none.
double SoundNode::GetDuration()
{
    return m_records.empty() ? -1.0 : m_records.front()->source->GetDuration();
}

} // namespace orbisk
