// A ';' table file of any content, then queries of every mode on it. The first NUL-separated piece is
// the file; each further piece is a query: its first byte picks the mode, the text up to the next ';'
// names the field, the rest is the searched value.
#include <string>
#include <vector>

#include "common/ldatabase_unit.h"
#include "fuzz_support.h"
#include "platform/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_support::PrepareProcess();
  std::vector<std::string> pieces = fuzz_support::Pieces(fuzz_support::Text(data, size));
  TMyDatabase table;
  table.LoadFromStringList(platform::SplitLines(pieces[0]));
  for (std::size_t i = 1; i < pieces.size() && i < 16; ++i) {
    const std::string& query = pieces[i];
    if (query.empty()) {
      table.QueryAll(static_cast<int>(i % 3) - 1);
    } else {
      const std::size_t sep = query.find(';', 1);
      const std::string field = query.substr(1, sep == std::string::npos ? std::string::npos : sep - 1);
      const std::string value = sep == std::string::npos ? "" : query.substr(sep + 1);
      table.Query(field, value, static_cast<TQueryMode>(static_cast<unsigned char>(query[0]) % 6));
    }
    const int count = table.QueryGetResultCount();
    for (int row = 0; row < count && row < 50; ++row)
      for (const std::string& name : table.FieldNames()) table.QueryGetResultString(name, row);
  }
  fuzz_support::ForgetNotices();
  return 0;
}
