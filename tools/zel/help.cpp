// The help texts of the zel tool (docs/guide.md quotes them).
#include "help.h"

namespace zel::tool {

const char kMainHelp[] =
    "Usage: zel COMMAND [ARGUMENT...]\n"
    "Pack, inspect, verify and pre-build zelsdk program databases.\n"
    "\n"
    "Commands:\n"
    "  pack    write an install database from OpenCL C sources and program binaries\n"
    "  list    show a database's header and entry table\n"
    "  info    show a database's version and its build and install report\n"
    "  verify  check the structure and checksum of install databases and device caches\n"
    "  build   build the device cache of an installed database for this machine's GPU\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help; 'zel COMMAND --help' shows a command's help\n"
    "  -V, --version  show the tool's version\n"
    "\n"
    "Exit status: 0 on success, 1 when a check or an operation failed, 2 on bad usage.\n"
    "Errors go to stderr, one line each, naming the file and the problem.\n";

const char kPackHelp[] =
    "Usage: zel pack -o FILE [OPTION...] ENTRY...\n"
    "       zel pack -o FILE [OPTION...] -m MANIFEST\n"
    "Writes an install database: the entry table, each program's blob in table order, the info\n"
    "block last, and the checksum over them.\n"
    "\n"
    "An ENTRY is NAME=FILE, or NAME:ATTRIBUTE,...=FILE:\n"
    "  NAME      the name the application asks zelsdk_get_program for (not empty, no ':' or '=')\n"
    "  FILE      OpenCL C source when its name ends in .cl, a program binary otherwise\n"
    "Attributes:\n"
    "  class1, class2  build the entry only on devices of that device type class\n"
    "  class0          build it on every device (the default)\n"
    "  no-alias        build it with -fno-alias\n"
    "  source, binary  take FILE as OpenCL C source or as a program binary, whatever its name\n"
    "A name may be used once per class. A source gets a terminating NUL byte; a source that\n"
    "holds a NUL byte itself is refused, since the runtime would see only the text before it.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE     the database to write (replaced when it exists); its name\n"
    "                        without \".zel\" is the database name, at most 12 characters\n"
    "  -m, --manifest FILE   read entries from FILE, one ENTRY per line; blank lines and lines\n"
    "                        starting with '#' are skipped, a relative FILE is taken from the\n"
    "                        manifest's directory; may be repeated and mixed with ENTRYs\n"
    "  --version A.B.C.D     the database's version word, each part 0 to 255 and A below 128\n"
    "                        (default 0.0.0.0); raise it with every release: an installed device\n"
    "                        cache is rebuilt when its version is lower\n"
    "  --build-text1 TEXT    first build text, at most 23 characters (default: empty)\n"
    "  --build-text2 TEXT    second build text, at most 47 characters (default: empty)\n"
    "  -h, --help            show this help\n"
    "\n"
    "Texts that do not fit their fields are refused, never cut. The build time is now, or\n"
    "SOURCE_DATE_EPOCH (seconds since 1970) when that variable is set. Refused: an empty entry\n"
    "list, more than 65535 entries, a name used twice for the same class, a file that cannot be\n"
    "read, and blobs that would lie at or beyond 2 GiB in the file.\n";

const char kListHelp[] =
    "Usage: zel list FILE [--names MANIFEST]\n"
    "Shows the header of an install database or a device cache and one line per entry: index,\n"
    "name hash, device type class (0 every device, 1 or 2 one class), type (source or binary),\n"
    "no-alias, blob offset and size, and the program name.\n"
    "\n"
    "Options:\n"
    "  -n, --names MANIFEST  take program names from a pack manifest (its files need not\n"
    "                        exist); an entry whose hash no name gives shows '-'\n"
    "  -h, --help            show this help\n";

const char kInfoHelp[] =
    "Usage: zel info FILE\n"
    "Shows the database's version and its build and install report, in the words of the\n"
    "library's \"$GETINFO$\" report. Dates are shown in local time.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n";

const char kVerifyHelp[] =
    "Usage: zel verify FILE...\n"
    "Checks install databases and device caches: the header, the entry table, where each blob\n"
    "and the info block lie, and the checksum. A file whose info block records an install is\n"
    "checked as a device cache, any other as an install database. Each sound file gets a line\n"
    "\"FILE: OK (...)\"; each damaged one a line on stderr with the reason, and the exit status\n"
    "is then 1.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n";

const char kBuildHelp[] =
    "Usage: zel build NAME [--device DEVICE] [--dir DIR] [--resync] [--check]\n"
    "Builds the device cache of the installed database NAME for a GPU of the maker's platform,\n"
    "through the library itself, so that the application's first start finds it ready. An\n"
    "installer runs it after copying NAME.zel.\n"
    "\n"
    "  NAME             the database name the application opens (at most 12 characters)\n"
    "  --device DEVICE  the GPU, by its name or as #INDEX (default: the first GPU)\n"
    "  --dir DIR        the install directory below the program-files root\n"
    "                   (default: the library's, \"ZYVRA PRELT/bin\")\n"
    "  --resync         rebuild a current device cache too (once it is 900 seconds old)\n"
    "  --check          verify the device cache's checksum; a damaged cache is deleted\n"
    "  -h, --help       show this help\n"
    "\n"
    "The library reads DIR/NAME.zel below the program-files root (TESTPFZEL, else\n"
    "ProgramFiles(x86)), or NAME.zel in the current directory, and writes the device cache\n"
    "NAME_DEVICE.zel to ZYVRA/ZEL below the ProgramData root (TESTPDZEL, else ProgramData).\n"
    "Progress shows as a bar on a terminal and as percentage lines otherwise; the library's\n"
    "messages are shown as it wrote them.\n";

}  // namespace zel::tool
