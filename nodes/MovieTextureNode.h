#pragma once

#include "core/NodeClass.h"
#include "loading/ImageRecord.h"
#include "nodes/MediaUserList.h"
#include "nodes/PlaybackNode.h"
#include "platform/sys/RefPtr.h"
#include "runtime/LoadMessages.h"
#include "runtime/WorldState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orbisk {

class MFString;
class MoviePlayer;
class MovieTextureNode;
class MovieTextureResource;
class SFBool;
class SFFloat;
class Url;

// The cookie of every picture and sound block a movie player posts. It names its node without
// holding it (the node owns the player, whose thread holds the tag); the node forgets the tag as
// its player goes, and the browser component then drops what that player had posted.
// Browser thread, except its reference count.
class MovieOwnerTag final : public MwLoadTag {
    ORBISK_TYPE(MovieOwnerTag, MwLoadTag)
public:
    MovieOwnerTag(BrowserKey browserKey, int32_t serial, MovieTextureNode* node)
        : MwLoadTag(browserKey, serial)
        , m_node(node)
    {
    }
    void Forget() { m_node = nullptr; }

    bool IsCurrent() const override { return m_node != nullptr; }
    void OnDecodeResult(ImageResult& result) override;
    void OnSoundData(PcmSamples& data) override;

private:
    MovieTextureNode* m_node;
};

// The MovieTexture node: the movie of the first URL that loads, played by a MoviePlayer on the
// world's clock. Its pictures become the frames of the node's texture resource, which the
// Appearance parents show; its sound goes to PCM stream sources of the Sound nodes that have the
// node as their source. It becomes active at its start time and inactive at its stop time, or
// when a movie that does not loop ends. Built on a compile job thread; used on the browser thread.
class MovieTextureNode : public PlaybackNode, public WorldMedia {
    ORBISK_TYPE(MovieTextureNode, PlaybackNode)
public:
    // How far the player's clock runs on by itself after the world's latest tick: pictures come
    // on time between ticks, and a clock that stands still stops the movie soon after.
    static constexpr double kMaxClockRunOn = 0.25;

    MovieTextureNode();
    ~MovieTextureNode() override;

    int32_t GetKind() const override { return kKindMovieTexture; }
    void DetachFrom(Node* parent) override;
    // The texture's users are told of a new picture size: the Appearance parents take it anew.
    void Update() override;
    void Tick() override;

    // The texture of the URL being played; null before a URL was tried.
    MovieTextureResource* GetTextureResource() const { return m_texture.get(); }

    void SetLoop(const SFBool& value);
    void SetSpeed(const SFFloat& value);
    void SetUrl(const MFString& value);

    // The local file of the URL being loaded, or an empty path when it failed; a URL without a
    // file comes as its bytes, path naming it.
    void OnUrlLoaded(const char* path, std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr);
    // The answer to the request for a URL's local file.
    void OnFileReady(const FileResult& file);
    // A picture and a block of sound of the current player.
    void OnPicture(ImagePtr record);
    void OnAudioData(const PcmBlockFormat& format, const void* data, uint32_t length);

    bool WaitUntilPosted(double seconds) override;

    // Counts the URLs asked for: an answer for an earlier one is stale.
    int32_t GetLoadNumber() const { return m_loadNumber; }
    LoadWantHolder& GetLoadWant() { return m_loadWant; }
    MoviePlayer* GetPlayer() const { return m_player.get(); }
    const MediaUserList& GetUsers() const { return m_users; }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    class ClockFeed;

    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void LoadNextUrl();
    // In a browser of the engine, asks its loaders for the URL as a local file (remote ones
    // downloaded); false where there are none.
    bool RequestFile(const Url& url);
    void ReplaceTexture(const char* url);
    void DropPlayer();
    // A looping movie plays on until its stop time.
    bool IsStillPlaying() override;
    void SetActive(bool active, double time) override;
    void UpdatePlayback(double now);
    // After the player was sought or changed its rate: when its current loop began.
    void NoteLoopStart();
    // Whether a looping movie has reached the end of its current loop.
    bool LoopEnded(double now) const;
    // Where the movie stands at that time of the world since it was asked to play.
    double PositionAt(double now) const;
    void SendDuration(double duration, EventCascade cascade);
    float Speed() const;

    SFFloat* m_speed = nullptr;
    MFString* m_url = nullptr;
    // Stored only: nothing reads them.
    SFBool* m_repeatS = nullptr;
    SFBool* m_repeatT = nullptr;

    int32_t m_urlIndex = 0;
    int32_t m_loadNumber = 0;
    LoadWantHolder m_loadWant;
    bool m_loading = false;
    bool m_playbackRequested = false;
    // The first playback update after a load has run.
    bool m_started = false;
    double m_startReference = 0.0;
    // The time of the world at which the player stood at the start of the movie this loop.
    double m_loopStart = 0.0;
    std::unique_ptr<MovieTextureResource> m_texture;
    std::shared_ptr<ClockFeed> m_clockFeed;
    RefPtr<MovieOwnerTag> m_ownerTag;
    std::unique_ptr<MoviePlayer> m_player;
    MediaUserList m_users;
    // The shown world waits for the first picture of the movie being loaded.
    PendingLoad m_firstPicture;
    WorldMediaEntry m_mediaEntry;
};

} // namespace orbisk
