#pragma once

#include "core/NodeClass.h"
#include "nodes/MediaUserList.h"
#include "nodes/PlaybackNode.h"
#include "runtime/LoadMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

class FileResult;
class TemporaryFile;

class MFString;
class SFBool;
class SFFloat;
class SFString;
class Url;

// The AudioClip node: the sound file of the first URL that loads, played by the Sound nodes that
// have the clip as their source (its users), and the clip's timing: it becomes active at its
// start time (or at once when that lies before the previous tick, so the sound starts that far
// in) and inactive at its stop time or when its Sounds ran out. A URL that has no file (a data:
// URL) is played from its bytes in memory. A gzip-compressed sound is inflated into a temporary
// file, taken as WAV, held as long as the node plays it.
// Built on a compile job thread; used on the browser thread.
class AudioClipNode : public PlaybackNode {
    ORBISK_TYPE(AudioClipNode, PlaybackNode)
public:
    // A compressed sound larger than this once inflated is refused.
    static constexpr uint64_t kMaxInflatedBytes = 256ull << 20;

    // Inflates the gzip file at path into the open file descriptor; false when the file cannot
    // be read or inflates to more than maxBytes.
    static bool InflateFile(const char* path, int descriptor, uint64_t maxBytes);

    ~AudioClipNode() override;
    bool ChangesPicture() const override { return false; }

    int32_t GetKind() const override { return kKindAudioClip; }
    void DetachFrom(Node* parent) override;
    void Update() override { SetModified(0); }
    void Tick() override;

    void SetDescription(const SFString& value);
    void SetLoop(const SFBool& value);
    void SetPitch(const SFFloat& value);
    void SetUrl(const MFString& value);

    // The local file of the URL being loaded, or an empty path when it failed; a URL without a
    // file comes as its bytes, path naming it.
    void OnUrlLoaded(const char* path, int32_t contentType,
        std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr);
    // The answer to the request for a URL's local file.
    void OnFileReady(const FileResult& file);
    // Counts the URLs asked for: an answer for an earlier one is stale.
    int32_t GetLoadNumber() const { return m_loadNumber; }
    LoadWantHolder& GetLoadWant() { return m_loadWant; }

    const MediaUserList& GetUsers() const { return m_users; }

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    void LoadNextUrl();
    // In a browser of the engine, asks its loaders for the URL as a local file (remote ones
    // downloaded); false where there are none.
    bool RequestFile(const Url& url);
    // The gzip file inflated into a temporary file; null when it cannot be.
    static std::shared_ptr<const TemporaryFile> Inflate(const SoundFile& compressed);
    bool IsStillPlaying() override;
    void SetActive(bool active, double time) override;
    float Pitch() const;

    SFString* m_description = nullptr;
    SFFloat* m_pitch = nullptr;
    MFString* m_url = nullptr;

    int32_t m_urlIndex = 0;
    int32_t m_loadNumber = 0;
    LoadWantHolder m_loadWant;
    bool m_loading = false;
    double m_activationTime = 0.0;
    // The file the Sounds play, kept for Sounds that attach later, and the temporary file behind
    // its path when there is one.
    SoundFile m_loaded;
    std::shared_ptr<const TemporaryFile> m_inflated;
    int32_t m_loadedContentType = 0;
    MediaUserList m_users;
};

} // namespace orbisk
