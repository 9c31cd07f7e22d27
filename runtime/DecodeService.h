#pragma once

#include "core/ErrorReporter.h"
#include "runtime/LoadMessages.h"
#include "runtime/MwCall.h"
#include "runtime/MwComponent.h"
#include "runtime/MwSystem.h"

#include <string_view>

namespace orbisk {

// The decoder (system slot 4) as the layers that post to it know it: the declared requests
// (DecodeRequests, below), handled by loading/DecodeComponent. Posting: any thread but the
// component's own; the handler runs on its thread.
class DecodeService : public MwComponent {
public:
    static constexpr MwSystem::Slot kSystemSlot = MwSystem::kDecodeSlot;

protected:
    friend struct DecodeRequests;

    // The results of the usage are answered to the request, each with the request as its cookie.
    virtual void OnDecode(
        MwRequestHandle request, BrowserKey browserKey, std::string_view url, DecodeUsage usage)
        = 0;
};

// What the decoder is asked: a resource to fetch and decode for a usage.
struct DecodeRequests {
    // Answered with the usage's answers (runtime/LoadMessages.h, runtime/DataChunk.h) posted to
    // the requester (PostOpForAnswers): images, partial ones first (DecodeResult), for Image; a
    // FileReady for Sound and Movie; DataChunks for Vrml; the whole resource as one RawDataResult
    // otherwise (script code, a mesh file).
    ORBISK_OP(DecodeService, Decode, MwPosted, OnDecode);
};

} // namespace orbisk
