#pragma once

#include "core/Node.h"
#include "core/NodeClass.h"
#include "core/Vec3f.h"
#include "nodes/MediaUserList.h"

#include <memory>
#include <vector>

namespace orbisk {

class SFBool;
class SFFloat;
class SFNode;
class SFVec3f;
class SoundSource;

// The Sound node: places the audio of its source node (an AudioClip) in the world. The media node
// owns the media and its timing and tells the Sound through its user list when to make, start,
// stop and update sources; the Sound owns the sources and sends each one only the placement
// values that changed since the last update, in the renderer's world coordinates. While a Switch
// hides the group that places a source, the source is silent. Built on a compile job thread;
// used on the browser thread.
class SoundNode : public Node, public MediaSound {
    ORBISK_TYPE(SoundNode, Node)
public:
    ~SoundNode() override;
    bool ChangesPicture() const override { return false; }

    int32_t GetKind() const override { return kKindSound; }
    void DetachFrom(Node* parent) override;
    void Update() override { SetModified(0); }
    void ShowFrom(Node* group) override;
    void HideFrom(Node* group) override;

    void SetDirection(const SFVec3f& value);
    void SetIntensity(const SFFloat& value);
    void SetLocation(const SFVec3f& value);
    void SetMaxBack(const SFFloat& value);
    void SetMaxFront(const SFFloat& value);
    void SetMinBack(const SFFloat& value);
    void SetMinFront(const SFFloat& value);
    void SetPriority(const SFFloat& value);
    void SetSource(const SFNode& value);

    void AddFileSource(const SoundFile& file, bool loop, float pitch, Node* group, double now,
        int32_t contentType) override;
    void AddPcmSource(double duration, bool loop, float pitch, Node* group, double now) override;
    void DropSources() override;
    void StartSources(double time) override;
    void StopSources() override;
    void SetSourcesLoop(bool loop) override;
    void SetSourcesPitch(float pitch) override;
    void UpdateSources(double now) override;
    void AddAudioData(const WaveFormat* format, const void* data, uint32_t length) override;
    bool IsStillPlaying() override;
    bool AllSourcesAcceptData() override;
    double GetDuration() override;

    bool IsActive() const { return m_active; }
    int32_t GetSourceCount() const { return static_cast<int32_t>(m_records.size()); }
    // Newest first.
    SoundSource* GetSource(int32_t index) const;

    static const NodeClassDescriptor kClass;

protected:
    void DoAttach(Node* parent, bool hidden) override;

private:
    static const NodeFieldBinding kFields[];
    static const NodeEventBinding kEvents[];

    enum SourceKind : uint8_t { kFileSource = 0, kPcmSource = 1 };

    struct Record {
        std::unique_ptr<SoundSource> source;
        SourceKind kind;
        Node* group;
        // What was last sent; the largest float until the first update sends it.
        Vec3f direction;
        Vec3f location;
        float ranges[5];
        bool spatialize = true;
        bool loop;
        float pitch;
        bool updated = false;
    };

    void AddSource(std::unique_ptr<SoundSource> source, SourceKind kind, bool loop, float pitch,
        Node* group, double now);
    void UpdateSource(Record& record, double now);
    bool IsHiddenUnder(const Node* group) const;
    void ChangeFloat(SFFloat*& stored, const SFFloat& value, int32_t eventOut);
    void ChangeVec3f(SFVec3f*& stored, const SFVec3f& value, int32_t eventOut);
    void DetachSource();

    SFVec3f* m_direction = nullptr;
    SFFloat* m_intensity = nullptr;
    SFVec3f* m_location = nullptr;
    SFFloat* m_maxBack = nullptr;
    SFFloat* m_maxFront = nullptr;
    SFFloat* m_minBack = nullptr;
    SFFloat* m_minFront = nullptr;
    SFFloat* m_priority = nullptr;
    SFNode* m_source = nullptr;
    SFBool* m_spatialize = nullptr;

    // Newest first.
    std::vector<std::unique_ptr<Record>> m_records;
    bool m_active = false;
    double m_startTime = 0.0;
    // The groups a Switch hides this Sound under, each once.
    std::vector<const Node*> m_hiddenUnder;
};

} // namespace orbisk
