// The DLL's message table, as the event viewer reads it: the DLL loaded as
// a data file (the source's message file) and each event's text formatted
// with its inserts.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/child_process.h"
#include "util/win_handles.h"

using namespace tqtest;

namespace {

// Text for one message id with up to three inserts. FormatMessageW returns the number of
// characters written without the closing null, and 0 when it fails, so an id that the table lacks
// comes back as an empty string.
std::wstring eventText(HMODULE dll, DWORD id, const wchar_t* a, const wchar_t* b,
                       const wchar_t* c) {
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the last parameter is read as an array of pointer-sized
    // values, not as a real va_list, hence the casts. The array holds only pointers, so the three
    // strings must live until the call returns.
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(a), reinterpret_cast<DWORD_PTR>(b),
                                 reinterpret_cast<DWORD_PTR>(c)};
    wchar_t text[1024] = L"";
    const DWORD chars =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, dll, id,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 1024,
                       reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)));
    return std::wstring(text, chars);
}

TEST(EventMessages, TheDllCarriesTheTextOfEachEvent) {
    tq::UniqueModule dll(LoadLibraryExW(siblingProgram(L"TQZEPManagerLib.dll").c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(dll) << GetLastError();
    EXPECT_EQ(eventText(dll.get(), 0xC0000001, L"4242", L"C:\\tools\\tool.exe", L"error 6"),
              L"Process 4242 (C:\\tools\\tool.exe) ended with exit status 1: the Lumo/IP status "
              L"area could not be left in a sound state (a failed unlock or handle close, error "
              L"6). The product log holds the lines before it.\r\n");
    EXPECT_EQ(eventText(dll.get(), 0xC0000002, L"Global\\lumo_shm_prvinfo",
                        L"Mapping object has been created by an untrusted owner", L"S-1-5-19"),
              L"The Lumo/IP status area was not created: the object Global\\lumo_shm_prvinfo "
              L"that another process made is not the area's (Mapping object has been created by "
              L"an untrusted owner, owner S-1-5-19). It is left as it is; an administrator ends "
              L"the process that holds it.\r\n");
    EXPECT_EQ(eventText(dll.get(), 0xC0000003, L"TqzepStack",
                        L"--ready-event Local\\gone: no such event", L"2"),
              L"The service TqzepStack did not start: --ready-event Local\\gone: no such event. "
              L"It stopped with the service-specific exit code 2.\r\n");
    EXPECT_EQ(eventText(dll.get(), 0xC0000004, L"", L"", L""), L"") << "no fourth event";
}

} // namespace
