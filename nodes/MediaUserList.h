#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orbisk {

class Node;
struct WaveFormat;

// A sound's file as its sources read it: a local file by its path, or the bytes of a resource
// that has no file (a data: URL's) in memory, with its URL as the path that messages name.
struct SoundFile {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// What a media node asks of a Sound node that plays it. The Sound node implements it; the media
// node reaches it through its user list. Browser thread.
class MediaSound {
public:
    // contentType picks WAV or MIDI; other types make nothing.
    virtual void AddFileSource(
        const SoundFile& file, bool loop, float pitch, Node* group, double now, int32_t contentType)
        = 0;
    virtual void AddPcmSource(double duration, bool loop, float pitch, Node* group, double now) = 0;
    virtual void DropSources() = 0;
    virtual void StartSources(double time) = 0;
    virtual void StopSources() = 0;
    virtual void SetSourcesLoop(bool loop) = 0;
    virtual void SetSourcesPitch(float pitch) = 0;
    virtual void UpdateSources(double now) = 0;
    virtual void AddAudioData(const WaveFormat* format, const void* data, uint32_t length) = 0;
    virtual bool IsStillPlaying() = 0;
    virtual bool AllSourcesAcceptData() = 0;
    // Seconds of the newest source; -1 when unknown.
    virtual double GetDuration() = 0;

protected:
    ~MediaSound() = default;
};

// The Sound nodes that play one media node (an AudioClip, a MovieTexture, a streaming clip), in
// the order they attached it: per user the node it was attached to, the Sound that plays it and
// the grouping node that places that Sound. Destroying the list frees its cells only: the Sounds
// keep their sources until they drop them. Browser thread.
class MediaUserList {
public:
    MediaUserList() = default;
    ~MediaUserList();
    MediaUserList(const MediaUserList&) = delete;
    MediaUserList& operator=(const MediaUserList&) = delete;

    void Add(Node* user, MediaSound* sound, Node* group);
    // Adds, then has the Sound make a streamed source with no duration, no loop and start time 0.
    void AddPcmUser(Node* user, MediaSound* sound, Node* group, float pitch);
    // The first cell of that user: its Sound drops its sources and the cell goes. Users not in
    // the list are ignored.
    void Remove(Node* user);

    void BroadcastFileSource(
        const SoundFile& file, bool loop, float pitch, double time, int32_t contentType);
    void BroadcastPcmSource(double duration, bool loop, float pitch, double time);
    void BroadcastDropSources();
    void BroadcastStart(double time);
    void BroadcastStop();
    void BroadcastLoop(bool loop);
    void BroadcastPitch(float pitch);
    void BroadcastTime(double now);
    void BroadcastAudioData(const WaveFormat* format, const void* data, uint32_t length);

    // True when every Sound still plays (and for no users).
    bool CheckAllUsers() const;
    // True when every source of every Sound takes more data (and for no users).
    bool AllReady() const;
    // The first user's duration; -1 without users.
    double GetDuration() const;

    int32_t GetCount() const { return m_count; }
    bool Contains(const Node* user) const;

private:
    struct Cell {
        Node* user;
        MediaSound* sound;
        Node* group;
        Cell* previous;
        Cell* next;
    };

    template <typename Action> void ForEach(Action action) const;

    Cell* m_head = nullptr;
    Cell* m_tail = nullptr;
    int32_t m_count = 0;
};

} // namespace orbisk
