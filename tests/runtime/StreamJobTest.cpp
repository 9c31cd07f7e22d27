/*
 * Checks how a stream job turns queued data chunks into characters, lines, strings and blocks, and
 * what becomes of chunks and requests that nobody reads. Most tests queue a whole stream and then
 * read it on the same thread, so a stream has to finish with an end or failure chunk: nobody could
 * post more while a reader waits. The last two tests start a real job thread and use an event to
 * know when it has stopped reading.
 */
#include "runtime/StreamJob.h"

#include "runtime/DataChunk.h"
#include "runtime/MwSyncRequest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace orbisk {
namespace {

constexpr int32_t kVrml = 4;

// Copies the bytes into a buffer that the new chunk owns. The spare byte gives an empty chunk real
// storage too, while the length passed on stays the true one.
DataChunk* Chunk(std::string_view bytes, int32_t status = 0, int32_t contentType = kVrml)
{
    auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return new DataChunk(std::move(data), static_cast<int32_t>(bytes.size()), status, contentType);
}

DataChunk* End(int32_t contentType = kVrml)
{
    return new DataChunk(nullptr, 0, ChunkBytes::kEndOfData, contentType);
}

// The readers run on the test's thread: every chunk is queued before reading starts.
class StreamJobTest : public ::testing::Test {
protected:
    void Feed(std::initializer_list<DataChunk*> chunks)
    {
        for (DataChunk* chunk : chunks)
            job.Post(chunk);
    }
    StreamJob job;
};

TEST_F(StreamJobTest, GetCharCrossesChunksAndStaysAtTheEnd)
{
    // The empty chunk in the middle must be skipped, not taken for the end.
    Feed({ Chunk("ab"), Chunk(""), Chunk("c"), End() });
    std::string text;
    for (int c = job.GetChar(); c >= 0; c = job.GetChar())
        text += static_cast<char>(c);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(job.GetChar(), -1);
    EXPECT_TRUE(job.IsAtEnd());
    EXPECT_FALSE(job.HasFailed());
}

TEST_F(StreamJobTest, UngetCharComesBackFirst)
{
    Feed({ Chunk("ab"), End() });
    EXPECT_EQ(job.GetChar(), 'a');
    // Pushes back a different character from the one read, which shows that the character itself
    // is kept and the position in the chunk does not move: 'x' comes next, then 'b'.
    job.UngetChar('x');
    EXPECT_EQ(job.GetChar(), 'x');
    EXPECT_EQ(job.GetChar(), 'b');
    EXPECT_EQ(job.GetChar(), -1);

    // Block reads see a pushed-back character too, also at the end of the stream.
    job.UngetChar('y');
    char buffer[4] = {};
    // Four bytes are asked for at the end of the stream, and the one pushed back is all there is.
    EXPECT_EQ(job.Read(buffer, 4), 1);
    EXPECT_EQ(buffer[0], 'y');
}

TEST_F(StreamJobTest, ReadStartsWithAPushedBackCharacter)
{
    Feed({ Chunk("abc"), End() });
    EXPECT_EQ(job.GetChar(), 'a');
    job.UngetChar('a');
    char buffer[8] = {};
    EXPECT_EQ(job.Read(buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(StreamJobTest, ReadUntilStopsAtTheHeaderLine)
{
    // The header is split inside "utf8", so the line has to be joined across two chunks. The
    // newline that stops the read is consumed, and the next read starts at "Shape".
    Feed({ Chunk("#VRML V2.0 ut"), Chunk("f8\nShape {}"), End() });
    EXPECT_EQ(job.ReadUntil("\r\n"), "#VRML V2.0 utf8");
    EXPECT_EQ(job.ReadUntil(""), "Shape {}");
    EXPECT_TRUE(job.IsAtEnd());
}

TEST_F(StreamJobTest, ReadStringStopsAtNul)
{
    // The explicit length of 7 keeps the NUL and "two"; a plain literal would be cut at the NUL.
    Feed({ Chunk(std::string_view("one\0two", 7)), End() });
    EXPECT_EQ(job.ReadString(), "one");
    EXPECT_EQ(job.ReadString(), "two");
    EXPECT_EQ(job.ReadString(), "");
}

TEST_F(StreamJobTest, ReadAnswersTheBytesCopiedAcrossChunks)
{
    Feed({ Chunk("1234"), Chunk("567"), End() });
    char buffer[10] = {};
    // The chunks hold 4 + 3 bytes, so a request for 10 answers 7, and the next one answers 0.
    EXPECT_EQ(job.Read(buffer, 10), 7);
    EXPECT_EQ(std::string(buffer, 7), "1234567");
    EXPECT_EQ(job.Read(buffer, 10), 0);
}

TEST_F(StreamJobTest, FailureChunkEndsTheStreamAndIsRemembered)
{
    constexpr int32_t kOther = 1;
    // To GetChar a failure looks like an ordinary end, -1. HasFailed tells them apart, and the
    // content type is taken from the failure chunk.
    Feed({ Chunk("a"), new DataChunk(nullptr, 0, ChunkBytes::kFailure, kOther) });
    EXPECT_EQ(job.GetChar(), 'a');
    EXPECT_EQ(job.GetChar(), -1);
    EXPECT_TRUE(job.HasFailed());
    EXPECT_EQ(job.GetContentType(), kOther);
}

TEST_F(StreamJobTest, HostileChunkSizesDeliverNothing)
{
    // A length without bytes, and a negative length.
    Feed({ new DataChunk(nullptr, 1000, 0, kVrml),
        new DataChunk(std::make_unique<uint8_t[]>(4), -5, 1, kVrml), Chunk("z"), End() });
    EXPECT_EQ(job.GetChar(), 'z');
    EXPECT_EQ(job.GetChar(), -1);
}

// A job that reads one chunk in its thread, then waits for its quit with chunks still queued.
class FirstChunkJob : public StreamJob {
public:
    // Runs on the job's thread. The event is set after the only read, so once it is seen, later
    // chunks can only be dropped by WaitForQuit.
    void Run() override
    {
        first = GetChar();
        done.Set();
        WaitForQuit();
    }
    int first = 0;
    WaitableEvent done;
};

TEST(StreamJobThreadTest, WaitForQuitDropsUnreadChunks)
{
    FirstChunkJob job;
    ASSERT_TRUE(job.Start());
    job.Post(Chunk("q"));
    ASSERT_TRUE(job.done.WaitTimeout(10000));
    // Buffers of chunks that nobody reads are freed with their chunks (ASan checks this).
    job.Post(Chunk("unread"));
    job.Post(Chunk("also unread"));
    job.PostQuit();
    // Queued behind the quit, so it must be freed as well although the job may already be leaving.
    job.Post(Chunk("after the quit"));
    job.Join();
    EXPECT_EQ(job.first, 'q');
}

TEST(StreamJobThreadTest, WaitForQuitFailsTheRequestsItDrops)
{
    FirstChunkJob job;
    ASSERT_TRUE(job.Start());
    job.Post(Chunk("q"));
    ASSERT_TRUE(job.done.WaitTimeout(10000));
    // This reference keeps the request alive for the checks below after the job has dropped it.
    RefPtr<MwSyncRequest> request(new MwSyncRequest);
    job.Post(request.Get());
    job.PostQuit();
    // The poster of a dropped request must wake, with no answer.
    EXPECT_TRUE(request->GetEvent().WaitTimeout(10000));
    EXPECT_EQ(request->GetReply(), nullptr);
    job.Join();
}

} // namespace
} // namespace orbisk
