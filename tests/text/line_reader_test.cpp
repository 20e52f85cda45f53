#include "text/line_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/test_archive.h"
#include "tests/support/test_file_system.h"
#include "text/codepage.h"

namespace telmo {
namespace {

namespace fs = std::filesystem;
using testing::WriteFile;

// The edge cases below count on this being the amount the reader fetches in one fill. With another
// size in the reader they could still pass, but their CR, LF and Ctrl-Z would no longer fall on an
// edge.
constexpr size_t kBufferSize = 64 * 1024;

class LineReaderTest : public ::testing::Test {
 protected:
  // Every call uses the same file name, so a test has one input at a time and should be done
  // reading it before the next Write.
  fs::path Write(std::string_view bytes) {
    const fs::path path = scratch_ / "input.txt";
    WriteFile(path, bytes);
    return path;
  }

  // AtEnd is asked before each read, so an empty file gives no lines instead of one empty line.
  std::vector<std::string> ReadAll(std::string_view bytes) {
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(bytes));
    std::vector<std::string> lines;
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      lines.push_back(line);
    }
    return lines;
  }

  int CountBySkipping(std::string_view bytes) {
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(bytes));
    int count = 0;
    while (!reader.AtEnd()) {
      reader.SkipLine();
      ++count;
    }
    return count;
  }

  // SkipLines from the start; the reader is at its end afterwards.
  int64_t CountAtOnce(std::string_view bytes) {
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(bytes));
    const int64_t count = reader.SkipLines();
    EXPECT_TRUE(reader.AtEnd());
    return count;
  }

  testing::ScratchDir scratch_;
  // Initialised from scratch_, and members are built in the order of their declaration, so
  // scratch_ has to stay above it.
  const fs::path& dir_ = scratch_.path();
};

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(LineReaderTest, SplitsLinesByTheRules) {
  // A CR in the readable bytes makes CR the line end, and an LF is then dropped only right after a
  // CR: "one\ntwo\r\nthree\n" gives "one\ntwo" and "three\n". In "cr cr lf" the first CR ends "a"
  // and the second, with its LF, ends an empty line. A CR behind the Ctrl-Z does not count, so the
  // text before it is still split at LF. One literal is cut between \x1a and "e" because a hex
  // escape would take that letter as a further digit.
  const std::vector<LineCase> cases = {
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"last line without crlf", "one\r\ntwo", {"one", "two"}},
      {"ctrl-z after the last line", "one\r\ntwo\r\n\x1a", {"one", "two"}},
      {"nothing after ctrl-z is read", "one\r\n\x1atwo\r\nthree\r\n", {"one"}},
      {"ctrl-z inside a line ends the file",
       "on\x1a"
       "e\r\ntwo\r\n",
       {"on"}},
      {"lf alone inside a file with cr", "one\ntwo\r\nthree\n", {"one\ntwo", "three\n"}},
      {"lf before cr stays in the line", "one\n\r\ntwo", {"one\n", "two"}},
      {"lf only", "one\ntwo\nthree\n", {"one", "two", "three"}},
      {"lf only, last line without lf", "one\n\ntwo", {"one", "", "two"}},
      {"lf only, ctrl-z ends the file", "one\ntwo\n\x1athree\r\n", {"one", "two"}},
      {"one lf", "\n", {""}},
      {"cr alone ends a line", "one\rtwo\r", {"one", "two"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
      {"one empty line", "\r\n", {""}},
      {"empty file", "", {}},
      {"only ctrl-z", "\x1a", {}},
      {"bytes are not converted",
       std::string("\xcf\xf0\xe8\0x\r\n", 7),
       {std::string("\xcf\xf0\xe8\0x", 5)}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
    EXPECT_EQ(CountBySkipping(c.bytes), static_cast<int>(c.lines.size())) << c.name;
    EXPECT_EQ(CountAtOnce(c.bytes), static_cast<int64_t>(c.lines.size())) << c.name;
    EXPECT_EQ(Strings(SplitLines(c.bytes)), c.lines) << c.name;
  }
}

// Counting a buffer at a time gives the lines read one by one, whatever falls on the edges of the
// buffer fills: CR LF split by them, a Ctrl-Z, long lines, and lines read before the count.
TEST_F(LineReaderTest, SkipLinesCountsWhatReadingFinds) {
  // 65535 bytes, so the byte appended next is the last one of the first fill and the one after it
  // opens the second.
  const std::string edge(kBufferSize - 1, 'x');
  std::vector<std::string> files = {
      edge + "\r\nsecond\r\n",
      edge + "\r\n",
      edge + "\r",
      edge + "\r\x1a" + "a\r",
      edge + "x\n\ny",
      edge + "x\x1a\r\n",
      std::string(3 * kBufferSize, 'z') + "\r\n\r",
  };
  // A fixed seed and unsigned arithmetic, which wraps by definition, give the same files on every
  // run, so a failing index can be reproduced.
  uint32_t seed = 12345;
  const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', '\x1a'};
  for (int file = 0; file < 12; ++file) {
    std::string bytes;
    // From 32768 bytes for file 0 up to 273066 for file 11, that is from half a fill to more than
    // four, before any CR is removed.
    const size_t size = kBufferSize / 2 + static_cast<size_t>(file) * kBufferSize / 3;
    for (size_t i = 0; i < size; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Ctrl-Z rarely, so that most files run on past a buffer fill.
      const uint32_t pick = (seed >> 16) % 1000;
      // The remainder picks among the first six entries, four of which are CR or LF, so lines are
      // short and line ends of every mix are frequent.
      bytes += pick == 0 ? '\x1a' : alphabet[pick % 6];
    }
    if (file % 3 == 0) std::erase(bytes, '\r');  // files of LF lines
    files.push_back(bytes);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<std::string> lines = ReadAll(files[i]);
    EXPECT_EQ(CountAtOnce(files[i]), static_cast<int64_t>(lines.size())) << i;
    // With no lines the expected count below would be -1, and with one line nothing would be left
    // to count after the first read.
    if (lines.size() < 2) continue;
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(files[i]));
    std::string line;
    // Reading one line first makes SkipLines start in the middle of the file, from whatever state
    // ReadLine left behind.
    reader.ReadLine(line);
    EXPECT_EQ(reader.SkipLines(), static_cast<int64_t>(lines.size()) - 1) << i;
    EXPECT_TRUE(reader.AtEnd()) << i;
  }
}

TEST_F(LineReaderTest, EmptyFileIsAtEndAtOnce) {
  LineReader reader;
  reader.Open(platform::SystemFileSystem(), Write(""));
  EXPECT_TRUE(reader.AtEnd());
  // The old text shows that ReadLine empties the string even when there is nothing left to read.
  std::string line = "left over";
  reader.ReadLine(line);
  EXPECT_EQ(line, "");
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(LineReaderTest, LfAfterCrIsConsumedAcrossBufferFills) {
  // The CR is the last byte of the first fill and the LF the first byte of the next.
  const std::string first(kBufferSize - 1, 'x');
  // If the reader forgot the CR when it refilled, the LF would stay and the second line would be
  // "\nsecond".
  const std::vector<std::string> lines = ReadAll(first + "\r\nsecond\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], "second");
}

// A CR in the last byte of a fill ends its line before the reader can see what follows. Text after
// it has to be kept whole, while the end of the file or a Ctrl-Z must not add an empty line.
TEST_F(LineReaderTest, CrAtTheEndOfAFillFollowedByText) {
  const std::string first(kBufferSize - 1, 'x');
  EXPECT_EQ(ReadAll(first + "\rsecond"), (std::vector<std::string>{first, "second"}));
  EXPECT_EQ(ReadAll(first + "\r"), (std::vector<std::string>{first}));
  EXPECT_EQ(ReadAll(first + "\r\x1a" + "after"), (std::vector<std::string>{first}));
}

TEST_F(LineReaderTest, CtrlZAtTheStartOfTheNextFillEndsTheFile) {
  // A full fill without a line end: the text before the Ctrl-Z still counts as a line, and the CR
  // LF after it is not read.
  const std::string first(kBufferSize, 'y');
  EXPECT_EQ(ReadAll(first + "\x1a" + "rest\r\n"), (std::vector<std::string>{first}));
}

TEST_F(LineReaderTest, LineEndIsSettledByTheWholeFile) {
  struct Case {
    const char* name;
    std::string bytes;
    LineEnd line_end;
    std::vector<std::string> lines;
  };
  // 65553 bytes, so the LF and the CR after it lie in the second fill. Judged by the first fill
  // alone, the first case would be split at that LF; settled by the whole file, its first line is
  // long_line, the LF and "a", 65555 bytes. An empty file counts as LF.
  const std::string long_line(kBufferSize + 17, 'x');
  const std::vector<Case> cases = {
      {"first cr beyond the first fill",
       long_line + "\na\r\nb\n",
       LineEnd::kCr,
       {long_line + "\na", "b\n"}},
      {"lf only, longer than a fill",
       long_line + "\n" + long_line + "\nend",
       LineEnd::kLf,
       {long_line, long_line, "end"}},
      {"crlf", "a\r\nb\n", LineEnd::kCr, {"a", "b\n"}},
      {"empty", "", LineEnd::kLf, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(c.bytes), c.lines) << c.name;
    EXPECT_EQ(Strings(SplitLines(c.bytes)), c.lines) << c.name;
    EXPECT_EQ(LineEndOf(ReadableText(c.bytes)), c.line_end) << c.name;
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(c.bytes));
    EXPECT_EQ(reader.line_end(), c.line_end) << c.name;
    std::string line;
    reader.ReadLine(line);  // the first line follows the settling
    EXPECT_EQ(line, c.lines.empty() ? "" : c.lines[0]) << c.name;
  }
}

// A line end passed to Open replaces the search for a CR, so with kCr the two LF lines come back
// as one. The second Open, on a reader that is still open, names none, and the file is judged
// afresh.
TEST_F(LineReaderTest, LineEndNamedByTheCallerIsKept) {
  const fs::path path = Write("a\nb\n");
  LineReader reader;
  reader.Open(platform::SystemFileSystem(), path, LineEnd::kCr);
  std::string line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "a\nb\n");
  reader.Open(platform::SystemFileSystem(), path);
  reader.ReadLine(line);
  EXPECT_EQ(line, "a");
}

TEST_F(LineReaderTest, LinesLongerThanTheBufferAreWhole) {
  std::string long_line;
  // The letters repeat every 26 bytes, which does not divide the buffer size, so a fill that was
  // lost, doubled or swapped would change the text and not just its length.
  for (size_t i = 0; i < 3 * kBufferSize + 17; ++i) long_line += static_cast<char>('a' + i % 26);
  EXPECT_EQ(ReadAll("short\r\n" + long_line + "\r\nend"),
            (std::vector<std::string>{"short", long_line, "end"}));
}

TEST_F(LineReaderTest, ReopeningStartsAtTheFirstLine) {
  LineReader reader;
  const fs::path path = Write("one\r\ntwo\r\n");
  reader.Open(platform::SystemFileSystem(), path);
  std::string line;
  reader.ReadLine(line);
  reader.ReadLine(line);
  EXPECT_TRUE(reader.AtEnd());
  // Close also puts the reader at its end, so a loop over AtEnd stops on a closed reader.
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_TRUE(reader.AtEnd());
  reader.Open(platform::SystemFileSystem(), path);
  reader.ReadLine(line);
  EXPECT_EQ(line, "one");
}

// Opened as UTF-8, a file gives the lines that its 1251 twin gives, also where a line runs over
// buffer fills; a byte-order mark is dropped at the start of the file only. The count's pass
// tells the code page from the same bytes.
TEST_F(LineReaderTest, Utf8FileReadsAsIts1251Twin) {
  const std::string long_line(kBufferSize / 2, 'x');
  const std::string text = "<Ф>Иванов Ёж №1</Ф>\r\n" + long_line +
                           "ЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖжЖж" + long_line +
                           "\r\n\xEF\xBB\xBFx\r\nпоследняя";
  const std::string utf8 = "\xEF\xBB\xBF" + text;
  const std::string cp1251 = Cp1251(text);
  // Reading the 1251 bytes supplies the expected lines, so the UTF-8 passes are compared with the
  // reader's own plain behaviour.
  const std::vector<std::string> expected = ReadAll(cp1251);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected[2], Cp1251("\xEF\xBB\xBFx"));  // a mark inside the file is a character

  for (const std::string& bytes : {utf8, text}) {
    const fs::path path = Write(bytes);
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), path);
    Utf8Check check;
    // The counting pass feeds the check, so one walk over the file gives both the number of lines
    // and the answer about the coding, before the file is opened again to be read.
    EXPECT_EQ(reader.SkipLines(&check), 4);
    EXPECT_TRUE(check.Utf8WithCyrillic(false));
    reader.Open(platform::SystemFileSystem(), path, LineEnd::kCr, LineCoding::kUtf8);
    EXPECT_EQ(reader.coding(), LineCoding::kUtf8);  // for a second reader of the same file
    std::vector<std::string> lines;
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, expected);
  }

  // The 1251 twin is no UTF-8; and only what is read counts: not the bytes after a Ctrl-Z.
  for (const std::string& bytes : {cp1251, "abc\r\n\x1a" + text}) {
    LineReader reader;
    reader.Open(platform::SystemFileSystem(), Write(bytes));
    Utf8Check check;
    reader.SkipLines(&check);
    // In the second file only "abc" is read. That is valid UTF-8 but holds no Cyrillic, so the
    // answer is still false.
    EXPECT_FALSE(check.Utf8WithCyrillic(false));
  }
}

// However a line is taken (a view, copied, appended to a text that holds something or nothing),
// it is the same line: also one read across fills, the first one of a UTF-8 file behind its
// byte-order mark, and one whose CR ends a fill.
TEST_F(LineReaderTest, ViewCopyAndAppendReadTheSameLines) {
  const std::string long_line(kBufferSize + 100, 'y');
  const std::string to_fill_end(kBufferSize - 1, 'z');  // its CR is the fill's last byte
  struct Case {
    std::string bytes;
    LineCoding coding;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF\xD0\x81" + long_line + "\r\n\xD0\xB6\r\n" + long_line,
       LineCoding::kUtf8,
       {Cp1251("Ё") + long_line, Cp1251("ж"), long_line}},
      {to_fill_end + "\r\nnext\r\n" + long_line + "\r\n",
       LineCoding::kBytes,
       {to_fill_end, "next", long_line}}};
  for (const Case& c : cases) {
    const fs::path path = Write(c.bytes);
    for (int way = 0; way < 4; ++way) {
      LineReader reader;
      reader.Open(platform::SystemFileSystem(), path, LineEnd::kCr, c.coding);
      std::vector<std::string> lines;
      std::string text;
      while (!reader.AtEnd()) {
        if (way == 0) {
          lines.emplace_back(reader.NextLine());
        } else if (way == 1) {
          reader.ReadLine(text);
          lines.push_back(text);
        } else {
          text = way == 2 ? "" : "<";
          reader.AppendLine(text);
          lines.push_back(way == 2 ? text : text.substr(1));
        }
      }
      EXPECT_EQ(lines, c.lines) << way;
    }
  }
}

TEST_F(LineReaderTest, MissingFileIsAnErrorNamingIt) {
  LineReader reader;
  const fs::path missing = dir_ / "no-such-file.txt";
  try {
    reader.Open(platform::SystemFileSystem(), missing);
    // FAIL records the failure and returns from the test, so the handler below sees only what Open
    // throws.
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos) << error.what();
  }
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(LineReaderTest, ReadErrorIsAnErrorNamingTheFile) {
  // The second read fails, after the first buffer of lines.
  const fs::path path = Write(std::string(100 * 1024, 'x') + "\n");
  testing::TestFileSystem files;
  files.Fail({testing::TestFileSystem::Call::kRead, path.filename().string(), 2, false,
              std::errc::io_error});
  LineReader reader;
  reader.Open(files, path);
  try {
    while (!reader.AtEnd()) reader.SkipLine();
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    EXPECT_NE(
        std::string(error.what()).find(FailureText(std::make_error_code(std::errc::io_error))),
        std::string::npos)
        << error.what();
  }
  EXPECT_TRUE(reader.AtEnd());  // a failed file reads no further
}

}  // namespace
}  // namespace telmo
