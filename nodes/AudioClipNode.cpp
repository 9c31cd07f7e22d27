/*
 * Loads the first file of a url list that can be had, gives it to the Sounds that use the clip,
 * and starts, stops and steps them as the clip's activity changes. The first Sound to attach
 * registers the clip for time and begins the load; LoadNextUrl and OnUrlLoaded then take turns
 * until a file arrives or the list runs out. The loaded file and its content type are kept for
 * Sounds that attach later. A null clock means that the clip has no parent, so nothing is played.
 */
#include "nodes/AudioClipNode.h"

#include "core/BuiltinNodeTypes.h"
#include "core/ErrorReporter.h"
#include "core/EventManager.h"
#include "core/MFString.h"
#include "core/MessageIds.h"
#include "core/SFBool.h"
#include "core/SFFloat.h"
#include "core/SFString.h"
#include "core/SFTime.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "nodes/MediaFileRequest.h"
#include "nodes/NodeFieldSupport.h"
#include "nodes/SoundNode.h"
#include "platform/sys/TemporaryFile.h"
#include "render/RenderErrors.h"
#include "runtime/LoadMessages.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace orbisk {

const NodeFieldBinding AudioClipNode::kFields[] = {
    BindField<&AudioClipNode::m_description>("description"),
    BindField<&AudioClipNode::m_loop>("loop"),
    BindField<&AudioClipNode::m_pitch>("pitch"),
    BindField<&AudioClipNode::m_startTime>("startTime"),
    BindField<&AudioClipNode::m_stopTime>("stopTime"),
    BindField<&AudioClipNode::m_url>("url"),
};
const NodeEventBinding AudioClipNode::kEvents[] = {
    BindEventIn<&AudioClipNode::SetDescription>("description"),
    BindEventIn<&AudioClipNode::SetLoop>("loop"),
    BindEventIn<&AudioClipNode::SetPitch>("pitch"),
    BindEventIn<&AudioClipNode::SetStartTime>("startTime"),
    BindEventIn<&AudioClipNode::SetStopTime>("stopTime"),
    BindEventIn<&AudioClipNode::SetUrl>("url"),
};
const NodeClassDescriptor AudioClipNode::kClass
    = { "AudioClip", &MakeNode<AudioClipNode>, kFields, kEvents };

AudioClipNode::~AudioClipNode()
{
    DeleteFieldValues(*this, kFields);
}

float AudioClipNode::Pitch() const
{
    return m_pitch ? m_pitch->GetValue() : 1.0f;
}

void AudioClipNode::DoAttach(Node* parent, bool hidden)
{
    // Added before the check, which is not given the parent, and removed again if the parent is no
    // Sound.
    AddParent(parent);
    if (!CheckParentKind(kKindSound, "AudioClip")) {
        RemoveParent(parent);
        return;
    }
    auto* sound = As<SoundNode>(parent);
    Node* placing = sound && sound->GetParent() ? sound->GetParent()->GetEnclosingGroup() : nullptr;
    m_users.Add(parent, sound, placing);
    // The first user only starts the load; it gets the file through the broadcast in OnUrlLoaded.
    if (GetParents().size() == 1) {
        RegisterTime();
        LoadNextUrl();
    } else if (sound && !m_loaded.path.empty() && m_clock) {
        // A Sound that comes after the file arrived (a second user, or one attached again)
        // plays it too.
        const double now = m_clock->GetNow();
        sound->AddFileSource(m_loaded, Loops(), Pitch(), placing, now, m_loadedContentType);
        // A late Sound is started with the time the clip became active, not with the present time,
        // so it gets the same start time as the Sounds already playing.
        if (m_active)
            sound->StartSources(m_activationTime);
    }
    SetModified(0);
}

void AudioClipNode::DetachFrom(Node* parent)
{
    const bool removed = parent && RemoveParent(parent);
    m_users.Remove(parent);
    if (removed && GetParents().empty()) {
        UnregisterTime();
        // Nothing could play what is on its way; attached again, the node asks anew.
        m_loadWant.LetGo();
    }
}

// Tries the entry at m_urlIndex. A failure comes back through OnUrlLoaded, which moves the index
// on and calls this again: with two entries that both fail, the third call finds index 2 >= 2 and
// reports the error, naming the first entry.
void AudioClipNode::LoadNextUrl()
{
    // Cleared before the early returns, so that an answer arriving after the list was emptied or
    // used up is ignored.
    m_loading = false;
    // Whatever was asked for before is wanted no more.
    m_loadWant.LetGo();
    const int32_t count = m_url ? m_url->GetCount() : 0;
    if (count == 0)
        return;
    if (m_urlIndex >= count) {
        const char* first = m_url->Get1Value(0);
        ReportNodeMessage(this, kSeverityError | kSeverityBringUp, kMsgCannotLoadAudioClip,
            { first ? first : "" });
        return;
    }
    // Must be set before the request: OnUrlLoaded drops answers nobody waits for, and the local
    // path below calls it directly.
    m_loading = true;
    ++m_loadNumber;
    const char* text = m_url->Get1Value(m_urlIndex);
    Url resolved(text ? text : "", GetSourceUrl());
    if (RequestFile(resolved))
        return;
    // Without the engine's loaders only local files load: other schemes fail like a missing file.
    const char* local = resolved.GetScheme() == UrlScheme::File ? resolved.GetLocalPath() : nullptr;
    if (!local || access(local, R_OK) != 0) {
        // An empty path is the sign of failure and leads on to the next entry.
        OnUrlLoaded("", 0);
        return;
    }
    OnUrlLoaded(local, static_cast<int32_t>(resolved.GetContentType()));
}

bool AudioClipNode::RequestFile(const Url& url)
{
    return RequestMediaFile(*this, DecodeUsage::Sound, url);
}

void AudioClipNode::OnFileReady(const FileResult& file)
{
    // The temporary string lasts until the call returns, which is enough because OnUrlLoaded
    // copies the path.
    OnUrlLoaded(
        std::string(file.GetFileName().View()).c_str(), file.GetContentType(), file.GetBytes());
}

// Takes the outcome of one load, from the loaders or from a local path. When bytes are given they
// are used instead of opening the file; gzip data is inflated to a temporary file before the
// Sounds get it.
void AudioClipNode::OnUrlLoaded(
    const char* path, int32_t contentType, std::shared_ptr<const std::vector<uint8_t>> bytes)
{
    if (!m_loading)
        return;
    if (!path || !*path) {
        ++m_urlIndex;
        LoadNextUrl();
        return;
    }
    m_loading = false;
    // Without a clock the node has no parent: nothing could play the file.
    if (!m_clock)
        return;
    SoundFile file { path, std::move(bytes) };
    // Starts as zeros, and a short read clears the first byte, so a file of fewer than two bytes
    // is never taken for gzip.
    uint8_t signature[2] = {};
    if (file.bytes) {
        std::copy_n(file.bytes->data(), std::min<size_t>(file.bytes->size(), 2), signature);
    } else if (FILE* input = std::fopen(path, "rb")) {
        if (std::fread(signature, 1, 2, input) != 2)
            signature[0] = 0;
        std::fclose(input);
    }
    // Held in m_inflated afterwards, since m_loaded only names the temporary file by its path and
    // does not keep it in being.
    std::shared_ptr<const TemporaryFile> inflated;
    if (signature[0] == 0x1F && signature[1] == 0x8B) {
        inflated = Inflate(file);
        if (!inflated) {
            // Waiting is switched on again because the nested call would otherwise return at once
            // and the next entry would never be tried.
            m_loading = true;
            OnUrlLoaded("", 0);
            return;
        }
        file = SoundFile { inflated->GetPath(), nullptr };
        // Inflated data is passed on as WAV, whatever type came with the compressed file.
        contentType = static_cast<int32_t>(ContentType::Wav);
    }
    m_loaded = std::move(file);
    m_inflated = std::move(inflated);
    m_loadedContentType = contentType;
    // The sources go out before the event, because the duration it carries is asked of the users.
    m_users.BroadcastFileSource(m_loaded, Loops(), Pitch(), m_clock->GetNow(), contentType);
    SetEventOut(BuiltinEventOutIndex(BuiltinType::AudioClip, "duration_changed"),
        SFTime(m_users.GetDuration()), EventCascade::New);
}

std::shared_ptr<const TemporaryFile> AudioClipNode::Inflate(const SoundFile& compressed)
{
    // Bytes in memory are read through a file of their own, which goes once they are inflated.
    std::shared_ptr<const TemporaryFile> bytes = compressed.bytes
        ? TemporaryFile::Write(compressed.bytes->data(), compressed.bytes->size())
        : nullptr;
    // Any failed step, be it writing the bytes, making the target or inflating into it, answers
    // null, which the caller treats as a failed load.
    if (compressed.bytes && !bytes)
        return nullptr;
    std::shared_ptr<TemporaryFile> file = TemporaryFile::Make();
    const std::string& path = bytes ? bytes->GetPath() : compressed.path;
    if (!file || !InflateFile(path.c_str(), file->GetDescriptor(), kMaxInflatedBytes))
        return nullptr;
    return file;
}

// Inflates in blocks of up to 8192 bytes and fails once the total passes maxBytes. The limit is
// tested before the write: with a limit of 10000 and full blocks, the first 8192 bytes are
// written, the second block brings the total to 16384 and is not written.
bool AudioClipNode::InflateFile(const char* path, int descriptor, uint64_t maxBytes)
{
    gzFile compressed = gzopen(path, "rb");
    bool written = compressed != nullptr;
    uint64_t total = 0;
    char buffer[8192];
    int got = 0;
    while (written && (got = gzread(compressed, buffer, sizeof buffer)) > 0) {
        total += static_cast<uint64_t>(got);
        written = total <= maxBytes && write(descriptor, buffer, static_cast<size_t>(got)) == got;
    }
    if (compressed)
        gzclose(compressed);
    return written;
}

bool AudioClipNode::IsStillPlaying()
{
    return m_users.CheckAllUsers();
}

void AudioClipNode::SetActive(bool active, double time)
{
    // Only a change goes further, so isActive is not sent twice with the same value and running
    // sources are not started again.
    if (active == m_active)
        return;
    m_active = active;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::AudioClip, "isActive"), SFBool(active),
        EventCascade::Current);
    if (active) {
        // Kept for Sounds that attach while the clip is already active.
        m_activationTime = time;
        m_users.BroadcastStart(time);
    } else {
        m_users.BroadcastStop();
    }
}

void AudioClipNode::Tick()
{
    if (!m_clock)
        return;
    // One clock reading serves both steps, so the activity check and the Sounds work with the same
    // time.
    const double now = m_clock->GetNow();
    CheckActivity(now);
    m_users.BroadcastTime(now);
}

void AudioClipNode::SetDescription(const SFString& value)
{
    if (!m_description)
        m_description = new SFString();
    m_description->Assign(value);
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::AudioClip, "description"), value, EventCascade::Current);
}

void AudioClipNode::SetLoop(const SFBool& value)
{
    StoreLoop(value);
    m_users.BroadcastLoop(value.GetValue());
}

void AudioClipNode::SetPitch(const SFFloat& value)
{
    // Pitch is fixed while the clip plays. The negated comparison also turns away NaN, which a
    // plain <= 0 test would let through.
    if (m_active || !(value.GetValue() > 0.0f))
        return;
    if (!m_pitch)
        m_pitch = new SFFloat();
    m_pitch->SetValue(value.GetValue());
    SetEventOut(
        BuiltinEventOutIndex(BuiltinType::AudioClip, "pitch"), value, EventCascade::Current);
    m_users.BroadcastPitch(value.GetValue());
}

void AudioClipNode::SetUrl(const MFString& value)
{
    if (!m_url)
        m_url = new MFString();
    m_url->Assign(value);
    // A new list starts from its first entry, wherever the old one had got to.
    m_urlIndex = 0;
    SetEventOut(BuiltinEventOutIndex(BuiltinType::AudioClip, "url"), value, EventCascade::Current);
    // The old file is forgotten before the new load begins, so a Sound that attaches meanwhile is
    // not given it.
    m_loaded = {};
    m_inflated.reset();
    m_users.BroadcastDropSources();
    LoadNextUrl();
}

} // namespace orbisk
