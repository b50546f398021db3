// Lists of names passed between programs one name per line (the printers of
// a spooler, the ODBC data sources of a server). A name may hold any byte, so
// the backslash and the line breaks are written as \\, \n and \r.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vltr {

// The name as one output line, without its line end.
std::string EscapeNameLine(std::string_view name);
// The names of a whole output, each line unescaped; a last line without its
// line end counts.
std::vector<std::string> SplitNameLines(std::string_view output);

} // namespace vltr
