#include "log_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "log/log_report.h"
#include "log/logger_config.h"
#include "log/logger_manager.h"

namespace tqtest {

std::wstring loggerFileFolder(const Sandbox& sandbox) {
    return sandbox.allUsersProfile() + tqlog::kLogFolder + L"\\TQZEPManager";
}

void writeLoggerConfig(const Sandbox& sandbox, const std::vector<std::string>& lines) {
    std::string text = "[Config]\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    writeFileText(sandbox.allUsersProfile() + tqlog::kConfigFolder + L"\\" + tqlog::kConfigFileName,
                  text);
}

std::vector<std::wstring> filesIn(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> crlfLines(const std::wstring& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1) {
        EXPECT_TRUE(pos > start && text[pos - 1] == '\r') << "bare line feed in " << narrow(path);
        lines.push_back(text.substr(start, pos > start ? pos - start - 1 : 0));
    }
    EXPECT_EQ(start, text.size()) << "unterminated last line in " << narrow(path);
    return lines;
}

std::vector<std::string> allLogLines(const std::wstring& folder) {
    std::vector<std::string> lines;
    for (const std::wstring& name : filesIn(folder, L"*.log")) {
        std::vector<std::string> part = crlfLines(folder + L"\\" + name);
        lines.insert(lines.end(), part.begin(), part.end());
    }
    return lines;
}

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

std::string messageOf(const std::string& line) {
    const std::string marker = "errorCode=0x";
    size_t pos = line.find(marker);
    if (pos == std::string::npos)
        return "<no code in: " + line + ">";
    return line.substr(pos + marker.size() + 16 + 2);
}

TQLUMOLogger& LoggerTest::logger() {
    TQLUMOLogger* instance = TQLUMOLoggerManager::instance();
    EXPECT_NE(instance, nullptr);
    return *instance;
}

void LoggerTest::holdWriter() {
    permits_.reset(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    cycleDone_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    ASSERT_TRUE(permits_ && cycleDone_);
    ASSERT_EQ(logger().state(), TQLUMOLogger::kStopped) << "set the seam before the start";
    logger().writerSeam().cyclePermits = permits_.get();
    logger().writerSeam().cycleDone = cycleDone_.get();
}

void LoggerTest::step() {
    ASSERT_TRUE(permits_) << "holdWriter() first";
    ReleaseSemaphore(permits_.get(), 1, nullptr);
    ASSERT_EQ(WaitForSingleObject(cycleDone_.get(), 30000), WAIT_OBJECT_0) << "no cycle ended";
}

void LoggerTest::releaseWriter() {
    if (permits_)
        ReleaseSemaphore(permits_.get(), 0x10000000, nullptr);
}

void LoggerTest::TearDown() {
    releaseWriter();
    log_stop();
    EXPECT_EQ(log_is_running(), 0);
    logger().writerSeam() = TQLUMOLogger::WriterSeam();
}

} // namespace tqtest
