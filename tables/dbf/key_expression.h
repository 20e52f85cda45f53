// Index key expressions: one field name, or several character field names joined by "+"
// (blanks around names allowed, names without regard to case). The key of a record is the
// stored bytes of those fields, one after another: text as stored (OEM when the table
// translates), numbers as their stored right-aligned text, dates as YYYYMMDD.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/dbf/dbf_format.h"

namespace telmo::dbf {

class KeyExpression {
 public:
  // Reads `expression` against the table's fields; nullopt with `problem` set when it names a
  // field the table lacks, joins fields that are not all character fields, or is too long.
  static std::optional<KeyExpression> Parse(std::string_view expression, const TableLayout& layout,
                                            std::string& problem);

  const std::string& text() const { return text_; }  // normalized: "SURNAME+NAME+PATRON"
  int length() const { return length_; }
  int decimals() const { return decimals_; }
  // Appends the key of `record` (a whole record as stored) to `out`, which is cleared first.
  void Build(const char* record, std::string& out) const;
  // Rewrites `key`, a whole key of this expression, into its folded form: each character field's
  // segment folded by FoldName (text/text_utils.h) to its own width, code page 866 when `oem`,
  // else 1251. Keys whose fields differ only in letter case and in blanks around the values fold
  // alike. Keys of a numeric or date field stay as they are.
  void Fold(std::string& key, bool oem) const;

 private:
  struct Part {
    int offset;
    int length;
  };
  std::string text_;
  std::vector<Part> parts_;
  int length_ = 0;
  int decimals_ = 0;
  bool character_ = true;  // every key field is a character field
};

inline constexpr int kMaxKeyLength = 256;

}  // namespace telmo::dbf
