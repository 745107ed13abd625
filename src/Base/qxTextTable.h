#pragma once
// A plain-text table with aligned columns.
#include <cstddef>
#include <string>
#include <vector>

namespace qx::utils {

class TextTable {
 public:
  using Row = std::vector<std::wstring>;

  // Throws std::logic_error when the row's cell count differs from the first row's.
  void AddRow(Row row);
  // The longest cell of the column; throws std::logic_error "No such column!".
  std::size_t GetColumnWidth(std::size_t column) const;
  // "%1$-w1s  %2$-w2s  ..."; empty for an empty table.
  std::wstring BuildFormat() const;
  // Each row through the format, followed by "\r\n".
  std::wstring ToString() const;

 private:
  std::vector<Row> pvt_rows;
};

}  // namespace qx::utils
