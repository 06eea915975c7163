#include "core/LongPath.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane {
namespace {

// The forms Windows needs: prefixed, backslashes only, no empty, "." or ".." names; what is not
// a full path, or is in a prefixed form already, is left to Windows as it is.
TEST(LongPathTest, FullPathsTakeTheExtendedForm) {
    std::wstring deep = L"C:\\";
    for (int i = 0; i < 30; ++i) {
        deep += L"folder-" + std::to_wstring(10 + i) + L"\\";
    }
    deep += L"notes.txt";
    ASSERT_GT(deep.size(), 300u);
    struct Case {
        std::wstring path;
        std::wstring form;
    } cases[] = {
        {L"C:\\dir\\notes.txt", L"\\\\?\\C:\\dir\\notes.txt"},
        {L"c:/dir/sub/notes.txt", L"\\\\?\\c:\\dir\\sub\\notes.txt"},
        {L"C:\\dir\\.\\sub\\..\\notes.txt", L"\\\\?\\C:\\dir\\notes.txt"},
        {L"C:\\dir\\\\notes.txt\\", L"\\\\?\\C:\\dir\\notes.txt"},
        {L"C:\\..\\..\\notes.txt", L"\\\\?\\C:\\notes.txt"},
        {L"C:\\old.docs\\readme.bak", L"\\\\?\\C:\\old.docs\\readme.bak"},
        {L"C:\\Документы\\заметки.txt", L"\\\\?\\C:\\Документы\\заметки.txt"},
        {L"C:\\", L"\\\\?\\C:\\"},
        {L"C:/", L"\\\\?\\C:\\"},
        {L"C:\\dir\\..", L"\\\\?\\C:\\"},
        {L"\\\\server\\share\\dir\\notes.txt", L"\\\\?\\UNC\\server\\share\\dir\\notes.txt"},
        {L"//server/share/dir/../notes.txt", L"\\\\?\\UNC\\server\\share\\notes.txt"},
        {L"\\\\server\\share\\..\\..\\notes.txt", L"\\\\?\\UNC\\server\\share\\notes.txt"},
        {L"\\\\server\\share", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\server\\share\\", L"\\\\?\\UNC\\server\\share"},
        {deep, L"\\\\?\\" + deep},
        // Already in a form Windows takes literally.
        {L"\\\\?\\C:\\dir\\notes.txt", L"\\\\?\\C:\\dir\\notes.txt"},
        {L"\\\\?\\UNC\\server\\share\\notes.txt", L"\\\\?\\UNC\\server\\share\\notes.txt"},
        {L"\\\\.\\COM1", L"\\\\.\\COM1"},
        // Not full: the Win32 layer makes them full first.
        {L"notes.txt", L"notes.txt"},
        {L"dir\\..\\notes.txt", L"dir\\..\\notes.txt"},
        {L"\\dir\\notes.txt", L"\\dir\\notes.txt"},
        {L"C:notes.txt", L"C:notes.txt"},
        {L"\\\\server", L"\\\\server"},
        {L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(ExtendedLengthPath(c.path), c.form);
    }
}

}  // namespace
}  // namespace zorvane
