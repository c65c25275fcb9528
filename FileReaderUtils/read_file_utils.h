#pragma once

#include <istream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FileReaderUtils/line_source.h"

// Path helpers. Both '/' and '\' count as separators; nothing normalises a path.
namespace file_reader_utils {

// The text after the last '/' (else after the last '\'), or the whole path; "" when the path ends
// with that separator.
std::string GetFileName(const std::string& path);
// The text before the separator GetFileName splits at ("." when there is none), followed by the
// executable path's separator when `with_separator`.
std::string GetDirectory(const bool with_separator, const std::string& path);
// False only when the executable's path holds a '\' and no '/'.
bool PathsUseForwardSlash();
// The folder of the running executable (not the current directory).
std::string GetWorkingDirectory(const bool with_separator);
// The first existing one of a fixed list of absolute candidate code-base folders (followed by its
// own separator when `with_separator`), else GetWorkingDirectory.
std::string GetCodeBaseDirectory(const bool with_separator);

// Whether a folder exists at the path ("" tests "."; one trailing separator is ignored).
bool DirectoryExists(const std::string& path);
// Whether a plain file whose name does not start with '.' exists at the path.
bool FileExists(const std::string& path);
// Creates the folder with its missing parents; true when it exists afterwards.
bool CreateDir(const std::string& path);

// Removes one trailing "\n", then one trailing "\r". Null or empty: nothing.
void RemoveWindowsTrailingCharacters(std::string* line);

// Removes a UTF-8 byte-order mark (the bytes EF BB BF) from the start of `line`, the first line of
// a file: a spreadsheet's "CSV UTF-8" export begins with one, which would otherwise become part of
// the first title. Null or no mark: nothing.
void RemoveByteOrderMark(std::string* line);

// Reads the header line from the start of a data file: the first line that does not begin with
// `comment` (when it is not empty), without its line ends, and without a byte-order mark at the
// start of the file. Every reader of a data file takes its header from here (the completion of
// the settings, both interval-censored readers and the table reader), so all of them find the
// same line. False when the file holds no such line, or when a line up to it holds a zero byte
// (UTF-16 text, a spreadsheet's "Unicode Text") or a carriage return before its end (the line
// ends of classic Mac OS): then *problem (when given) receives an "ERROR: Line N of data file
// '<file_name>' ..." message for it; it stays untouched when there is no header line.
bool ReadHeaderAfterComments(std::istream& input, const std::string& comment,
                             const std::string& file_name, std::string* header,
                             std::string* problem);
// The same without a file name; a line it cannot read ends the search all the same.
bool ReadHeaderAfterComments(std::istream& input, const std::string& comment, std::string* header);
// The same from the lines of `lines`, which the data rows are then read from.
bool ReadHeaderAfterComments(LineSource* lines, const std::string& comment,
                             const std::string& file_name, std::string* header,
                             std::string* problem);

// Whether `line`, a data row, starts with a UTF-8 byte-order mark: a mark that stands at the
// start of a file, so a row holding one comes from a file joined to another (as `cat` joins
// them), and the mark would become part of its first cell.
bool StartsWithByteOrderMark(std::string_view line);

// The message for data row `row` (1 being the first line after the header) that starts with a
// byte-order mark.
std::string ByteOrderMarkRowMessage(int row);

// The number of lines of the file (a last line without its line end counts); 0 when it cannot be
// read. Readers size their tables with it before a pass instead of growing them row by row.
size_t CountLinesInFile(const std::string& file_name);

// Lists the entries of `directory` whose names do not start with '.', plain files when `files`,
// folders when `folders`; as "directory/name" when `with_path`, else the bare name. Appends to
// (inserts into) `out`, sorted by name. False when `out` is null or `directory` is no folder.
bool GetFilesInDirectory(const bool with_path, const bool files, const bool folders,
                         const std::string& directory, std::vector<std::string>* out);
bool GetFilesInDirectory(const bool with_path, const bool files, const bool folders,
                         const std::string& directory, std::set<std::string>* out);
bool GetFilesInDirectory(const bool with_path, const std::string& directory,
                         std::vector<std::string>* out);
bool GetFilesInDirectory(const bool with_path, const std::string& directory,
                         std::set<std::string>* out);
bool GetFoldersInDirectory(const bool with_path, const std::string& directory,
                           std::vector<std::string>* out);
bool GetFoldersInDirectory(const bool with_path, const std::string& directory,
                           std::set<std::string>* out);
bool GetFilesAndFoldersInDirectory(const bool with_path, const std::string& directory,
                                   std::vector<std::string>* out);
bool GetFilesAndFoldersInDirectory(const bool with_path, const std::string& directory,
                                   std::set<std::string>* out);

}  // namespace file_reader_utils
