// The Windows program in window mode, driven from outside as a user would: the test starts
// telmo-import.exe with a mode word, finds the open-file dialog among the program's windows, types
// the path of the input file and accepts it, then sees the closing message box and, while it is
// shown, checks the progress window's caption, client size and border through the Win32 API.
// It needs a display (under wine: Xvfb).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "files/folder_lock.h"
#include "files/paths.h"
#include "tests/support/test_archive.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kFileNameCombo = 0x47C;  // cmb13: the file-name box of the open dialog
constexpr int kFileNameEdit = 0x480;   // edt1: the same in the dialog's older form
constexpr int kFileTypeCombo = 0x470;  // cmb1: the open dialog's filter entries

std::wstring Wide(const std::string& utf8) {
  return PathFromUtf8(utf8).wstring();
}

std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

// The visible top-level windows of process `pid` for which `wanted` holds.
std::vector<HWND> WindowsOf(DWORD pid, const std::function<bool(HWND)>& wanted) {
  struct Search {
    DWORD pid;
    const std::function<bool(HWND)>* wanted;
    std::vector<HWND> found;
  } search{pid, &wanted, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s.pid && IsWindowVisible(window) && (*s.wanted)(window)) {
          s.found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits until `find` gives a window, or the program ends, or patience runs out.
HWND WaitFor(HANDLE process, const std::function<HWND()>& find) {
  const auto end = Clock::now() + kPatience;
  while (Clock::now() < end) {
    if (HWND window = find()) return window;
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

// The dialog box of `pid` (class "#32770") that holds a child for which `wanted` holds.
HWND DialogWith(DWORD pid, const std::function<bool(HWND)>& wanted) {
  for (HWND dialog : WindowsOf(pid, [](HWND w) { return ClassOf(w) == L"#32770"; })) {
    struct Search {
      const std::function<bool(HWND)>* wanted;
      bool found;
    } search{&wanted, false};
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM data) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(data);
          s.found = (*s.wanted)(child);
          return !s.found;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return dialog;
  }
  return nullptr;
}

// The edit field where the open dialog takes a typed file name.
HWND FileNameField(HWND dialog) {
  if (HWND combo = GetDlgItem(dialog, kFileNameCombo)) {
    if (HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
    return combo;
  }
  return GetDlgItem(dialog, kFileNameEdit);
}

// The first descendant of `parent` of class `name`.
HWND DescendantOfClass(HWND parent, const std::wstring& name) {
  struct Search {
    const std::wstring* name;
    HWND found;
  } search{&name, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (ClassOf(child) == *s.name) s.found = child;
        return s.found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The names the open dialog's file list shows, read out of the program's memory (the list view
// takes a pointer into the process that owns it), sorted; waits until it shows `at_least`.
std::vector<std::wstring> ListedNames(HANDLE process, HWND dialog, size_t at_least) {
  std::vector<std::wstring> names;
  const auto end = Clock::now() + std::chrono::seconds(10);
  do {
    names.clear();
    HWND list = DescendantOfClass(dialog, L"SysListView32");
    if (list == nullptr) continue;
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    constexpr size_t kUnits = 512;
    void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kUnits * sizeof(wchar_t),
                                  MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr) break;
    auto* remote_text = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
    for (int i = 0; i < count; ++i) {
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = remote_text;
      item.cchTextMax = kUnits;
      WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
      const auto units = static_cast<size_t>(SendMessageW(
          list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote)));
      std::wstring name(units, L'\0');
      ReadProcessMemory(process, remote_text, name.data(), units * sizeof(wchar_t), nullptr);
      names.push_back(name);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    if (names.size() >= at_least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < end);
  std::sort(names.begin(), names.end());
  return names;
}

// The entries of the open dialog's list of file types.
std::vector<std::wstring> FilterEntries(HWND dialog) {
  std::vector<std::wstring> entries;
  HWND combo = GetDlgItem(dialog, kFileTypeCombo);
  const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::wstring text(
        static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0)) + 1,
        L'\0');
    text.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                 reinterpret_cast<LPARAM>(text.data()))));
    entries.push_back(text);
  }
  return entries;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_.hProcess != nullptr) {
      if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(process_.hProcess, 1);
      }
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }

  // Starts the program with `mode`, `--archive` and the scratch archive, then `after` (the rest of
  // the command line as it is written there).
  void Start(const std::string& mode, const std::wstring& after = L"") {
    const fs::path program = fs::path(TELMO_BINARY_DIR) / "telmo-import.exe";
    std::wstring command = L"\"" + program.wstring() + L"\" " + Wide(mode) + L" --archive \"" +
                           archive_.dir().wstring() + L"\"" + after;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process_));
  }

  // The open-file dialog, once it is shown; null when none came.
  HWND WaitForOpenDialog() {
    const DWORD pid = process_.dwProcessId;
    return WaitFor(process_.hProcess, [&] {
      HWND found = DialogWith(pid, [](HWND) { return true; });
      return found != nullptr && FileNameField(found) != nullptr ? found : nullptr;
    });
  }

  // Types `input` into the open-file dialog once it is shown and accepts it; false when no dialog
  // came.
  bool AnswerOpenDialog(const fs::path& input) {
    HWND dialog = WaitForOpenDialog();
    if (dialog == nullptr) return false;
    SendMessageW(FileNameField(dialog), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(input.wstring().c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return true;
  }

  // The message box whose text begins with `prefix`, once it is shown, with its text in `message`.
  HWND WaitForMessage(const std::wstring& prefix, std::wstring& message) {
    return WaitFor(process_.hProcess, [&] {
      return DialogWith(process_.dwProcessId, [&](HWND child) {
        message = TextOf(child);
        return message.rfind(prefix, 0) == 0;
      });
    });
  }

  // Closes `box` and waits for the program to end; its exit code, or 1 when it does not end.
  DWORD CloseAndWaitForTheEnd(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    if (WaitForSingleObject(process_.hProcess,
                            static_cast<DWORD>(std::chrono::milliseconds(kPatience).count())) !=
        WAIT_OBJECT_0) {
      return 1;
    }
    DWORD exit_code = 1;
    GetExitCodeProcess(process_.hProcess, &exit_code);
    return exit_code;
  }

  // Whether the program has ended, and with which exit code, for a failure's message.
  std::string Ended() const {
    DWORD exit_code = 0;
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_.hProcess, &exit_code)) {
      return "the program still runs";
    }
    return "the program ended with exit code " + std::to_string(exit_code);
  }

  testing::TempArchive archive_;
  PROCESS_INFORMATION process_{};
};

TEST_F(Win32WindowTest, ChosenFileIsConvertedAndTheWindowIsAsSpecified) {
  // A Cyrillic folder and file name: the path reaches the program only through the dialog.
  const fs::path folder = archive_.dir() / PathFromUtf8("Входящие");
  fs::create_directory(folder);
  const std::string name = "ДОХОД_2НДФЛ_7701_7701234567_2006.xml";
  const fs::path input = folder / PathFromUtf8(name);
  fs::copy_file(fs::path(TELMO_SOURCE_DIR) / "samples" / "input" / PathFromUtf8(name), input);

  Start("IMPORTXML06");
  const DWORD pid = process_.dwProcessId;
  ASSERT_TRUE(AnswerOpenDialog(input)) << "no open-file dialog; " << Ended();

  std::wstring message;
  HWND box = WaitForMessage(Wide("Добавлено "), message);
  ASSERT_NE(box, nullptr) << "no closing message";

  HWND window = WaitFor(process_.hProcess, [&] {
    const auto found = WindowsOf(pid, [](HWND w) { return ClassOf(w) != L"#32770"; });
    return found.empty() ? nullptr : found.front();
  });
  ASSERT_NE(window, nullptr) << "no progress window";
  EXPECT_EQ(TextOf(window), Wide("Чтение файла..."));
  RECT client{};
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right - client.left, 435);
  // The bar, and the status line and "Отмена" under it.
  EXPECT_EQ(client.bottom - client.top, 72);
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(IsIconic(window));

  EXPECT_EQ(CloseAndWaitForTheEnd(box), 0u) << Ended();
  EXPECT_FALSE(testing::ReadTable(archive_.File("Tmp/SPS.DBF")).empty());
  // The same conversion run in this process closes with the same message.
  testing::TempArchive again;
  const std::vector<std::string> expected =
      testing::RunMode(testing::Mode("IMPORTXML06"), again, input);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(message, Wide(expected.back()));
}

TEST_F(Win32WindowTest, WordsAfterTheModeWordAreIgnored) {
  const fs::path input = archive_.dir() / "export.txt";
  testing::WriteFile(input, testing::In1251("__________\r\nНазвание: Альфа\r\n__________\r\n"));

  // Words of the archive's menus after the options: a plain word, a folder with its closing
  // backslash, unknown switches.
  Start("KOMPAS2QUICKSALES", L" EXTRA C:\\TELMO\\ --bogus -x --bogus=1");
  ASSERT_TRUE(AnswerOpenDialog(input)) << "no open-file dialog; " << Ended();
  std::wstring message;
  HWND box = WaitForMessage(Wide("Добавлено "), message);
  ASSERT_NE(box, nullptr) << "no closing message; " << Ended();
  EXPECT_EQ(message, Wide("Добавлено 1 строк"));
  EXPECT_EQ(CloseAndWaitForTheEnd(box), 0u) << Ended();
  EXPECT_NE(testing::ReadFile(archive_.dir() / "CRM.txt").find(testing::In1251("Альфа\t")),
            std::string::npos);
}

// The one entry of IMPORTXML06 offers all three of its file kinds, the Cyrillic one included, and
// nothing else; "Все файлы (*.*)" comes second.
TEST_F(Win32WindowTest, DialogOffersEveryFileTheModeReads) {
  const fs::path folder = archive_.dir() / "in";
  fs::create_directory(folder);
  for (const char* name : {"ДОХОД_2НДФЛ_7701_2006.xml", "NO_NDFL2_7701_2020.xml",
                           "NO_NDFL6.2_7701_2021.xml", "other.txt"}) {
    testing::WriteFile(folder / PathFromUtf8(name), "x");
  }
  Start("IMPORTXML06");
  HWND dialog = WaitForOpenDialog();
  ASSERT_NE(dialog, nullptr) << "no open-file dialog; " << Ended();
  // Into the folder, as a user goes there by typing it.
  SendMessageW(FileNameField(dialog), WM_SETTEXT, 0,
               reinterpret_cast<LPARAM>(folder.wstring().c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  const std::vector<std::wstring> names = ListedNames(process_.hProcess, dialog, 3);
  EXPECT_EQ(names, (std::vector<std::wstring>{Wide("NO_NDFL2_7701_2020.xml"),
                                              Wide("NO_NDFL6.2_7701_2021.xml"),
                                              Wide("ДОХОД_2НДФЛ_7701_2006.xml")}));
  EXPECT_EQ(FilterEntries(dialog),
            (std::vector<std::wstring>{
                Wide("Справки 2-НДФЛ (ДОХОД_2НДФЛ_*.xml;NO_NDFL2_*.xml;NO_NDFL6.2_*.xml)"),
                Wide("Все файлы (*.*)")}));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, 60000), WAIT_OBJECT_0) << Ended();
  DWORD exit_code = 1;
  GetExitCodeProcess(process_.hProcess, &exit_code);
  EXPECT_EQ(exit_code, 0u);
}

// The close button and "Отмена" ask once; a stop confirmed ends the run with exit code 1, no
// error box, and every file of the archive as it was.
TEST_F(Win32WindowTest, AStoppedRunLeavesTheArchiveAsItWas) {
  const fs::path input = archive_.dir() / "export.txt";
  testing::WriteFile(input, testing::In1251("__________\r\nНазвание: Альфа\r\n__________\r\n"));
  const std::map<std::string, std::string> before = testing::FilesBelow(archive_.dir());
  Start("KOMPAS2QUICKSALES");
  HWND dialog = WaitForOpenDialog();
  ASSERT_NE(dialog, nullptr) << "no open-file dialog; " << Ended();
  // The stop waits in the progress window's queue until the run handles its input.
  const auto progress =
      WindowsOf(process_.dwProcessId, [](HWND w) { return ClassOf(w) == L"TelmoImportProgress"; });
  ASSERT_EQ(progress.size(), 1u);
  PostMessageW(progress[0], WM_CLOSE, 0, 0);
  ASSERT_TRUE(AnswerOpenDialog(input));
  std::wstring question;
  HWND box = WaitForMessage(Wide("Прервать загрузку?"), question);
  ASSERT_NE(box, nullptr) << "no question; " << Ended();
  EXPECT_EQ(question, Wide("Прервать загрузку? Таблицы останутся прежними."));
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
  ASSERT_EQ(WaitForSingleObject(process_.hProcess, 60000), WAIT_OBJECT_0) << Ended();
  DWORD exit_code = 0;
  GetExitCodeProcess(process_.hProcess, &exit_code);
  EXPECT_EQ(exit_code, 1u);
  std::map<std::string, std::string> after = testing::FilesBelow(archive_.dir());
  std::erase_if(after,
                [](const auto& file) { return file.first.ends_with(FolderLock::kFileName); });
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace telmo
