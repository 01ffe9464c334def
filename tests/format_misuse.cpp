// Formats whose arguments do not match them, one per MISUSE, each of which
// must fail to compile with the formatter's own message; MISUSE 0 uses the
// same formats rightly and must compile, so that each failure is the
// format's and not the file's.
#include "text/format.h"

void use()
{
#if MISUSE == 0
    formatted<"%d">(1);
    formatted<"%.2lf">(3.0);
    formatted<"%s">("text");
    formatted<"%d %d">(1, 2);
    formatted<"%lf%%">(1.0);
#elif MISUSE == 1
    formatted<"%d">(1.5);
#elif MISUSE == 2
    formatted<"%.2lf">(3);
#elif MISUSE == 3
    formatted<"%s">(5);
#elif MISUSE == 4
    formatted<"%d %d">(1);
#elif MISUSE == 5
    formatted<"%d">(1, 2);
#elif MISUSE == 6
    formatted<"%x">(1);
#elif MISUSE == 7
    formatted<"%.7lf">(1.0);
#endif
}
