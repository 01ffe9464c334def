// The arguments as the system gives them: bytes in the locale's character
// set, which file names are on the disk too.
#include "report/entry.h"
#include "sysio/posix_io.h"

int main(int argc, char** argv)
{
    // Before any file is opened: none of them may become a standard stream
    // that a message is written to.
    guard_standard_descriptors();
    return report_main(argc, argv);
}
