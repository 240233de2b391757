// Window texts under wine: a small dialog built from a template in memory.
#include "Setup/Setup/setupObject.hpp"
#include "Setup/Setup/base/setupTexts.hpp"
#include "Setup/Common/paths.hpp"
#include "Setup/Setup/ui/setupUiHelpers.hpp"
#include "Setup/Setup/tests/setupTestHelpers.hpp"
#include "enginelib/Stringtable/stringtable.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <vector>

namespace
{
// A dialog template: a caption and controls, each (class atom, id, text).
class DialogTemplate
{
public:
  // The parts must follow in the order Windows reads them: fixed header, menu, class, caption,
  // then the font size and face, which are expected because DS_SETFONT is set. The controls
  // argument goes into the header, so it must equal the number of Control calls that follow.
  DialogTemplate(const wchar_t *caption, int controls)
  {
    DLGTEMPLATE t = {};
    // Without WS_VISIBLE the dialog is created but not shown.
    t.style = WS_POPUP | WS_CAPTION | DS_SETFONT;
    t.cdit = (WORD)controls;
    t.cx = 200;
    t.cy = 100;
    Raw(&t, sizeof(t));
    Word(0); // no menu
    Word(0); // the standard dialog class
    Text(caption);
    Word(8);
    Text(L"MS Shell Dlg");
  }
  void Control(WORD atom, WORD id, const wchar_t *text, int y)
  {
    // Each item must start on a 4-byte boundary. The buffer counts 2-byte words, so an odd size
    // gets one zero word first.
    Align();
    DLGITEMTEMPLATE item = {};
    item.style = WS_CHILD | WS_VISIBLE;
    item.x = 5;
    item.y = (short)y;
    item.cx = 180;
    item.cy = 12;
    item.id = id;
    Raw(&item, sizeof(item));
    // This mark says that the next word is a class atom and not the start of a class name.
    Word(0xFFFF);
    Word(atom);
    Text(text);
    Word(0); // no creation data
  }
  // The pointer leads into _words, so it is good only until the next Control call or the end of
  // this object.
  const DLGTEMPLATE *Get() const { return reinterpret_cast<const DLGTEMPLATE *>(_words.data()); }

private:
  // The size is in bytes and is halved to words, so it must be even.
  void Raw(const void *p, size_t n)
  {
    const WORD *w = static_cast<const WORD *>(p);
    _words.insert(_words.end(), w, w + n / 2);
  }
  void Word(WORD w) { _words.push_back(w); }
  void Text(const wchar_t *s)
  {
    for (; *s; s++) _words.push_back((WORD)*s);
    _words.push_back(0);
  }
  void Align()
  {
    if (_words.size() % 2) _words.push_back(0);
  }
  std::vector<WORD> _words;
};

// FALSE leaves each message to the default dialog handling.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

CString TextOf(HWND window)
{
  wchar_t buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return CString(buffer);
}

TEST(SetupWindows, LocalizeWindowTree)
{
  GLanguage = RString("English");
  // After the C++ escapes the table holds \" around the name, and the window must show plain
  // quotes.
  LoadTestTable("LANGUAGE,English\n"
                "SETUP_DIALOG_TITLE,%0 Setup\n"
                "SETUP_WELCOME,Welcome to \\\"%0\\\"\n"
                "SETUP_EMPTY,\n");
  SetupGlobalsScope globals;
  GAppName = W("Frostvale");
  DialogTemplate dialog(L"$SETUP_DIALOG_TITLE", 4);
  dialog.Control(0x0082, 100, L"$SETUP_WELCOME", 5);
  dialog.Control(0x0082, 101, L"Plain text", 20);
  // One text may hold several names, each replaced where it stands. An entry with an empty text
  // and a name not in the table give different markers.
  dialog.Control(0x0080, 102, L"$SETUP_EMPTY and $MISSING", 35);
  // A "$" with no name after it stays, and so does a percent sign.
  dialog.Control(0x0081, 103, L"100% sure, 5$", 50);
  HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), nullptr, Quiet, 0);
  ASSERT_NE(window, nullptr);
  LocalizeWindowTree(window);
  EXPECT_EQ(U8(TextOf(window)), "Frostvale Setup");
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 100))), "Welcome to \"Frostvale\"");
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 101))), "Plain text");
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 102))), "SETUP_EMPTY ... not localized! and !!! MISSING STRING");
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 103))), "100% sure, 5$");

  // The padded form puts one space before the text; the plain setter below adds none.
  SetStaticTextPadded(GetDlgItem(window, 101), L"C:\\Games\\a.bin");
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 101))), " C:\\Games\\a.bin");
  SetWindowTextOf(GetDlgItem(window, 101), W("set"));
  EXPECT_EQ(U8(TextOf(GetDlgItem(window, 101))), "set");
  DestroyWindow(window);
  ClearTestTables();
}

// The same conditions as natively, over a real temporary folder through the
// Win32 side of the system interface.
TEST(SetupWindows, CheckConditionOnDisk)
{
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // GetTempPathW returns a path ending in a backslash, so the name is added directly.
  CString folder = CString(temp) + L"setupcore-condition";
  CreateDirectoryW(folder, nullptr);
  CreateDirectoryW(folder + L"\\sub", nullptr);
  HANDLE f = CreateFileW(folder + L"\\present.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The file was opened without sharing, so it must be closed before the tree can be deleted.
  CloseHandle(f);
  CSetupObject setup;
  setup._installDir = folder;
  struct Case
  {
    const wchar_t *condition;
    bool expected;
  } cases[] = {{L"present.txt", true}, {L"!present.txt", false}, {L"sub", false}, {L"!sub", true},
               {L"missing.txt", false}, {L"!missing.txt", true}, {L"", true}};
  for (const Case &c : cases) EXPECT_EQ(setup.CheckCondition(CString(c.condition), CString()), c.expected) << U8(CString(c.condition));
  EXPECT_TRUE(setup.CheckCondition(CString(L"present.txt"), folder + L"\\"));
  DeleteDirectoryTreeW(folder, true);
  // The folder itself must be gone too, not just its contents.
  EXPECT_EQ(GetFileAttributesW(folder), INVALID_FILE_ATTRIBUTES);
}
} // namespace
#endif
