#pragma once

#include "core/ErrorReporter.h"
#include "core/Node.h"
#include "core/SceneContext.h"
#include "core/String.h"
#include "platform/sys/RefPtr.h"
#include "runtime/MwCall.h"
#include "runtime/MwMessage.h"
#include "runtime/MwSyncRequest.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orbisk {

struct ImageRecord;
class ImageResult;
class FileResult;
class PcmSamples;
class RawBytes;

// The vocabulary of media loads between the browser component and the loading components, whose
// requests are declared in runtime/CompileService.h, runtime/LoaderService.h and
// runtime/DecodeService.h: what a requester will do with a resource, the tag it asks with, and the
// answers (declared below) that it matches in its handler table. Every answer carries the request
// that caused it as its cookie.

// What a requester will do with a resource: it decides the content types accepted and the answer.
enum class DecodeUsage : int32_t {
    Sound = 0,
    Image = 1,
    Movie = 2,
    // Data chunks (gzip inflated), ending with status -1 or -2.
    Vrml = 3,
    Script = 4,
    Java = 5,
    JavaScript = 6,
    DirectX = 7,
};

// Whether anyone still wants a load: its requester lets go when it asks for something else or
// goes, a world when it is replaced, and the loaders drop what nobody wants, waiting or under way.
// Any thread.
class LoadWant final : public MwObject {
    ORBISK_TYPE(LoadWant, MwObject)

    void LetGo() { m_wanted.store(false, std::memory_order_release); }
    bool IsWanted() const { return m_wanted.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_wanted { true };
};

// A requester's hold on its newest load: asking again, or the holder going, lets go of the one
// before. The requester's thread.
class LoadWantHolder {
public:
    LoadWantHolder() = default;
    ~LoadWantHolder() { LetGo(); }
    LoadWantHolder(const LoadWantHolder&) = delete;
    LoadWantHolder& operator=(const LoadWantHolder&) = delete;

    RefPtr<LoadWant> Renew()
    {
        LetGo();
        m_want = RefPtr<LoadWant>(new LoadWant);
        return m_want;
    }
    const RefPtr<LoadWant>& Get() const { return m_want; }
    void LetGo()
    {
        if (m_want)
            std::exchange(m_want, nullptr)->LetGo();
    }

private:
    RefPtr<LoadWant> m_want;
};

// The cookie a node or texture resource gives its media requests: the browser and its serial when
// asked, and what to do with the answers. The browser component drops an answer whose browser is
// gone or whose world was replaced, and otherwise calls the tag with the browser selected.
class MwLoadTag : public MwObject {
    ORBISK_TYPE(MwLoadTag, MwObject)

    MwLoadTag(BrowserKey browserKey, int32_t serial)
        : m_browserKey(browserKey)
        , m_serial(serial)
    {
    }
    BrowserKey GetBrowserKey() const { return m_browserKey; }
    int32_t GetSerial() const { return m_serial; }

    // What keeps the load wanted: the requester's own hold and its world's (either may be null).
    // Set before the request is posted.
    void SetWants(RefPtr<LoadWant> own, RefPtr<LoadWant> world)
    {
        m_ownWant = std::move(own);
        m_worldWant = std::move(world);
    }
    const RefPtr<LoadWant>& GetOwnWant() const { return m_ownWant; }
    // Any thread.
    bool IsWanted() const
    {
        return (!m_ownWant || m_ownWant->IsWanted()) && (!m_worldWant || m_worldWant->IsWanted());
    }

    // False when the answer is for something the requester has let go (a replaced movie).
    virtual bool IsCurrent() const { return true; }
    // A decoded image or movie frame: the tag takes the image if it keeps it.
    virtual void OnDecodeResult(ImageResult& result) { }
    // A local file (an empty name is a failure).
    virtual void OnFileReady(const FileResult& file) { }
    // A movie's sound: the tag takes the samples if it keeps them.
    virtual void OnSoundData(PcmSamples& data) { }
    // A whole resource (a Script's code); no bytes when it could not be had.
    virtual void OnRawData(RawBytes& data) { }

private:
    BrowserKey m_browserKey;
    int32_t m_serial;
    RefPtr<LoadWant> m_ownWant;
    RefPtr<LoadWant> m_worldWant;
};

// Frees an image record the way its producer allocated it.
using ImageFree = void (*)(ImageRecord* record);

// A decoded image, partial or final; null when decoding failed. The record belongs to the answer
// until someone takes it, and goes with the answer otherwise.
class ImageResult {
public:
    ImageResult(ImageRecord* image, ImageFree free, bool partial)
        : m_image(image)
        , m_free(free)
        , m_partial(partial)
    {
    }
    ImageResult(const ImageResult&) = delete;
    ImageResult& operator=(const ImageResult&) = delete;
    ~ImageResult()
    {
        if (m_image && m_free)
            m_free(m_image);
    }
    ImageRecord* GetImage() const { return m_image; }
    ImageRecord* TakeImage() { return std::exchange(m_image, nullptr); }
    ImageFree GetFree() const { return m_free; }
    bool IsPartial() const { return m_partial; }

private:
    ImageRecord* m_image;
    ImageFree m_free;
    bool m_partial;
};

// A resource as a local file; an empty name means it could not be had. A resource that has no
// file (a data: URL's) comes as its bytes in memory instead, named by its URL; they are never
// changed, and whoever plays them holds them.
class FileResult {
public:
    FileResult(std::string_view fileName, int32_t contentType,
        std::shared_ptr<const std::vector<uint8_t>> bytes = nullptr)
        : m_fileName(fileName)
        , m_contentType(contentType)
        , m_bytes(std::move(bytes))
    {
    }
    const String& GetFileName() const { return m_fileName; }
    int32_t GetContentType() const { return m_contentType; }
    const std::shared_ptr<const std::vector<uint8_t>>& GetBytes() const { return m_bytes; }

private:
    String m_fileName;
    int32_t m_contentType;
    std::shared_ptr<const std::vector<uint8_t>> m_bytes;
};

// A whole resource's bytes (script code, a mesh file), with its content-type code; no bytes when
// it could not be had. The block goes with the answer unless someone takes it.
class RawBytes {
public:
    RawBytes(std::unique_ptr<uint8_t[]> data, int32_t length, int32_t contentType)
        : m_data(std::move(data))
        , m_length(m_data ? length : 0)
        , m_contentType(contentType)
    {
    }
    const uint8_t* GetData() const { return m_data.get(); }
    std::unique_ptr<uint8_t[]> TakeData() { return std::move(m_data); }
    int32_t GetLength() const { return m_length; }
    int32_t GetContentType() const { return m_contentType; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int32_t m_length;
    int32_t m_contentType;
};

// The format of a block of movie sound: interleaved signed PCM. (The sound layer's WaveFormat is
// the full format record its sources take.)
struct PcmBlockFormat {
    int32_t channels = 0;
    int32_t samplesPerSecond = 0;
    int32_t bitsPerSample = 0;
};

// A block of a movie's decoded sound; the samples go with the answer unless someone takes them.
class PcmSamples {
public:
    PcmSamples(const PcmBlockFormat& format, std::unique_ptr<uint8_t[]> samples, int32_t length)
        : m_format(format)
        , m_samples(std::move(samples))
        , m_length(length)
    {
    }
    const PcmBlockFormat& GetFormat() const { return m_format; }
    std::unique_ptr<uint8_t[]> TakeSamples() { return std::move(m_samples); }
    int32_t GetLength() const { return m_length; }

private:
    PcmBlockFormat m_format;
    std::unique_ptr<uint8_t[]> m_samples;
    int32_t m_length;
};

// What a media request is answered with, each with its request as the cookie: the decoder's
// images (partial ones, then the final one), files and whole resources, and a playing movie's
// frames and sound (data chunks: runtime/DataChunk.h).
ORBISK_ANSWER(DecodeResult, ImageResult);
ORBISK_ANSWER(FileReady, FileResult);
ORBISK_ANSWER(RawDataResult, RawBytes);
ORBISK_ANSWER(SoundData, PcmSamples);

// The load tag in a chain of cookies (a result's request, that request's cookie, ...); null when
// there is none.
MwLoadTag* FindLoadTag(MwObject* cookie);

} // namespace orbisk
