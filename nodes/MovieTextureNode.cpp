/*
 * Loads the first usable movie of a URL list, plays it on the world's clock and hands its output
 * on: pictures to a texture resource, sound blocks to the parent Sounds' stream sources. Loading
 * runs from LoadNextUrl through a file request or a local path to OnUrlLoaded, which makes the
 * player or moves on to the next URL. Each Tick feeds the clock, checks activity and then updates
 * playback. The player's messages come back through MovieOwnerTag, which must forget the node
 * before the player goes. The clock feed is shared with the player's thread and has its own lock.
 */
#include "nodes/MovieTextureNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/EventManager.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFTime.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "nodes/MediaFileRequest.h"
#include "nodes/MoviePlayer.h"
#include "nodes/SoundNode.h"
#include "platform/sound/WaveFormat.h"
#include "platform/sys/Clock.h"
#include "render/RenderErrors.h"
#include "render/TextureResource.h"
#include "runtime/BrowserComponent.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>

namespace orbisk {

void MovieOwnerTag::OnDecodeResult(ImageResult& result)
{
    // Once the node is forgotten, the image stays in the message and a late picture changes
    // nothing.
    if (m_node)
        m_node->OnPicture(ImagePtr(result.TakeImage()));
}

void MovieOwnerTag::OnSoundData(PcmSamples& data)
{
    if (!m_node)
        return;
    // The samples are taken out of the message and freed on return, so the pointer passed on is
    // good only during the call.
    std::unique_ptr<uint8_t[]> samples = data.TakeSamples();
    if (samples && data.GetLength() > 0)
        m_node->OnAudioData(
            data.GetFormat(), samples.get(), static_cast<uint32_t>(data.GetLength()));
}

// The world's clock as the player's thread reads it: the time of the latest tick, run on by the
// wall clock since then, never going back.
class MovieTextureNode::ClockFeed {
public:
    void Set(double worldNow)
    {
        // World time and wall time change under one lock, so Read cannot pair a new tick with an
        // old wall reading.
        std::lock_guard lock(m_mutex);
        m_world = worldNow;
        m_wallAtSet = SystemSeconds();
    }
    double Read()
    {
        std::lock_guard lock(m_mutex);
        // With a tick at world time 10, a read 0.1 s later gives 10.1 and one 3 s later gives
        // 10.25. If the next tick then says 10.2, m_last keeps the answer at 10.25.
        const double runOn = std::clamp(SystemSeconds() - m_wallAtSet, 0.0, kMaxClockRunOn);
        m_last = std::max(m_last, m_world + runOn);
        return m_last;
    }

private:
    std::mutex m_mutex;
    double m_world = 0.0;
    double m_wallAtSet = 0.0;
    // Minus infinity lets the first reading through whatever the world's time is.
    double m_last = -std::numeric_limits<double>::infinity();
};

const NodeFieldBinding MovieTextureNode::kFields[] = {
    BindField<&MovieTextureNode::m_loop>("loop"),
    BindField<&MovieTextureNode::m_speed>("speed"),
    BindField<&MovieTextureNode::m_startTime>("startTime"),
    BindField<&MovieTextureNode::m_stopTime>("stopTime"),
    BindField<&MovieTextureNode::m_url>("url"),
    BindField<&MovieTextureNode::m_repeatS>("repeatS"),
    BindField<&MovieTextureNode::m_repeatT>("repeatT"),
};
const NodeEventBinding MovieTextureNode::kEvents[] = {
    BindEventIn<&MovieTextureNode::SetLoop>("loop"),
    BindEventIn<&MovieTextureNode::SetSpeed>("speed"),
    BindEventIn<&MovieTextureNode::SetStartTime>("startTime"),
    BindEventIn<&MovieTextureNode::SetStopTime>("stopTime"),
    BindEventIn<&MovieTextureNode::SetUrl>("url"),
};
const NodeClassDescriptor MovieTextureNode::kClass
    = { "MovieTexture", &MakeNode<MovieTextureNode>, kFields, kEvents };

MovieTextureNode::MovieTextureNode()
    : m_clockFeed(std::make_shared<ClockFeed>())
{
}

MovieTextureNode::~MovieTextureNode()
{
    // The player goes first, while the members it and its tag rely on still exist.
    DropPlayer();
    DeleteFieldValues(*this, kFields);
}

float MovieTextureNode::Speed() const
{
    // An unset field counts as normal speed.
    return m_speed ? m_speed->GetValue() : 1.0f;
}

void MovieTextureNode::DoAttach(Node* parent, bool hidden)
{
    AddParent(parent);
    // The parent is added before the check and taken out again when it is neither an Appearance
    // nor a Sound that accepts a movie.
    if (!CheckParentKind(kKindAppearance, nullptr)
        && !CheckParentKind(kKindSound, "MovieTexture")) {
        RemoveParent(parent);
        return;
    }
    if (auto* sound = As<SoundNode>(parent)) {
        Node* placing = sound->GetParent() ? sound->GetParent()->GetEnclosingGroup() : nullptr;
        m_users.Add(parent, sound, placing);
        // A Sound that comes after the movie was loaded plays its sound too.
        if (m_player && m_player->HasAudio() && m_clock) {
            sound->AddPcmSource(
                m_player->GetDuration(), Loops(), Speed(), placing, m_clock->GetNow());
            // A movie already running was started earlier, so the new source gets that start time,
            // not the present one.
            if (m_active)
                sound->StartSources(m_startReference);
        }
    }
    // Only the first parent starts the clock and the loading; later ones share the movie already
    // there.
    if (GetParents().size() == 1) {
        RegisterTime();
        LoadNextUrl();
    }
    SetModified(0);
}

void MovieTextureNode::DetachFrom(Node* parent)
{
    const bool removed = parent && RemoveParent(parent);
    m_users.Remove(parent);
    // The player, the wait for a picture and the clock registration last until the final parent
    // leaves.
    if (!removed || !GetParents().empty())
        return;
    DropPlayer();
    m_firstPicture.End();
    if (m_texture)
        m_texture->RemoveUser(this);
    UnregisterTime();
}

void MovieTextureNode::Update()
{
    NotifyParents(2);
    SetModified(0);
}

void MovieTextureNode::LoadNextUrl()
{
    m_loading = false;
    // Whatever was asked for before is wanted no more.
    m_loadWant.LetGo();
    const int32_t count = m_url ? m_url->GetCount() : 0;
    if (count == 0) {
        m_firstPicture.End();
        return;
    }
    // Past the last URL, every one has failed; the message names the first. With two unusable URLs
    // the index goes 0, 1, 2 and the report comes at 2.
    if (m_urlIndex >= count) {
        m_firstPicture.End();
        const char* first = m_url->Get1Value(0);
        ReportNodeMessage(this, kSeverityError | kSeverityBringUp, kMsgCannotLoadMovieTexture,
            { first ? first : "" });
        return;
    }
    // Set before the request, because OnUrlLoaded ignores an answer while nothing is loading, and
    // the local path below calls it directly.
    m_loading = true;
    ++m_loadNumber;
    const char* text = m_url->Get1Value(m_urlIndex);
    Url resolved(text ? text : "", GetSourceUrl());
    ReplaceTexture(resolved.GetText());
    m_firstPicture.Start(resolved.GetText() ? resolved.GetText() : "");
    if (RequestFile(resolved))
        return;
    // Without the engine's loaders only local files load: other schemes fail like a missing file.
    const char* local = resolved.GetScheme() == UrlScheme::File ? resolved.GetLocalPath() : nullptr;
    OnUrlLoaded(local && access(local, R_OK) == 0 ? local : "");
}

bool MovieTextureNode::RequestFile(const Url& url)
{
    return RequestMediaFile(*this, DecodeUsage::Movie, url);
}

void MovieTextureNode::OnFileReady(const FileResult& file)
{
    // The temporary string lives until the call returns, so the path pointer must not be kept
    // beyond it.
    OnUrlLoaded(std::string(file.GetFileName().View()).c_str(), file.GetBytes());
}

void MovieTextureNode::ReplaceTexture(const char* url)
{
    auto fresh = std::make_unique<MovieTextureResource>(url ? url : "", false);
    fresh->AddUser(this);
    std::unique_ptr<MovieTextureResource> previous = std::exchange(m_texture, std::move(fresh));
    // The Appearance parents take the new resource before the old one goes.
    NotifyParents(2);
}

void MovieTextureNode::DropPlayer()
{
    // The tag forgets the node first, so messages already posted no longer find it. Resetting the
    // player may then wait for its decoder thread, up to kJoinTimeLimit.
    if (m_ownerTag)
        m_ownerTag->Forget();
    m_ownerTag = nullptr;
    m_player.reset();
    m_mediaEntry.Remove();
}

void MovieTextureNode::OnUrlLoaded(
    const char* path, std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    if (!m_loading)
        return;
    // An empty path is a failed URL: the next one is tried, and LoadNextUrl and this method call
    // each other until one loads or the list ends.
    if (!path || !*path) {
        ++m_urlIndex;
        LoadNextUrl();
        return;
    }
    m_loading = false;
    // Without a clock the node has no parent: nothing would show the movie.
    if (!m_clock) {
        m_firstPicture.End();
        return;
    }
    DropPlayer();
    const double now = m_clock->GetNow();
    // The feed needs the present time before the player exists, as the player reads its clock from
    // a thread of its own.
    m_clockFeed->Set(now);
    // Without an engine the player still plays on the node's clock; nothing receives its frames.
    BrowserContext* browser = BrowserContext::Current();
    m_ownerTag = browser ? browser->MakeMediaTag<MovieOwnerTag>(this) : nullptr;
    // The clock function holds a share of the feed, not the node, so a decoder thread left running
    // after the player's destructor can still read it.
    m_player = std::make_unique<MoviePlayer>(path, std::move(bytes),
        browser ? browser->GetMediaReceiver() : nullptr, m_ownerTag.Get(),
        [feed = m_clockFeed] { return feed->Read(); });
    // Makes the next UpdatePlayback start the new movie if playback is wanted.
    m_started = false;
    m_mediaEntry.Add(this);
    // A movie of sound only, or one that cannot be played, brings no picture to end the wait.
    if (!m_player->HasVideo())
        m_firstPicture.End();
    const double duration = m_player->GetDuration();
    // An unknown length, 0 in the player, is sent as -1.
    SendDuration(duration > 0.0 ? duration : -1.0, EventCascade::New);
    if (m_player->HasAudio())
        m_users.BroadcastPcmSource(duration, Loops(), Speed(), now);
}

void MovieTextureNode::SendDuration(double duration, EventCascade cascade)
{
    SetEventOut(BuiltinEventOutIndex(BuiltinType::MovieTexture, "duration_changed"),
        SFTime(duration), cascade);
}

void MovieTextureNode::OnPicture(ImagePtr record)
{
    if (m_texture)
        m_texture->SetFrame(std::move(record));
    m_firstPicture.End();
}

void MovieTextureNode::OnAudioData(const PcmBlockFormat& format, const void* data, uint32_t length)
{
    // A Sound whose stream holds more than it can take (its voice stands still) does not make the
    // queue grow without end: the player cannot wait, so the block is dropped.
    if (!m_player || !m_users.AllReady())
        return;
    WaveFormat wave;
    wave.formatTag = kWaveFormatPcm;
    wave.channels = static_cast<uint16_t>(std::clamp(format.channels, 0, 0xFFFF));
    wave.samplesPerSec = static_cast<uint32_t>(std::max(format.samplesPerSecond, 0));
    wave.bitsPerSample = static_cast<uint16_t>(std::clamp(format.bitsPerSample, 0, 0xFFFF));
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 44100 frames a second 176400
    // bytes a second.
    wave.blockAlign = static_cast<uint16_t>(wave.channels * wave.bitsPerSample / 8);
    wave.avgBytesPerSec = wave.samplesPerSec * wave.blockAlign;
    m_users.BroadcastAudioData(&wave, data, length);
}

bool MovieTextureNode::WaitUntilPosted(double seconds)
{
    return !m_player || m_player->WaitUntilPosted(seconds);
}

bool MovieTextureNode::IsStillPlaying()
{
    if (Loops())
        return true;
    // Until the first update after a load, the player has not been told to play, so the request
    // itself counts as playing. Otherwise a movie still loading would seem to have ended.
    if (!m_started)
        return m_playbackRequested;
    return m_player && m_player->IsPlaying();
}

void MovieTextureNode::SetActive(bool active, double time)
{
    if (active == m_active)
        return;
    m_active = active;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::MovieTexture, "isActive"), SFBool(active),
        EventCascade::Current);
    if (active) {
        m_startReference = time;
        // Kept even without a player: a movie that loads later is started by UpdatePlayback, at
        // the position it would have reached by then.
        m_playbackRequested = true;
        if (m_player) {
            m_player->Seek(0.0);
            NoteLoopStart();
            m_users.BroadcastStart(time);
        }
    } else {
        m_playbackRequested = false;
        if (m_player) {
            m_player->Stop();
            m_users.BroadcastStop();
        }
    }
}

double MovieTextureNode::PositionAt(double now) const
{
    // Started at 100 with speed 2, the movie stands at 6 s when the world's time is 103.
    const double position = std::max(now - m_startReference, 0.0) * Speed();
    // A looping movie whose start lies before its length (a start time of 0) begins at its
    // start, as it would one tick later.
    const double duration = m_player ? m_player->GetDuration() : 0.0;
    return Loops() && duration > 0.0 && position >= duration ? 0.0 : position;
}

void MovieTextureNode::NoteLoopStart()
{
    // Works back from the present position: at clock time 103, position 6 and rate 2, the loop
    // began at 100. Needs a player, and must follow each seek or rate change, or LoopEnded would
    // measure from a stale start.
    m_loopStart = m_clockFeed->Read() - m_player->GetPosition() / m_player->GetRate();
}

bool MovieTextureNode::LoopEnded(double now) const
{
    const double duration = m_player->GetDuration();
    // Without a known length the end cannot be computed, so the player is asked.
    if (duration <= 0.0)
        return !m_player->IsPlaying();
    return now >= m_loopStart + duration / m_player->GetRate();
}

void MovieTextureNode::UpdatePlayback(double now)
{
    if (!m_player)
        return;
    // The new rate reaches the player here, on the next tick; the loop start moves with it, so the
    // end is reckoned at the new rate.
    if (m_player->GetRate() != Speed()) {
        m_player->SetRate(Speed());
        NoteLoopStart();
    }
    if (m_started) {
        if (m_active && Loops() && LoopEnded(now)) {
            // The next loop starts where the last one ended, not at this later tick: the sound
            // plays on without a break, so the pictures must keep its time line.
            const double length = m_player->GetDuration() / m_player->GetRate();
            if (length > 0.0) {
                // Skips whole loops missed between ticks. With a loop of 5 s begun at 100 and a
                // tick at 111, floor(11 / 5) = 2 moves the start to 110, and SeekFrom makes up the
                // last second.
                m_loopStart += std::floor((now - m_loopStart) / length) * length;
                m_player->SeekFrom(0.0, m_loopStart);
            } else {
                // With no known length there is nothing to divide by, so the loop simply starts
                // again now.
                m_player->Seek(0.0);
                NoteLoopStart();
            }
            m_users.BroadcastStart(now);
            m_users.BroadcastTime(now);
            return;
        }
    } else {
        if (m_playbackRequested) {
            m_player->Seek(PositionAt(now));
            NoteLoopStart();
            m_users.BroadcastStart(now);
        }
        // Set even when nothing was asked for: from now on SetActive starts the player directly.
        m_started = true;
    }
    m_users.BroadcastTime(now);
}

void MovieTextureNode::Tick()
{
    if (!m_clock)
        return;
    const double now = m_clock->GetNow();
    // The feed comes first, since both later steps can read it through NoteLoopStart. Activity is
    // settled before playback, so a movie that has just become active or inactive is updated as
    // such in the same tick.
    m_clockFeed->Set(now);
    CheckActivity(now);
    UpdatePlayback(now);
}

void MovieTextureNode::SetLoop(const SFBool& value)
{
    StoreLoop(value);
    m_users.BroadcastLoop(value.GetValue());
}

void MovieTextureNode::SetSpeed(const SFFloat& value)
{
    // A speed sent while the movie is active is ignored and sends no event.
    if (m_active)
        return;
    // Pictures are not played backwards: a negative speed stands the movie still.
    const SFFloat speed(value.GetValue() < 0.0f ? 0.0f : value.GetValue());
    if (!m_speed)
        m_speed = new SFFloat();
    m_speed->SetValue(speed.GetValue());
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::MovieTexture, "speed"), speed, EventCascade::Current);
    m_users.BroadcastPitch(speed.GetValue());
}

void MovieTextureNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    m_urlIndex = 0;
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::MovieTexture, "url"), value, EventCascade::Current);
    // Sent before loading, because a local file may load within LoadNextUrl and send its real
    // length, which must come last.
    SendDuration(-1.0, EventCascade::Current);
    DropPlayer();
    m_users.BroadcastDropSources();
    // The playback request is left as it is, so if the node is active the new movie starts by
    // itself once loaded.
    m_started = false;
    LoadNextUrl();
}

} // namespace orbisk
