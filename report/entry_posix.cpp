// The arguments as the system gives them: bytes in the locale's character
// set, which file names are on the disk too.
#include "report/entry.h"

int main(int argc, char** argv) { return report_main(argc, argv); }
