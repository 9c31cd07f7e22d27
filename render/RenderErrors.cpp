/*
 * Translates renderer result codes into message ids and passes messages on to the console
 * reporting functions. The translation is a binary search in a constant table, with one fallback
 * id for codes not listed. Reports about a node are reduced to reports about the file it came
 * from, and those gain the key of the current scene's browser before being posted. Nothing is
 * stored between calls.
 */
#include "render/RenderErrors.h"

#include "core/Node.h"
#include "core/SceneContext.h"
#include "core/Url.h"
#include "runtime/ConsoleReports.h"

#include <algorithm>
#include <iterator>

namespace orbisk {

namespace {

// One row of the table below. The code is unsigned so that failure codes, which have the top bit
// set, sort after 0. New rows go in by code, not by id: the ids are out of order, as where
// 0x88760190 carries 22308 between 22372 and 22375. A row out of place can make the search miss it
// or its neighbours, which then get the fallback id.
struct ResultMessage {
    uint32_t result;
    int32_t messageId;
};

// Result codes (sorted) and the string-table ids of their texts: the general failures, then
// the surface, device and retained-mode codes at 0x88760000 and above.
constexpr ResultMessage kResultMessages[] = {
    { 0x00000000u, 22300 },
    { 0x80004001u, 22384 },
    { 0x80004005u, 22313 },
    { 0x8007000Eu, 22367 },
    { 0x80070057u, 22324 },
    { 0x88760005u, 22301 },
    { 0x8876000Au, 22303 },
    { 0x88760014u, 22304 },
    { 0x88760028u, 22309 },
    { 0x88760037u, 22311 },
    { 0x8876005Au, 22314 },
    { 0x8876005Fu, 22318 },
    { 0x88760064u, 22319 },
    { 0x8876006Eu, 22320 },
    { 0x88760078u, 22322 },
    { 0x88760082u, 22323 },
    { 0x88760091u, 22325 },
    { 0x88760096u, 22327 },
    { 0x887600A0u, 22328 },
    { 0x887600AAu, 22329 },
    { 0x887600B4u, 22330 },
    { 0x887600CDu, 22332 },
    { 0x887600D2u, 22334 },
    { 0x887600D4u, 22337 },
    { 0x887600D7u, 22335 },
    { 0x887600DCu, 22336 },
    { 0x887600E1u, 22342 },
    { 0x887600E6u, 22343 },
    { 0x887600F0u, 22344 },
    { 0x887600FAu, 22346 },
    { 0x887600FFu, 22360 },
    { 0x88760104u, 22348 },
    { 0x88760118u, 22351 },
    { 0x88760122u, 22352 },
    { 0x88760136u, 22353 },
    { 0x8876013Cu, 22354 },
    { 0x8876013Du, 22355 },
    { 0x88760140u, 22356 },
    { 0x8876014Au, 22358 },
    { 0x8876014Fu, 22363 },
    { 0x88760154u, 22364 },
    { 0x8876015Eu, 22365 },
    { 0x88760168u, 22366 },
    { 0x8876017Cu, 22368 },
    { 0x8876017Eu, 22369 },
    { 0x88760180u, 22370 },
    { 0x88760183u, 22372 },
    { 0x88760190u, 22308 },
    { 0x8876019Au, 22375 },
    { 0x887601A4u, 22376 },
    { 0x887601AEu, 22377 },
    { 0x887601B8u, 22378 },
    { 0x887601C2u, 22379 },
    { 0x887601CCu, 22380 },
    { 0x887601D6u, 22381 },
    { 0x887601E0u, 22382 },
    { 0x887601EAu, 22383 },
    { 0x887601FEu, 22385 },
    { 0x88760208u, 22386 },
    { 0x88760219u, 22387 },
    { 0x8876021Cu, 22388 },
    { 0x88760230u, 22390 },
    { 0x88760231u, 22321 },
    { 0x88760232u, 22310 },
    { 0x88760233u, 22340 },
    { 0x88760234u, 22373 },
    { 0x88760235u, 22341 },
    { 0x88760236u, 22374 },
    { 0x88760237u, 22307 },
    { 0x88760238u, 22333 },
    { 0x88760239u, 22345 },
    { 0x8876023Au, 22316 },
    { 0x8876023Bu, 22315 },
    { 0x8876023Cu, 22349 },
    { 0x8876023Du, 22350 },
    { 0x8876023Eu, 22302 },
    { 0x8876023Fu, 22331 },
    { 0x88760240u, 22339 },
    { 0x88760241u, 22371 },
    { 0x88760242u, 22347 },
    { 0x88760243u, 22326 },
    { 0x88760244u, 22357 },
    { 0x88760245u, 22312 },
    { 0x88760246u, 22359 },
    { 0x88760247u, 22306 },
    { 0x88760248u, 22361 },
    { 0x88760249u, 22305 },
    { 0x8876024Au, 22338 },
    { 0x8876024Bu, 22389 },
    { 0x8876024Cu, 22317 },
    { 0x8876024Du, 22362 },
    { 0x887602BCu, 22391 },
    { 0x887602BDu, 22392 },
    { 0x887602C6u, 22395 },
    { 0x887602C7u, 22396 },
    { 0x887602C8u, 22397 },
    { 0x887602C9u, 22398 },
    { 0x887602CAu, 22393 },
    { 0x887602CBu, 22394 },
    { 0x887602CCu, 22399 },
    { 0x887602CDu, 22400 },
    { 0x887602D0u, 22401 },
    { 0x887602D1u, 22404 },
    { 0x887602D2u, 22405 },
    { 0x887602D3u, 22406 },
    { 0x887602D4u, 22407 },
    { 0x887602D5u, 22408 },
    { 0x887602D7u, 22403 },
    { 0x887602D8u, 22402 },
    { 0x887602DAu, 22409 },
    { 0x887602DBu, 22410 },
    { 0x887602DCu, 22411 },
    { 0x887602DEu, 22412 },
    { 0x887602E4u, 22413 },
    { 0x887602E5u, 22414 },
    { 0x887602E6u, 22415 },
    { 0x887602EEu, 22416 },
    { 0x8876030Du, 22417 },
    { 0x8876030Eu, 22418 },
    { 0x8876030Fu, 22419 },
    { 0x88760310u, 22420 },
    { 0x88760311u, 22421 },
    { 0x88760312u, 22422 },
    { 0x88760313u, 22423 },
    { 0x88760314u, 22424 },
    { 0x88760315u, 22425 },
    { 0x88760316u, 22426 },
    { 0x88760317u, 22427 },
    { 0x88760318u, 22428 },
    { 0x88760319u, 22429 },
};

// No row of the table uses this id, so it can be told apart from the listed results.
constexpr int32_t kUnrecognisedResult = 22430;

} // namespace

int32_t DirectXErrorMessageId(RmResult result)
{
    // The search has to compare in the order the table is sorted. Taken as a signed number,
    // 0x80004005 would be negative and come before 0.
    auto code = static_cast<uint32_t>(result);
    auto found = std::lower_bound(std::begin(kResultMessages), std::end(kResultMessages), code,
        [](const ResultMessage& entry, uint32_t value) { return entry.result < value; });
    // The search stops at the first code not below the one sought, which may be a different one: 1
    // stops at 0x80004001 and gets the fallback, while 0x80070057 matches and gives 22324. A code
    // above 0x88760319 reaches the end, which must be tested first because there is no row to read
    // there.
    if (found == std::end(kResultMessages) || found->result != code)
        return kUnrecognisedResult;
    return found->messageId;
}

// Shares the table and the fallback with DirectXErrorMessageId, so both names give the same id for
// a code.
int32_t HresultMessageId(RmResult result)
{
    return DirectXErrorMessageId(result);
}

// Both arguments are message ids. A result code has to go through one of the two functions above
// before it is passed as the second.
void ReportRenderError(int32_t whatMessageId, int32_t resultMessageId)
{
    ReportRlCompatibility(whatMessageId, resultMessageId);
}

void ReportNodeMessage(Node* node, int32_t severityWord, int32_t messageId,
    std::initializer_list<std::string_view> arguments)
{
    // Each step may be missing: no node, no source URL or no file name. The message is then still
    // sent, with an empty name. The null check on fileName is required, since a string_view must
    // not be built from a null pointer.
    Url* url = node ? node->GetSourceUrl() : nullptr;
    const char* fileName = url ? url->GetFileName() : nullptr;
    ReportUrlMessage(fileName ? fileName : "", severityWord, messageId, arguments);
}

// The URL and the arguments are views of text owned by the caller, which has to stay alive until
// the call returns.
void ReportUrlMessage(std::string_view url, int32_t severityWord, int32_t messageId,
    std::initializer_list<std::string_view> arguments)
{
    SceneContext* context = SceneContext::Current();
    // Without a current scene the message is still posted, with a null browser key.
    PostErrorMessage(
        context ? context->GetBrowserKey() : nullptr, url, severityWord, messageId, arguments);
}

} // namespace orbisk
