#include "render/RenderErrors.h"

#include <gtest/gtest.h>

namespace orbisk {

TEST(RenderErrorsTest, MapsResultCodesToMessageIds)
{
    struct Case {
        uint32_t result;
        int32_t id;
    };
    const Case cases[] = {
        { 0x00000000u, 22300 },
        { 0x8007000Eu, 22367 }, // out of memory
        { 0x80070057u, 22324 }, // invalid parameters
        { 0x8876000Au, 22303 }, // cannot attach surface: an id without a text
        { 0x88760311u, 22421 }, // not found
        { 0x88760319u, 22429 }, // unable to execute
        { 0x88760230u, 22390 }, // horizontal alignment
        { 0x8876024Du, 22362 }, // the last of the surface codes
        { 0x00000001u, 22430 }, // success, but not 0
        { 0x80004002u, 22430 }, // no such interface: not in the table
        { 0x88760312u + 100, 22430 },
        { 0xFFFFFFFFu, 22430 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(DirectXErrorMessageId(RmCode(c.result)), c.id);
        EXPECT_EQ(HresultMessageId(RmCode(c.result)), c.id);
    }
}

TEST(RenderErrorsTest, ReportsOnlyWhenEveryTextExists)
{
    // Without a running engine the console lines go to the error stream.
    ::testing::internal::CaptureStderr();
    ReportRenderError(22265, DirectXErrorMessageId(RmCode(0x8007000Eu)));
    ReportRenderError(22265, DirectXErrorMessageId(RmCode(0x8876000Au)));
    ReportRenderError(22261, 22300);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed,
        "[Error] RL Compatibility: Can't create viewport: DirectDraw does not have enough memory "
        "to perform the operation.\n");
}

} // namespace orbisk
