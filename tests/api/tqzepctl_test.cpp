// tqzepctl run as a child process against a sandbox: exit codes, output and
// the format of its error lines.
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/product_paths.h"
#include "support/area_file.h"
#include "support/child_process.h"
#include "support/sandbox.h"
#include "util/win_handles.h"

namespace tqtest {
namespace {

struct ToolRun {
    long exitCode;
    std::string out; // without carriage returns
    std::string err;
};

std::string withoutCarriageReturns(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes)
        if (b != '\r')
            text.push_back(static_cast<char>(b));
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

class Tqzepctl : public SandboxTest {
  protected:
    void SetUp() override {
        // Wine derives a new 64-bit process's ProgramFiles from ProgramW6432.
        bool had = false;
        wchar_t saved[32768];
        DWORD n = GetEnvironmentVariableW(L"ProgramW6432", saved, 32768);
        had = n > 0 && n < 32768;
        savedW6432_ = had ? std::wstring(saved, n) : std::wstring();
        hadW6432_ = had;
        SetEnvironmentVariableW(L"ProgramW6432", sandbox.programFiles().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"ProgramW6432", hadW6432_ ? savedW6432_.c_str() : nullptr);
    }

    ToolRun run(const std::wstring& args,
                const std::wstring& program = siblingProgram(L"tqzepctl.exe")) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const std::wstring outPath = sandbox.root() + L"\\stdout.txt";
        const std::wstring errPath = sandbox.root() + L"\\stderr.txt";
        ToolRun result{-1, "", ""};
        {
            tq::UniqueFile out(CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
            tq::UniqueFile err(CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                           nullptr));
            EXPECT_TRUE(out && err);
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = out.get();
            startup.hStdError = err.get();
            std::wstring commandLine = L"\"" + program + L"\" " + args;
            std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
            buffer.push_back(L'\0');
            PROCESS_INFORMATION info{};
            if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info)) {
                ADD_FAILURE() << "CreateProcessW " << narrow(commandLine) << ": " << GetLastError();
                return result;
            }
            tq::UniqueHandle process(info.hProcess);
            tq::UniqueHandle thread(info.hThread);
            if (WaitForSingleObject(process.get(), 30000) == WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(process.get(), &code);
                result.exitCode = static_cast<long>(code);
            } else {
                TerminateProcess(process.get(), 99);
                ADD_FAILURE() << narrow(commandLine) << " did not end";
            }
        }
        result.out = withoutCarriageReturns(readFileBytes(outPath));
        result.err = withoutCarriageReturns(readFileBytes(errPath));
        return result;
    }

    void writeArea(const std::vector<uint8_t>& bytes) {
        writeFileBytes(sandbox.backingFile(), bytes);
    }
    std::wstring configFile() const {
        return sandbox.allUsersProfile() + widen(tqzep_api::kConfigRelativePath);
    }

  private:
    std::wstring savedW6432_;
    bool hadW6432_ = false;
};

TEST_F(Tqzepctl, CommandLinesItDoesNotUnderstand) {
    const wchar_t* cases[] = {L"",
                              L"frobnicate",
                              L"read",
                              L"read 256",
                              L"read x",
                              L"read 1 --format oct",
                              L"read 1 --size",
                              L"read 1 --colour red",
                              L"config",
                              L"config set 1",
                              L"config set 1 -2",
                              L"dump extra"};
    for (const wchar_t* args : cases) {
        ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << narrow(args) << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << narrow(args);
    }
}

TEST_F(Tqzepctl, FailuresPrintCodeNameAndStep) {
    struct Case {
        const char* what;
        std::wstring args;
        std::string line;
    };
    const Case cases[] = {
        {"no data folder", L"dump", "error 0x00000003 (path not found) at step 1"},
        {"no revision file", L"revision", "error 0x00000002 (No such file or directory) at step 5"},
        {"no configuration", L"config get",
         "error 0x20000105 (configuration file missing) at step 12"},
        {"domain above 62", L"config set 63 1", "error 0x2047FF04 (domain above 62) at step 9"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err, c.line + "\n") << c.what;
    }
    createFolders(sandbox.dataFolder());
    ToolRun r = run(L"read 0");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "error 0x00000002 (file not found) at step 1\n");
}

TEST_F(Tqzepctl, DumpShowsEveryRecord) {
    std::vector<uint8_t> area = defaultArea();
    setPayload64(area, 1, 256);
    setPayload32(area, 10, 0xFFFFFFFF);
    std::vector<uint8_t> block(128, 0xAB);
    setPayload(area, 69, block);
    writeArea(area);

    ToolRun r = run(L"dump");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 129u) << r.out; // heading and 128 records
    using Words = std::vector<std::string>;
    EXPECT_EQ(words(rows[1]), (Words{"0", "4", "1", "0x0001"}));
    EXPECT_EQ(words(rows[2]), (Words{"1", "8", "256", "0x100"}));
    EXPECT_EQ(words(rows[11]), (Words{"10", "4", "-1", "0xffffffff"}));
    std::string dump;
    for (int i = 0; i < 128; ++i)
        dump += "ab";
    EXPECT_EQ(words(rows[70]), (Words{"69", "128", "-", dump}));
    EXPECT_EQ(words(rows[128]), (Words{"127", "4", "0", "0x0000"}));
}

TEST_F(Tqzepctl, DumpGoesOnPastACorruptedRecord) {
    std::vector<uint8_t> area = defaultArea();
    area[recordOffset(5)] = 0; // header identifier
    writeArea(area);
    ToolRun r = run(L"dump");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "record 5: error 0x2000000E (corrupted record) at step 3\n");
    std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 129u);
    EXPECT_EQ(words(rows[6]), (std::vector<std::string>{"5", "4", "-", "-"}));
    EXPECT_EQ(words(rows[7]), (std::vector<std::string>{"6", "4", "0", "0x0000"}));
}

TEST_F(Tqzepctl, ReadOneRecord) {
    std::vector<uint8_t> area = defaultArea();
    setPayload32(area, 64, 1);
    writeArea(area);
    struct Case {
        std::wstring args;
        long exitCode;
        std::string out, err;
    };
    const Case cases[] = {
        {L"read 64 --format hex", 0, "0x0001\n", ""},
        {L"read 64 --format bool", 0, "true\n", ""},
        {L"read 64", 0, "1\n", ""},
        {L"read 0 --format dump", 0, "01000000\n", ""},
        {L"read 69 --format dec", 0, "\n", ""},
        {L"read 69 --format dump", 0, std::string(256, '0') + "\n", ""},
        {L"read 4 --size 8", 1, "", "error 0x20000108 (size mismatch) at step 3\n"},
        {L"read 200", 1, "", "error 0x20000016 (invalid argument) at step 3\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << narrow(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << narrow(c.args);
        EXPECT_EQ(r.err, c.err) << narrow(c.args);
    }
}

TEST_F(Tqzepctl, RevisionAndConfiguration) {
    writeFileText(sandbox.programFiles() + widen(tqzep_api::kRevisionRelativePath),
                  "R2.00.01T20240101\n");
    writeFileText(configFile(), "[LumoIP]\r\nDom=1\r\nStn=10\r\n");
    EXPECT_EQ(run(L"revision").out, "R2.00.01\n");
    EXPECT_EQ(run(L"config get").out, "Dom=1\nStn=10\n");
    ToolRun set = run(L"config set 5 4294967295");
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(run(L"config get").out, "Dom=5\nStn=-1\n");
}

TEST_F(Tqzepctl, WithoutTheDllBesideIt) {
    const std::wstring lonely = sandbox.root() + L"\\tqzepctl.exe";
    ASSERT_TRUE(CopyFileW(siblingProgram(L"tqzepctl.exe").c_str(), lonely.c_str(), FALSE));
    ToolRun r = run(L"revision", lonely);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("cannot load TQZEPManagerLib.dll"), std::string::npos) << r.err;
}

} // namespace
} // namespace tqtest
