// The floor of a session, for the benchmark: a program that does no more
// than a session must, reading the same input and writing the same
// transcript and results file, given whole.
//
//   quelmorantis-floor TRANSCRIPT RESULTS < input > transcript
#include <cstddef>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Copies everything from one descriptor to another.
bool copy(int from, int to)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    int null = open("/dev/null", O_WRONLY);
    int transcript = open(argv[1], O_RDONLY);
    int results = open(argv[2], O_RDONLY);
    int file = open("information.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    bool ok = null >= 0 && transcript >= 0 && results >= 0 && file >= 0 && copy(STDIN_FILENO, null) &&
              copy(transcript, STDOUT_FILENO) && copy(results, file);
    return ok ? 0 : 1;
}
