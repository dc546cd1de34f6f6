/*
 * Checks the platform layer against its failure cases: a memory stream's short reads and its reads
 * or writes at negative positions, strict 32-bit decimal parsing with its exact message, file
 * errors carrying the system's code and text, short reads and 64-bit offsets on real files, and a
 * writer that sends an ostream's output to a descriptor from its own thread.
 */
#include "platform/BackgroundOutput.h"
#include "platform/Errors.h"
#include "platform/FileIO.h"
#include "platform/IntConv.h"
#include "platform/Stream.h"
#include "support/DbBuilder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

using namespace morvane;

TEST(MemoryStream, ShortReadAndBadWriteRaiseTheirTexts) {
    TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
    uint8_t buf[4] = {};
    s.Seek(1, TSeekOrigin::soBeginning);
    // Read returns what is there, 2 of the 4 bytes asked for from position 1, while ReadBuffer
    // below throws unless every byte asked for is read.
    EXPECT_EQ(s.Read(buf, 4), 2);
    s.SetPosition(1);
    try {
        s.ReadBuffer(buf, 3);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    s.SetPosition(-5);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EStreamError);
    // Before the start nothing is read, however the position got there.
    for (int64_t before : {-1, -2, -3}) {
        s.Seek(before, TSeekOrigin::soBeginning);
        EXPECT_EQ(s.Read(buf, 3), 0) << before;
        s.Seek(0, TSeekOrigin::soBeginning);
        s.Seek(before, TSeekOrigin::soCurrent);
        EXPECT_EQ(s.Read(buf, 1), 0) << before;
    }
    try {
        // The loop left the position at -3, so the write is refused rather than growing the
        // buffer.
        s.WriteBuffer(buf, 1); // negative position
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "Stream write error");
    }
    s.Seek(0, TSeekOrigin::soEnd);
    s.WriteBuffer(buf, 2);
    // Seeking to the end, 3, and writing 2 bytes there grows the stream to 5.
    EXPECT_EQ(s.Size(), 5);
}

TEST(StrToInt, AcceptsOnlyPlainDecimalIn32Bits) {
    struct Case {
        const char* Text;
        bool Ok;
        int32_t Value;
    } cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"-17", true, -17},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"0x10", false, 0},
        {"1,000", false, 0},
        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Ok) {
            EXPECT_EQ(StrToInt(c.Text), c.Value);
        } else {
            try {
                StrToInt(c.Text);
                FAIL();
            } catch (const EConvertError& e) {
                // The message quotes the rejected text exactly as given, blanks included.
                EXPECT_EQ(std::string(e.what()),
                          std::string("'") + c.Text + "' is not a valid integer value");
            }
        }
    }
}

TEST(OSFile, FailuresCarryTheSystemCodeAndText) {
    TOSFile f;
    try {
        f.Open("/nonexistent/dir/file.fdb");
        FAIL();
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Code, ENOENT);
        EXPECT_EQ(std::string(e.what()), std::string("System Error.  Code: 2.\r\n") + std::strerror(ENOENT));
    }
}

TEST(OSFile, ReadsShortAtEndAndWritesAtLargeOffsets) {
    test::TTempDir dir;
    const std::string path = dir.File("f.bin");
    test::TDbBuilder(1024).Write(path, 10);
    TOSFile f;
    f.Open(path);
    std::vector<uint8_t> buf(100, 0xEE);
    // From 1019, 15 bytes come back, so this file ends at byte 1034; a count short of the request
    // is not an error, and a read past the end returns 0.
    EXPECT_EQ(f.ReadAt(1024 - 5, buf.data(), 100), 15);
    EXPECT_EQ(f.ReadAt(5000, buf.data(), 100), 0);
    // 5 << 30 is 5 GiB, an offset that does not fit in 32 bits.
    const int64_t far = int64_t(5) << 30; // past 4 GiB: offsets are 64-bit
    f.WriteAt(far, "xy", 2);
    EXPECT_EQ(f.Size(), far + 2);
    char back[2] = {};
    EXPECT_EQ(f.ReadAt(far, back, 2), 2);
    EXPECT_EQ(std::string(back, 2), "xy");
    EXPECT_THROW(f.ReadAt(-1, buf.data(), 1), EOSError);
}

TEST(OSFile, ReadOnlyOpenRefusesWrites) {
    test::TTempDir dir;
    const std::string path = test::TDbBuilder(1024).Write(dir.File("f.bin"));
    TOSFile f;
    f.Open(path, true);
    EXPECT_THROW(f.WriteAt(0, "x", 1), EOSError);
    // The refused write left the first byte as the builder wrote it.
    EXPECT_EQ(test::ReadFileBytes(path)[0], 1);
}

// Output written by its own thread arrives whole and in order, in blocks of every size; a failed
// write makes the stream bad at the next flush, with the system's reason.
TEST(BackgroundOutput, WritesEverythingInOrderAndKeepsItsFailure) {
    test::TTempDir dir;
    const std::string path = dir.File("out");
    std::string expected;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        TBackgroundOutput buffer(fd);
        std::ostream out(&buffer);
        for (size_t n :
             {size_t(1), size_t(5000), size_t(1) << 20, (size_t(3) << 20) + 7, size_t(0), size_t(9)}) {
            const std::string piece(n, static_cast<char>('a' + n % 26));
            out << piece << '|';
            expected += piece + '|';
        }
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(buffer.Error(), "");
        ::close(fd);
    }
    const test::Bytes written = test::ReadFileBytes(path);
    EXPECT_TRUE(std::string(written.begin(), written.end()) == expected);

    // /dev/full opens, but every write to it fails with ENOSPC, which the writer must keep and
    // report.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    TBackgroundOutput buffer(full);
    std::ostream out(&buffer);
    out << std::string(3 << 20, 'x');
    // 3 MiB are written before the flush, so the failed write surfaces as a false flush, and Error
    // gives strerror's text for it.
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(buffer.Error(), std::strerror(ENOSPC));
    ::close(full);
}
