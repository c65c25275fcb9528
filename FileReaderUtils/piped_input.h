#pragma once

#include <string>

namespace file_reader_utils {

// Makes the data file `file_name` readable again from its start when its text can be read only
// once. The program reads its input more than once (the header while the settings are completed,
// then the rows), and the text of a pipe is gone once read. When the name leads to a pipe, a
// socket or a device that this process holds open, as the shell's `<(zcat data.gz)` names
// /dev/fd/63 and /dev/stdin the standard input (`zcat data.gz | ostrelund --in /dev/stdin`), its
// bytes are read once into an unnamed file in memory that takes that descriptor's place, so that
// every later open of the name reads them from the start. A named pipe that the process does not
// hold (made by mkfifo), whose text would go to the first open only, fails with a message in
// *error_msg, as does a read or a copy that fails; any other file is left as it is (the readers
// say what is wrong with a file that cannot be read).
bool KeepPipedInputReadable(const std::string& file_name, std::string* error_msg);

}  // namespace file_reader_utils
