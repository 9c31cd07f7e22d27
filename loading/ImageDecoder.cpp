/*
 * Chooses the decoder for a content type and passes finished rows on to a sink as independent
 * snapshots.
 */
#include "loading/ImageDecoder.h"

#include "loading/BmpDecoder.h"
#include "loading/GifDecoder.h"
#include "loading/JpegDecoder.h"
#include "loading/PngDecoder.h"
#include "loading/PpmDecoder.h"

namespace orbisk {

void ImageSink::OfferRows(const ImageRecord& record, int64_t rows)
{
    if (!WantsPartialImage())
        return;
    // The sink is asked first because the copy is costly. CopyRows gives null when memory runs
    // out; that snapshot is then skipped and decoding goes on.
    if (ImagePtr snapshot = record.CopyRows(rows))
        OnPartialImage(std::move(snapshot));
}

std::unique_ptr<ImageDecoder> ImageDecoder::Create(ContentType type)
{
    switch (type) {
    case ContentType::Gif:
        return std::make_unique<GifDecoder>();
    case ContentType::Jpeg:
        return std::make_unique<JpegDecoder>();
    case ContentType::Ppm:
        return std::make_unique<PpmDecoder>();
    case ContentType::Bmp:
        return std::make_unique<BmpDecoder>();
    case ContentType::Png:
        return std::make_unique<PngDecoder>();
    default:
        return nullptr;
    }
}

} // namespace orbisk
