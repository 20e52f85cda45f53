/*
 * Shows a run in a fixed-size Win32 window with a bar, a status line and a cancel button, and asks
 * the user through the system's dialogs. The run does its work on the same thread that owns the
 * window, so messages are handled only where these methods pump them. Painting is let through
 * after each update, while input waits until StopAsked drains the queue; there the window
 * procedure sets a flag through the pointer kept in the window, and StopAsked returns and clears
 * it. Text arrives in 1251 or UTF-8 and is widened just before each system call.
 */
#include "app/win32/progress_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "run/program.h"
#include "text/codepage.h"

namespace telmo {

namespace {

constexpr int kClientWidth = 435;
constexpr int kBarHeight = 34;
// Under the bar: the status line on the left, "Отмена" on the right.
constexpr int kMargin = 6;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 26;
// 34 + 26 + 2 * 6 = 72 pixels: the bar, then the button row with a margin above and below it.
constexpr int kClientHeight = kBarHeight + kButtonHeight + 2 * kMargin;
// IDCANCEL is also the command that IsDialogMessageW sends for Esc, so the key takes the same path
// as the button.
constexpr int kCancelId = IDCANCEL;
constexpr wchar_t kWindowClass[] = L"TelmoImportProgress";
constexpr wchar_t kMessageTitle[] = L"telmo-import";
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
// Longest path the dialog can return, in UTF-16 units.
constexpr size_t kPathUnits = 32768;

std::wstring WideFromUtf8(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of zero, so empty text never reaches it.
  if (utf8.empty()) return {};
  // The first call only measures. As the length is passed explicitly, the count includes no
  // terminating null and fits the string exactly.
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

// 1251 text as UTF-16, through the program's own 1251 table (the same one that names files).
std::wstring WideFrom1251(std::string_view text_1251) {
  return WideFromUtf8(Utf8From1251(text_1251));
}

// The close button and "Отмена" ask the run to stop; the window stays until the run closes it.
LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for the messages sent while CreateWindowExW is still running, since the constructor
  // stores the pointer only afterwards.
  auto* view = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_CLOSE ||
      (message == WM_COMMAND && LOWORD(wparam) == kCancelId && HIWORD(wparam) == BN_CLICKED)) {
    if (view != nullptr) view->AskToStop();
    // WM_CLOSE must not go on to DefWindowProcW, which would destroy the window while the run
    // still uses its handles.
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void RegisterWindowClass() {
  // The static makes registration happen once per process, however many windows are built; a
  // second registration of the same name would fail. If it fails, the constructor finds out when
  // no window can be created.
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProcedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A class background given as a system colour is its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0;
  }();
  (void)registered;
}

// A child control of `parent` in the dialogs' font.
HWND Control(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
             int x, int y, int width, int height) {
  // For a child window the menu argument carries the control's id, which comes back in WM_COMMAND.
  HWND control = CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE | style, x, y, width,
                                 height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
  SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               FALSE);
  return control;
}

// Paints what is waiting to be painted; input stays queued.
void ProcessPaintMessages() {
  MSG message;
  // A window that does not validate its area gets WM_PAINT again and again, so the count bounds
  // the loop.
  for (int i = 0; i < 64 && PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) {
    DispatchMessageW(&message);
  }
}

}  // namespace

ProgressWindow::ProgressWindow(Clock clock) : ProgressView(std::move(clock)) {
  RegisterWindowClass();
  // The constants measure the client area; the call widens the rectangle by caption and borders.
  // Its left and top turn negative, so the outer size is the difference of the edges.
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
  static const std::wstring caption = WideFromUtf8("Чтение файла...");
  // Created without WS_VISIBLE: the window stays hidden until SetVisible(true).
  window_ = CreateWindowExW(0, kWindowClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window_ == nullptr) throw Error::Io("не удаётся создать окно загрузки");
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  bar_ = Control(window_, PROGRESS_CLASSW, nullptr, 0, 0, 0, 0, kClientWidth, kBarHeight);
  SendMessageW(bar_, PBM_SETRANGE32, 0, 100);
  SendMessageW(bar_, PBM_SETPOS, 0, 0);
  // The width is 435 - 90 - 3 * 6 = 327, so the line spans 6 to 333 and the button starts at 339,
  // one margin further on.
  status_ = Control(window_, L"STATIC", L"", SS_LEFTNOWORDWRAP | SS_CENTERIMAGE, 0, kMargin,
                    kBarHeight + kMargin, kClientWidth - kButtonWidth - 3 * kMargin, kButtonHeight);
  static const std::wstring cancel = WideFromUtf8("Отмена");
  cancel_ = Control(window_, L"BUTTON", cancel.c_str(), BS_PUSHBUTTON | WS_TABSTOP, kCancelId,
                    kClientWidth - kButtonWidth - kMargin, kBarHeight + kMargin, kButtonWidth,
                    kButtonHeight);
  Centre();
}

ProgressWindow::~ProgressWindow() {
  // Destroying the window destroys its child controls too.
  if (window_ != nullptr) DestroyWindow(window_);
}

// Places the window, its frame included, in the middle of the screen's work area.
void ProgressWindow::Centre() {
  RECT work{};
  RECT frame{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(window_, &frame)) {
    return;
  }
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  // The work area need not start at 0, for instance with a taskbar on the left, hence its own left
  // and top are added. With a work area 1920 wide from 0 and a window 441 wide, x is 1479 / 2 =
  // 739.
  SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ProgressWindow::ShowProgress(const BarScale& bar, const std::string& status_1251) {
  // Range before position: the bar clamps a position to the range it has at that moment.
  SendMessageW(bar_, PBM_SETRANGE32, 0, bar.range);
  SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(bar.value), 0);
  SetWindowTextW(status_, WideFrom1251(status_1251).c_str());
  // A hidden window still takes the new values, so they are there when it is shown.
  if (!IsWindowVisible(window_)) return;
  // UpdateWindow paints only this window; the bar and the status line get their turn in
  // ProcessPaintMessages.
  UpdateWindow(window_);
  ProcessPaintMessages();
}

bool ProgressWindow::StopAsked() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Handles Tab, Esc and the like; a message it has processed must not be dispatched a second
    // time.
    if (IsDialogMessageW(window_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Clearing the flag makes each request count once; several clicks since the last call merge into
  // one.
  return std::exchange(stop_asked_, false);
}

bool ProgressWindow::Confirm(const std::string& question_1251) {
  // A minimized window still counts as visible, so both are tested: it would hide a box that it
  // owns.
  const bool owns = IsWindowVisible(window_) && !IsIconic(window_);
  // "No" is the default button, so a stray Enter does not confirm. A box that could not be shown
  // also counts as no.
  const int answer = MessageBoxW(owns ? window_ : nullptr, WideFrom1251(question_1251).c_str(),
                                 kMessageTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  ProcessPaintMessages();
  return answer == IDYES;
}

void ProgressWindow::SetWindowState(WindowState state) {
  // Remembered even while the window is hidden; SetVisible applies it when the window is next
  // shown.
  state_ = state;
  if (IsWindowVisible(window_)) {
    ShowWindow(window_, state == WindowState::kMinimized ? SW_SHOWMINIMIZED : SW_RESTORE);
  }
  if (state == WindowState::kNormal) Centre();
  ProcessPaintMessages();
}

void ProgressWindow::SetVisible(bool visible) {
  // IsWindowVisible returns any nonzero value for true, so it is compared with FALSE before being
  // matched with a bool.
  if (visible == (IsWindowVisible(window_) != FALSE)) return;
  if (!visible) {
    ShowWindow(window_, SW_HIDE);
  } else {
    ShowWindow(window_, state_ == WindowState::kMinimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_);
  }
  ProcessPaintMessages();
}

void ProgressWindow::ShowMessage(std::string_view text) {
  // Brought up to date first, because MessageBoxW holds up the run until it is answered.
  ShowCurrentProgress();
  const bool owns = IsWindowVisible(window_) && !IsIconic(window_);
  MessageBoxW(owns ? window_ : nullptr, WideFrom1251(text).c_str(), kMessageTitle,
              MB_OK | MB_ICONINFORMATION);
  ProcessPaintMessages();
}

std::optional<std::filesystem::path> ProgressWindow::AskForFile(std::string_view filter) {
  const std::wstring filter_text = DialogFilterText(filter);
  // The buffer is input as well as output: its leading null means that no file name is proposed.
  std::vector<wchar_t> chosen(kPathUnits, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  // No owner: the progress window is minimized now, and a minimized owner hides its dialogs.
  dialog.hwndOwner = nullptr;
  dialog.lpstrFilter = filter_text.empty() ? nullptr : filter_text.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen.data();
  dialog.nMaxFile = static_cast<DWORD>(chosen.size());
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  const bool accepted = GetOpenFileNameW(&dialog) != FALSE;
  ProcessPaintMessages();
  // Cancelling and a failure of the dialog both give no path.
  if (!accepted || chosen[0] == L'\0') return std::nullopt;
  return std::filesystem::path(std::wstring(chosen.data()));
}

void ProgressWindow::Close() {
  ShowCurrentProgress();
  // Only hides the window; the handles stay valid until the destructor.
  ShowWindow(window_, SW_HIDE);
}

std::wstring DialogFilterText(std::string_view filter_1251) {
  std::wstring text;
  if (filter_1251.empty()) return text;
  const std::wstring filter = WideFrom1251(filter_1251);
  size_t at = 0;
  while (at <= filter.size()) {
    const size_t bar = filter.find(L'|', at);
    if (bar == std::wstring::npos) break;
    // The last pattern has no bar after it: find then gives npos, the largest size_t, and min
    // turns it into the end of the text.
    const size_t end = std::min(filter.find(L'|', bar + 1), filter.size());
    const std::wstring patterns = filter.substr(bar + 1, end - bar - 1);
    // For "Все файлы|*.*" bar is 9 and end is 13, which adds "Все файлы (*.*)", a null, "*.*" and
    // a null; at becomes 14 and the loop ends. The nulls are added as characters, since a string
    // literal would stop at them. A last description without a bar is dropped.
    text += filter.substr(at, bar - at) + L" (" + patterns + L")" + L'\0' + patterns + L'\0';
    at = end + 1;
  }
  text.push_back(L'\0');
  return text;
}

void ShowErrorBox(const std::string& utf8_text) {
  MessageBoxW(nullptr, WideFromUtf8(utf8_text).c_str(), kMessageTitle, MB_OK | MB_ICONERROR);
}

int RunWindowMode(const std::string&, const ImportMode& mode,
                  const std::filesystem::path& archive_dir, platform::FileSystem& files) {
  // A console opened only for this process (a start from the archive or the desktop) would stand
  // beside the window for the whole run: let it go. A console shared with a shell stays.
  DWORD processes[2];
  // Room for two ids is enough to tell one process from several: a longer list returns its full
  // count, and no console at all returns 0.
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  return RunShowingError(
      [&] {
        // Declared before the window, so it outlives it; an exception leaving the lambda destroys
        // both, the window first.
        Program program = LoadProgram(archive_dir, files);
        ProgressWindow window;
        RunImportMode(mode, window, program);
      },
      &ShowErrorBox);
}

}  // namespace telmo
