// A path pasted into a read-only path box of the Win32 window: with WM_PASTE, with Ctrl+V or
// Shift+Insert and with the box's context menu, from text on the clipboard or from files copied
// in Explorer.
#include <windows.h>
// windows.h first: shlobj builds on it.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "ui/model/file_choosing.hpp"
#include "ui/win32/wide_text.hpp"
#include "window_harness.hpp"

using namespace varnel::ui;
using namespace varnel::ui::testing;
using enum ControlId;

namespace {

HGLOBAL globalCopy(const void* bytes, std::size_t size, std::size_t headerSize = 0, const void* header = nullptr) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, headerSize + size);
    auto* block = static_cast<char*>(GlobalLock(memory));
    if (header) std::memcpy(block, header, headerSize);
    std::memcpy(block + headerSize, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// The clipboard is the desktop's, shared by every test process under the same Wine server:
// a test holds it from its copy to its paste, so that tests run side by side do not paste each
// other's paths.
class ClipboardTurn {
public:
    ClipboardTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"VarnelAssistantTestsClipboard")) {
        if (mutex_) WaitForSingleObject(mutex_, 60'000);
    }
    ~ClipboardTurn() {
        if (!mutex_) return;
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    ClipboardTurn(const ClipboardTurn&) = delete;
    ClipboardTurn& operator=(const ClipboardTurn&) = delete;

private:
    HANDLE mutex_;
};

// The clipboard holding `text` alone, as an editor copies it.
void copyText(const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(CF_UNICODETEXT, globalCopy(text.c_str(), (text.size() + 1) * sizeof(wchar_t))), nullptr);
    CloseClipboard();
}

// The clipboard holding files, as Explorer's "复制" leaves them: an HDROP list and no text.
void copyFiles(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const std::wstring& path : paths) list += path + L'\0';
    list += L'\0';
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    EXPECT_NE(
        SetClipboardData(CF_HDROP, globalCopy(list.data(), list.size() * sizeof(wchar_t), sizeof header, &header)),
        nullptr);
    CloseClipboard();
}

// Hands the queued messages to the window as the program's own loop does.
void dispatchQueued(HWND window) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A key pressed in the box with a modifier held down: the key messages the keyboard queues.
void pressWith(HWND window, HWND box, BYTE modifier, UINT key) {
    std::array<BYTE, 256> keys{};
    GetKeyboardState(keys.data());
    const std::array<BYTE, 256> before = keys;
    keys[modifier] = 0x80;
    SetKeyboardState(keys.data());
    SetFocus(box);
    const LPARAM scanCode = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(box, WM_KEYDOWN, key, scanCode | 1);
    PostMessageW(box, WM_KEYUP, key, scanCode | 1 | (LPARAM{3} << 30));
    dispatchQueued(window);
    auto restored = before;
    SetKeyboardState(restored.data());
}

void pressControlV(HWND window, HWND box) { pressWith(window, box, VK_CONTROL, 'V'); }

// "粘贴" chosen in the box's context menu, opened with the keyboard: the menu reads the key of
// its "(&P)" from the queue.
void pasteFromContextMenu(HWND box) {
    SetFocus(box);
    PostMessageW(box, WM_KEYDOWN, 'P', 1);
    PostMessageW(box, WM_CHAR, 'p', 1);
    SendMessageW(box, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), MAKELPARAM(-1, -1));
}

struct PasteCase {
    const char* name;
    ControlId box;
    std::wstring clipboardText;
    std::vector<std::wstring> clipboardFiles;  // files copied in Explorer, in place of text
    std::string taken;                         // empty: refused
    ControlId derivedBox;
    std::string derivedPath;
};

TEST(Win32Window, ReadOnlyPathBoxTakesAPastedPathAsADrop) {
    const PasteCase cases[] = {
        {"program path",
         ExtractProgramBox,
         L"C:\\程序\\a.exe",
         {},
         "C:\\程序\\a.exe",
         ExtractComparisonBox,
         "C:\\程序\\a.exe.a.txt"},
        {"quoted, blanks around",
         WriteBackProgramBox,
         L"  \"C:\\汉化 版\\程序.DLL\"\r\n",
         {},
         "C:\\汉化 版\\程序.DLL",
         WriteBackComparisonBox,
         "C:\\汉化 版\\程序.DLL.a.txt"},
        {"file URL",
         ToIniComparisonBox,
         L"file:///C:/d/my%20list.txt",
         {},
         "C:/d/my list.txt",
         ToIniIniBox,
         "C:/d/my list.ini"},
        {"files copied in Explorer: the first counts",
         ExtractProgramBox,
         L"",
         {L"C:\\d\\a.exe", L"C:\\d\\b.dll"},
         "C:\\d\\a.exe",
         ExtractComparisonBox,
         "C:\\d\\a.exe.a.txt"},
        {"network share", MergeIniBox, L"\\\\server\\share\\zh.ini", {}, "\\\\server\\share\\zh.ini", None, ""},
        {"wrong kind of file", ExtractProgramBox, L"C:\\d\\notes.doc", {}, "", ExtractComparisonBox, ""},
        {"two lines", ExtractProgramBox, L"C:\\d\\a.exe\r\nC:\\d\\b.exe", {}, "", ExtractComparisonBox, ""},
        {"relative path", CarryOldBox, L"old.txt", {}, "", None, ""},
        {"not a path", MergeComparisonBox, L"hello world.txt", {}, "", None, ""},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ClipboardTurn turn;
        WindowHarness harness;
        if (c.clipboardFiles.empty())
            copyText(c.clipboardText);
        else
            copyFiles(c.clipboardFiles);
        HWND box = harness.at(c.box);
        SendMessageW(box, WM_PASTE, 0, 0);
        EXPECT_EQ(textOf(box), c.taken);
        EXPECT_EQ(harness.model().text(c.box), c.taken);
        if (c.derivedBox != None) {
            EXPECT_EQ(textOf(harness.at(c.derivedBox)), c.derivedPath);
        }
        EXPECT_TRUE(harness.messages.empty());
        // Still read-only: a typed character changes nothing.
        SendMessageW(box, WM_CHAR, 'x', 1);
        EXPECT_EQ(textOf(box), c.taken);
    }
}

TEST(Win32Window, ControlVShiftInsertAndTheContextMenuPasteIntoAReadOnlyPathBox) {
    {
        const ClipboardTurn turn;
        WindowHarness harness;
        copyText(L"C:\\d\\a.exe");
        pressControlV(harness.window().handle(), harness.at(ExtractProgramBox));
        EXPECT_EQ(textOf(harness.at(ExtractProgramBox)), "C:\\d\\a.exe");
        EXPECT_EQ(textOf(harness.at(ExtractComparisonBox)), "C:\\d\\a.exe.a.txt");
    }
    {
        const ClipboardTurn turn;
        WindowHarness harness;
        copyText(L"C:\\d\\list.txt");
        pressWith(harness.window().handle(), harness.at(MergeComparisonBox), VK_SHIFT, VK_INSERT);
        EXPECT_EQ(textOf(harness.at(MergeComparisonBox)), "C:\\d\\list.txt");
    }
    {
        const ClipboardTurn turn;
        WindowHarness harness;
        chooseTab(harness.at(Tabs), 3);
        copyFiles({L"C:\\d\\b.dll"});
        pasteFromContextMenu(harness.at(WriteBackProgramBox));
        EXPECT_EQ(textOf(harness.at(WriteBackProgramBox)), "C:\\d\\b.dll");
        EXPECT_EQ(textOf(harness.at(WriteBackComparisonBox)), "C:\\d\\b.dll.a.txt");
    }
    {
        // A box that takes typing takes the clipboard's text as typed, as an edit box does.
        const ClipboardTurn turn;
        WindowHarness harness;
        copyText(L"C:\\d\\out.txt");
        pressControlV(harness.window().handle(), harness.at(ExtractComparisonBox));
        EXPECT_EQ(textOf(harness.at(ExtractComparisonBox)), "C:\\d\\out.txt");
        EXPECT_EQ(harness.model().text(ExtractComparisonBox), "C:\\d\\out.txt");
    }
}

}  // namespace
