/*
 * Collects rows with the same number of cells and prints them as left-aligned text columns.
 * ToString measures the stored rows anew on each call, builds one positional format from the
 * widths, and runs the rows through it. The equal cell count enforced on adding is what lets the
 * other methods take the column count from the first row.
 */
#include "Base/qxTextTable.h"

#include <boost/algorithm/string/replace.hpp>
#include <stdexcept>

#include "Base/qxString.h"

namespace qx::utils {

void TextTable::AddRow(Row row) {
  if (!pvt_rows.empty() && row.size() != pvt_rows.front().size())
    throw std::logic_error("All rows should have equal number of columns!");
  pvt_rows.push_back(std::move(row));
}

std::size_t TextTable::GetColumnWidth(std::size_t column) const {
  if (pvt_rows.empty() || column >= pvt_rows.front().size()) throw std::logic_error("No such column!");
  std::size_t width = 0;
  for (const Row& row : pvt_rows) width = std::max(width, row[column].size());
  return width;
}

std::wstring TextTable::BuildFormat() const {
  std::wstring format;
  if (pvt_rows.empty()) return format;
  for (std::size_t i = 0; i < pvt_rows.front().size(); ++i) {
    // A first column whose longest cell has 5 characters gives "%1$-5s  ": positions count from 1,
    // the minus aligns left, and two blanks part the columns.
    std::wstring piece = L"%_id_$-_width_s  ";
    boost::replace_all(piece, L"_id_", std::to_wstring(i + 1));
    boost::replace_all(piece, L"_width_", std::to_wstring(GetColumnWidth(i)));
    format += piece;
  }
  return format;
}

std::wstring TextTable::ToString() const {
  std::wstring text;
  const std::wstring format = BuildFormat();
  for (const Row& row : pvt_rows) {
    std::vector<FormatArg> args(row.begin(), row.end());
    String line;
    line.FormatV(format.c_str(), args);
    text += line;
    text += L"\r\n";
  }
  return text;
}

}  // namespace qx::utils
