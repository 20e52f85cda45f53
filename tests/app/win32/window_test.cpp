// The Windows program in window mode, driven from outside as a user would: the test starts
// telmo-import.exe with a mode word, finds the open-file dialog among the program's windows, types
// the path of the input file and accepts it, then sees the closing message box and, while it is
// shown, checks the progress window's caption, client size and border through the Win32 API.
// It needs a display (under wine: Xvfb).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_archive.h"
#include "files/paths.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(60);
constexpr int kFileNameCombo = 0x47C;  // cmb13: the file-name box of the open dialog
constexpr int kFileNameEdit = 0x480;   // edt1: the same in the dialog's older form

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

  // Types `input` into the open-file dialog once it is shown and accepts it; false when no dialog
  // came.
  bool AnswerOpenDialog(const fs::path& input) {
    const DWORD pid = process_.dwProcessId;
    HWND dialog = WaitFor(process_.hProcess, [&] {
      HWND found = DialogWith(pid, [](HWND) { return true; });
      return found != nullptr && FileNameField(found) != nullptr ? found : nullptr;
    });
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
  EXPECT_EQ(client.bottom - client.top, 34);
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

}  // namespace
}  // namespace telmo
