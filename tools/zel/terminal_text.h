// What zel shows on a terminal of a text it did not write itself: a file name found in a shared
// directory, a device name, a message read back from a record. Any local user may plant such a
// text, so no byte of it may reach the terminal as a control.
#pragma once

#include <string>

namespace zel::tool {

// `text` with every control byte escaped, as `ls -b` quotes a name: "\a", "\b", "\t", "\n",
// "\v", "\f" and "\r" by letter, every other byte below 0x20, 0x7F and the two bytes of a UTF-8
// C1 control (0xC2 then 0x80 to 0x9F) as three octal digits ("\033"). Every other byte is kept,
// a backslash too: it is the Windows path separator, and the text is for reading, not parsing
// back (--json gives the exact bytes). A text without control bytes comes back as it is.
std::string terminal_text(const std::string &text);

}  // namespace zel::tool
