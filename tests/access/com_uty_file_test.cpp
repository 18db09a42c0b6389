#include <gtest/gtest.h>

#include "access/com_uty.h"
#include "dacl_view.h"
#include "util_fixture.h"

using namespace tqtest;

namespace {

class ComUtyFileTest : public UtilTest {};

} // namespace

TEST_F(ComUtyFileTest, ReadFileLineReturnsLongLinesInPieces) {
    const std::wstring file = path(L"lines.txt");
    writeFileText(file, std::string(1500, 'a') + "\nsecond\r\nlast");
    FILE* stream = nullptr;
    ASSERT_TRUE(CComUty::openFile(file.c_str(), &stream, L"r"));

    std::wstring line;
    ASSERT_TRUE(CComUty::readFileLine(stream, line));
    EXPECT_EQ(line, std::wstring(1023, L'a'));
    ASSERT_TRUE(CComUty::readFileLine(stream, line));
    EXPECT_EQ(line, std::wstring(477, L'a'));
    ASSERT_TRUE(CComUty::readFileLine(stream, line));
    EXPECT_EQ(line, L"second");
    ASSERT_TRUE(CComUty::readFileLine(stream, line));
    EXPECT_EQ(line, L"last");
    EXPECT_TRUE(problems().empty()) << describe(problems());

    // At the end: true, the line unchanged, an INFO entry; the caller checks feof.
    ASSERT_TRUE(CComUty::readFileLine(stream, line));
    EXPECT_EQ(line, L"last");
    EXPECT_NE(feof(stream), 0);
    const std::vector<LoggedEntry> entries = log.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().tag, L"[_INFO]");
    EXPECT_EQ(entries.back().message.rfind(L"_fgetts() failed [", 0), 0u);

    EXPECT_TRUE(CComUty::closeFile(&stream));
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(CComUty::closeFile(&stream)); // nothing open
}

TEST_F(ComUtyFileTest, WriteFileLineEndsEveryTextWithOneLineEnd) {
    const std::wstring file = path(L"out.txt");
    FILE* stream = nullptr;
    ASSERT_TRUE(CComUty::openFile(file.c_str(), &stream, L"w"));
    EXPECT_TRUE(CComUty::writeFileLine(stream, L"abc"));
    EXPECT_TRUE(CComUty::writeFileLine(stream, L"abc\n"));
    EXPECT_TRUE(CComUty::writeFileLine(stream, L"\u00e9\u65e5"));
    EXPECT_FALSE(CComUty::writeFileLine(stream, L""));
    ASSERT_TRUE(CComUty::closeFile(&stream));
    EXPECT_EQ(readUtf8Text(file), L"abc\r\nabc\r\n\u00e9\u65e5\r\n");
    EXPECT_EQ(problems(), std::vector<std::wstring>{L"cszWriteData is empty"});
}

TEST_F(ComUtyFileTest, NullStreamsAndFailedOpensAreReported) {
    std::wstring line = L"kept";
    EXPECT_FALSE(CComUty::readFileLine(nullptr, line));
    EXPECT_EQ(line, L"kept");
    EXPECT_FALSE(CComUty::writeFileLine(nullptr, L"text"));
    EXPECT_FALSE(CComUty::closeFile(nullptr));

    const std::wstring missing = path(L"no-such-folder\\x.txt");
    FILE* stream = nullptr;
    EXPECT_FALSE(CComUty::openFile(missing.c_str(), &stream, L"r"));
    EXPECT_EQ(stream, nullptr);

    const std::wstring notFound = errorText(ERROR_PATH_NOT_FOUND);
    const std::vector<std::wstring> expected = {
        L"pFp is nullptr",
        L"pFp is nullptr, write [text] failed",
        L"CInstLogger::closeFilePointer() failed!",
        L"_tfopen_s(" + missing + L") failed! [" + notFound + L"]",
        L"CInstLogger::openFilePointer(" + missing + L") failed! [" + notFound + L"]",
    };
    EXPECT_EQ(problems(), expected) << describe(problems());
}

// ---- heap blocks ---------------------------------------------------------

TEST_F(ComUtyFileTest, HeapBlocksAreZeroFilledAndReleasedBeforeReuse) {
    void* block = nullptr;
    ASSERT_TRUE(CComUty::heapAllock(64, &block));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 64u);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(memcmp(block, zeros.data(), 64), 0);
    memset(block, 0xAB, 64);

    // A slot that holds a block: that block is released (the heap holds as
    // many blocks as before, wherever the new one lies), the new one reads as zeros.
    const size_t busyBefore = processHeapBusyBlocks();
    ASSERT_TRUE(CComUty::heapAllock(4096, &block));
    EXPECT_EQ(processHeapBusyBlocks(), busyBefore);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 4096u);
    const std::vector<uint8_t> moreZeros(4096, 0);
    EXPECT_EQ(memcmp(block, moreZeros.data(), 4096), 0);

    PSID typed = nullptr;                        // the typed slots of SIDs, ACLs and descriptors
    ASSERT_TRUE(CComUty::heapAllock(0, &typed)); // a valid empty block
    EXPECT_NE(typed, nullptr);
    EXPECT_TRUE(CComUty::heapFree(&typed));
    EXPECT_EQ(typed, nullptr);

    EXPECT_TRUE(CComUty::heapFree(&block));
    EXPECT_EQ(block, nullptr);
    EXPECT_TRUE(CComUty::heapFree(&block)); // a null slot: true, nothing logged
    EXPECT_TRUE(messages().empty()) << describe(messages());
}

TEST_F(ComUtyFileTest, NoSlotAtAllIsFalseInEveryForm) {
    void** untyped = nullptr;
    ACL** typed = nullptr; // the typed form, as the ACL slots use it
    EXPECT_FALSE(CComUty::heapAllock(16, untyped));
    EXPECT_FALSE(CComUty::heapFree(untyped));
    EXPECT_FALSE(CComUty::heapAllock(16, typed));
    EXPECT_FALSE(CComUty::heapFree(typed));
}
