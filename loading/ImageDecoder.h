#pragma once

#include "core/Url.h"
#include "loading/ImageRecord.h"

#include <memory>

namespace orbisk {

class ByteReader;

// Receives the pictures a decoder publishes while it works.
class ImageSink {
public:
    virtual ~ImageSink() = default;
    // A snapshot of the picture so far: the receiver's to keep, whatever the decoder does next.
    virtual void OnPartialImage(ImagePtr snapshot) = 0;
    // Asked at each point where the decoder could publish: a snapshot copies the whole picture,
    // so a sink takes one only where showing it is worth that.
    virtual bool WantsPartialImage() { return true; }

    // The decoder has finished the first rows of the record (frames stacked): publishes a
    // snapshot of them when the sink wants one now.
    void OfferRows(const ImageRecord& record, int64_t rows);
};

// Decodes one picture file into an image record. A decoder reads only what its input gives and
// checks every size it reads before using it: a broken or hostile file gives no record, never a
// crash. One thread.
class ImageDecoder {
public:
    virtual ~ImageDecoder() = default;

    // The whole picture, or null when it cannot be decoded. Snapshots go to partials when given.
    virtual ImagePtr Decode(ByteReader& input, ImageSink* partials) = 0;

    // The decoder for GIF, JPEG, PNG, BMP and PPM; null for any other code.
    static std::unique_ptr<ImageDecoder> Create(ContentType type);
};

} // namespace orbisk
