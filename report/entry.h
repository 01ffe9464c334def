// The report's entry point, which each platform's half calls with the
// command line's arguments: on Windows converted to UTF-8 from the UTF-16
// the system keeps, so that a Chinese title or path reaches the sheet and
// the files whatever the code page.
#pragma once

int report_main(int argc, char** argv);
