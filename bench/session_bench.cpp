// A benchmark of a whole contest session, not a test: each program enters
// 100 contestants (99 for edition 2.0), scores them all, ranks, queries by
// number and by name, lists, saves and quits, many times over. It prints the
// median wall time of a session, the peak resident memory, and, where
// valgrind is installed, the instructions one session takes and how that
// grows with the number of contestants. Last, the time a run takes to bring
// back the same session of the final edition cut off on a terminal, from
// its start to the restored screen.
//
//   quelmorantis-bench [runs]
//   quelmorantis-bench --script > session.txt    the session, to profile it
#include <algorithm>
#include <fstream>
#include <iterator>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/built_editions.h"
#include "tests/edition_menu.h"

namespace {

// The final edition: the terminal's and the report's measures are its.
const std::string kFinal = [] {
    const char* program = built_edition_program("quelmorantis-final");
    if (program == nullptr) {
        std::fprintf(stderr, "the build makes no quelmorantis-final\n");
        std::exit(1);
    }
    return std::string(program);
}();

struct Program {
    std::string name, path;
    int capacity;  // the most contestants one entry takes
    EditionMenu menu;
};

void add_choice(std::string& s, int choice)
{
    if (choice != 0)
        s += std::to_string(choice) + "\n";
}

std::string session_script(const Program& p, int contestants)
{
    std::string s = std::to_string(p.menu.record) + "\n" + std::to_string(contestants) + "\n";
    for (int k = 1; k <= contestants; ++k)
        s += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\n";
    for (int k = 1; k <= contestants; ++k) {
        s += std::to_string(p.menu.mark) + "\n" + std::to_string(k) + "\n";
        for (int j = 1; j <= 10; ++j)
            s += std::to_string((k * 7 + j * 3) % 50 / 5.0 + 0.5).substr(0, 4) + (j < 10 ? " " : "\n");
    }
    add_choice(s, p.menu.grade);
    s += std::to_string(p.menu.search) + "\n1\n" + std::to_string(contestants / 2) + "\n";
    s += std::to_string(p.menu.search) + "\n2\nSinger" + std::to_string(contestants * 3 / 4) + "\n";
    add_choice(s, p.menu.look);
    add_choice(s, p.menu.write);
    add_choice(s, p.menu.quit);
    return s;
}

std::string write_temp(const std::string& dir, const char* name, const std::string& data)
{
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return path;
}

// Runs argv in dir with input as standard input, output to /dev/null and
// standard error to err_path (or /dev/null). Returns the wall time in
// seconds; *peak_kib gets the child's peak resident set.
double run_once(const std::vector<const char*>& argv, const std::string& dir, const std::string& input,
                const char* err_path, long* peak_kib, const char* out_path = "/dev/null", int expected_status = 0)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expected_status) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    *peak_kib = usage.ru_maxrss;
    return seconds;
}

// GBK text as UTF-8, as the menus are read.
std::string from_gbk(const std::string& gbk)
{
    iconv_t cd = iconv_open("UTF-8", "GBK");
    std::string utf8(4 * gbk.size() + 4, '\0');
    char* in = const_cast<char*>(gbk.data());
    char* out = utf8.data();
    std::size_t in_left = gbk.size(), out_left = utf8.size();
    if (cd == reinterpret_cast<iconv_t>(-1) ||
        iconv(cd, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "a program's output is no GBK\n");
        std::exit(1);
    }
    iconv_close(cd);
    utf8.resize(utf8.size() - out_left);
    return utf8;
}

// What path writes to standard output reading input, run in dir, as UTF-8.
std::string output_of(const std::string& path, const std::string& dir, const std::string& input)
{
    std::string in = write_temp(dir, "probe.txt", input), out = dir + "/probe-output.txt";
    long peak;
    run_once({path.c_str(), nullptr}, dir, in, "/dev/null", &peak, out.c_str());
    std::ifstream file(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(in.c_str());
    std::remove(out.c_str());
    return from_gbk(text);
}

// An edition as the program shows it: its menu without the entries that do
// nothing, and the largest count its entry 1 takes (up to 100, the most
// any edition's table holds).
Program learn(const BuiltEdition& e, const std::string& dir)
{
    Program p{e.name, e.program, 100, {}};
    std::string idle = output_of(p.path, dir, "");
    p.menu = parse_menu(idle);
    if (p.menu.record == 0 || p.menu.mark == 0 || p.menu.search == 0 || !p.menu.unknown.empty()) {
        std::fprintf(stderr, "%s: a menu the benchmark does not know\n", e.name);
        std::exit(1);
    }
    forget_idle_entries(p.menu, [&](int choice) {
        return choice_did_nothing(idle, output_of(p.path, dir, std::to_string(choice) + "\n"));
    });
    auto refused = [&](int count) {
        std::string entry = std::to_string(p.menu.record) + "\n" + std::to_string(count) + "\n";
        return output_of(p.path, dir, entry).find("录入人数已满") != std::string::npos;  // "the table is full"
    };
    while (p.capacity > 1 && refused(p.capacity))
        --p.capacity;
    return p;
}

std::string find_valgrind()
{
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = dirs.find(':', start);
        std::string candidate = dirs.substr(start, end - start) + "/valgrind";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

// Instructions of one session as callgrind counts them, or -1.
long long instructions(const std::string& valgrind, const std::vector<const char*>& command,
                       const std::string& dir, const std::string& input)
{
    std::string err = dir + "/callgrind.log";
    std::vector<const char*> argv = {valgrind.c_str(), "--tool=callgrind", "--callgrind-out-file=/dev/null"};
    argv.insert(argv.end(), command.begin(), command.end());
    argv.push_back(nullptr);
    long peak;
    run_once(argv, dir, input, err.c_str(), &peak);
    FILE* log = std::fopen(err.c_str(), "r");
    long long count = -1;
    char line[512];
    while (log != nullptr && std::fgets(line, sizeof line, log) != nullptr) {
        const char* at = std::strstr(line, "Collected : ");
        if (at != nullptr)
            count = std::atoll(at + std::strlen("Collected : "));
    }
    if (log != nullptr)
        std::fclose(log);
    return count;
}

// A session that fell out of step with its script (a prompt more or less)
// would end early at the end of its input, with status 0 all the same: the
// results file shows whether it went through. Eleven lines per contestant,
// one save; no file where the edition writes none.
void check_results(const Program& p, const std::string& results, int contestants)
{
    FILE* f = std::fopen(results.c_str(), "rb");
    long lines = 0;
    for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    if (f != nullptr)
        std::fclose(f);
    bool whole = p.menu.write != 0 ? f != nullptr && lines == 11L * contestants : f == nullptr;
    if (!whole) {
        std::fprintf(stderr, "%s: the session did not go through: %ld lines in %s\n", p.name.c_str(), lines,
                     results.c_str());
        std::exit(1);
    }
}

// The whole session against its floor: a program that reads the same input
// and writes the same transcript and results file, and no more, counted in
// the same way.
std::string floor_ratio(const std::string& valgrind, const Program& p, const std::string& dir,
                        const std::string& input)
{
    std::string transcript = dir + "/transcript.txt", results = dir + "/information.txt";
    std::string kept = dir + "/results.txt";
    std::remove(results.c_str());
    long peak;
    std::vector<const char*> argv = {p.path.c_str(), nullptr};
    run_once(argv, dir, input, "/dev/null", &peak, transcript.c_str());
    if (std::rename(results.c_str(), kept.c_str()) != 0)
        write_temp(dir, "results.txt", "");
    long long session = instructions(valgrind, {p.path.c_str()}, dir, input);
    long long floor = instructions(valgrind, {QUELMORANTIS_FLOOR, transcript.c_str(), kept.c_str()}, dir, input);
    for (const std::string& name : {transcript, kept, results})
        std::remove(name.c_str());
    char text[160];
    std::snprintf(text, sizeof text, "the session of %d: %lld, its floor: %lld, %.1fx the floor", p.capacity, session,
                  floor, floor > 0 ? static_cast<double>(session) / static_cast<double>(floor) : 0.0);
    return text;
}

// ---- restoring a session cut off on a terminal -----------------------------

constexpr char kChoice[] = "请选择您需要的操作：";
constexpr char kPause[] = "请按任意键继续. . .";
constexpr char kOfferEnd[] = "重新开始请输入0：";

// The final edition's session as typed at a terminal, one operation's
// answers after another, up to the save, which is where it is cut off.
std::vector<std::string> terminal_operations(int contestants)
{
    std::vector<std::string> ops;
    std::string entry = "1\n" + std::to_string(contestants) + "\n";
    for (int k = 1; k <= contestants; ++k)
        entry += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\n";
    ops.push_back(entry);
    for (int k = 1; k <= contestants; ++k) {
        std::string mark = "2\n" + std::to_string(k) + "\n";
        for (int j = 1; j <= 10; ++j)
            mark += std::to_string((k * 7 + j * 3) % 50 / 5.0 + 0.5).substr(0, 4) + (j < 10 ? " " : "\n");
        ops.push_back(mark);
    }
    ops.push_back("3\n");
    ops.push_back("4\n1\n" + std::to_string(contestants / 2) + "\n");
    ops.push_back("7\n");
    return ops;
}

pid_t start_on_pty(const std::string& dir, int* master)
{
    pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(kFinal.c_str(), kFinal.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Types keys while reading what the program shows into seen, until until
// has been shown count times in all. False when the program stops showing
// anything.
bool converse(int master, std::string& seen, const std::string& keys, const char* until, int count)
{
    std::size_t typed = 0;
    auto shown = [&] {
        int n = 0;
        for (std::size_t at = seen.find(until); at != std::string::npos; at = seen.find(until, at + 1))
            ++n;
        return n;
    };
    while (typed < keys.size() || shown() < count) {
        struct pollfd p {master, static_cast<short>(POLLIN | (typed < keys.size() ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 10000) <= 0 || (p.revents & (POLLIN | POLLOUT)) == 0)
            return false;
        if (p.revents & POLLIN) {
            char buf[8192];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                return false;
            seen.append(buf, static_cast<std::size_t>(n));
        }
        if ((p.revents & POLLOUT) && typed < keys.size()) {
            ssize_t n = write(master, keys.data() + typed, keys.size() - typed);
            if (n > 0)
                typed += static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Types the operations at a terminal, each with the key that ends its
// pause, the next only once the menu is back: what is typed ahead during a
// pause is not taken as a line.
bool type_session(int master, const std::vector<std::string>& ops)
{
    std::string seen;
    if (!converse(master, seen, "", kChoice, 1))
        return false;
    for (const std::string& op : ops) {
        // The prompts are the last the program shows before it waits, so
        // each wait can start afresh.
        seen.clear();
        if (!converse(master, seen, op, kPause, 1))
            return false;
        seen.clear();
        if (!converse(master, seen, "x", kChoice, 1))
            return false;
    }
    return true;
}

// The median time, over runs, from the start of a run to the restored
// screen of a session of contestants cut off before its save; -1 where no
// pseudo-terminal can be had.
double restore_time(const std::string& dir, int contestants, int runs, long* journal_bytes)
{
    std::vector<std::string> ops = terminal_operations(contestants);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        int master;
        pid_t pid = start_on_pty(dir, &master);
        if (pid < 0)
            return -1;
        bool typed = type_session(master, ops);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        if (!typed)
            return -1;
        struct stat st;
        *journal_bytes = stat((dir + "/.quelmorantis-final.session").c_str(), &st) == 0 ? st.st_size : -1;
        auto start = std::chrono::steady_clock::now();
        pid = start_on_pty(dir, &master);
        std::string seen;
        bool restored = converse(master, seen, "", kOfferEnd, 1) && converse(master, seen, "1\n", kChoice, 1);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(master);
        std::remove((dir + "/.quelmorantis-final.session").c_str());
        if (!restored)
            return -1;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A list of contestants pasted into entry 1 at a terminal, under strace,
// which counts the journal's syncs and delays each by delay_us (a slow
// disk): the syncs the paste cost, and the seconds from the paste until the
// program answers it with its pause. False where strace or a
// pseudo-terminal is missing.
bool paste_cost(const std::string& dir, int contestants, int delay_us, int* syncs, double* seconds)
{
    if (access("/usr/bin/strace", X_OK) != 0)
        return false;
    std::string log = dir + "/paste.log";
    std::string inject = "inject=fdatasync:delay_exit=" + std::to_string(delay_us);
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("LC_ALL", "C.UTF-8", 1);
        execl("/usr/bin/strace", "strace", "-qq", "-o", log.c_str(), "-e", "trace=fdatasync", "-e", inject.c_str(),
              kFinal.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;
    auto synced = [&] {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.compare(0, 10, "fdatasync(") == 0;
        return n;
    };
    std::string seen;
    bool ok = converse(master, seen, "", kChoice, 1);
    int before = synced();
    std::string paste = "1\n" + std::to_string(contestants) + "\n";
    for (int k = 1; k <= contestants; ++k)
        paste += "Singer" + std::to_string(k) + " Song" + std::to_string(k) + "\n";
    seen.clear();
    auto start = std::chrono::steady_clock::now();
    ok = ok && converse(master, seen, paste, kPause, 1);
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    *syncs = synced() - before;
    std::remove(log.c_str());
    std::remove((dir + "/.quelmorantis-final.session").c_str());
    return ok;
}

// The seconds it takes to read the file at path once, in blocks: what the
// report's reading of a long file is measured against.
double read_time(const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    int fd = open(path.c_str(), O_RDONLY);
    static char block[1 << 16];
    while (fd >= 0 && read(fd, block, sizeof block) > 0) {
    }
    if (fd >= 0)
        close(fd);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Files made to cost the report's search for the last save: 60 MiB of lines
// "1\t", each a candidate start that is no contestant's line, and a sparse
// file of 20 GiB with nothing in it. Each is refused, and the time is that
// of its last save's room at most (the goal: under 0.2 s).
void crafted_file_times(const std::string& dir, const std::string& results, const std::vector<const char*>& report)
{
    struct Crafted {
        const char* what;
        bool sparse;
    };
    for (const Crafted& c : {Crafted{"60 MiB of lines \"1\\t\"", false}, Crafted{"a sparse file of 20 GiB", true}}) {
        FILE* f = std::fopen(results.c_str(), "wb");
        if (f == nullptr)
            return;
        if (c.sparse) {
            bool made = ftruncate(fileno(f), static_cast<off_t>(20) << 30) == 0;
            std::fclose(f);
            if (!made)
                continue;
        } else {
            std::string lines;
            for (int i = 0; i < (1 << 20) / 4; ++i)
                lines += "1\t\r\n";
            for (int i = 0; i < 60; ++i)
                std::fwrite(lines.data(), 1, lines.size(), f);
            std::fclose(f);
        }
        std::vector<double> times;
        long peak = 0;
        for (int i = 0; i < 5; ++i) {
            long run_peak;
            times.push_back(run_once(report, dir, "/dev/null", "/dev/null", &run_peak, "/dev/null", 1));
            peak = std::max(peak, run_peak);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-20s %8d %11.3f ms %10.2f MiB   %s, refused (goal: 200 ms)\n", "quelmorantis-report", 5,
                    times[times.size() / 2] * 1e3, peak / 1024.0, c.what);
    }
    std::remove(results.c_str());
}

// The report: the final edition's results file of 100 made into the sheet
// and the spreadsheet, and edition 3.0's file of 200 MB (thousands of saves
// of 100), whose last save the report finds from the end: against the time
// of that last save alone (the goal: within 3 times) and the time it takes
// to read the whole file.
void report_times(const std::string& dir, int runs, const Program& final_edition)
{
    std::string input = write_temp(dir, "session.txt", session_script(final_edition, final_edition.capacity));
    std::string results = dir + "/information.txt";
    long peak = 0;
    std::remove(results.c_str());
    run_once({final_edition.path.c_str(), nullptr}, dir, input, "/dev/null", &peak);
    std::vector<const char*> report = {QUELMORANTIS_REPORT, nullptr};
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        long run_peak;
        times.push_back(run_once(report, dir, "/dev/null", "/dev/null", &run_peak));
        peak = std::max(peak, run_peak);
    }
    std::sort(times.begin(), times.end());
    double alone = times[times.size() / 2];
    std::printf("%-20s %8d %11.3f ms %10.2f MiB   a results file of 100 into both files\n", "quelmorantis-report",
                runs, alone * 1e3, peak / 1024.0);

    std::string save;
    {
        FILE* f = std::fopen(results.c_str(), "rb");
        char block[1 << 16];
        for (std::size_t n; f != nullptr && (n = std::fread(block, 1, sizeof block, f)) > 0;)
            save.append(block, n);
        if (f != nullptr)
            std::fclose(f);
    }
    FILE* big = std::fopen(results.c_str(), "wb");
    int saves = save.empty() ? 0 : static_cast<int>((200u << 20) / save.size()) + 1;
    for (int i = 0; big != nullptr && i < saves; ++i)
        std::fwrite(save.data(), 1, save.size(), big);
    if (big != nullptr)
        std::fclose(big);
    double reading = read_time(results);
    long big_peak = 0;
    std::vector<double> big_times;
    for (int i = 0; i < runs; ++i) {
        long run_peak;
        big_times.push_back(run_once(report, dir, "/dev/null", "/dev/null", &run_peak));
        big_peak = std::max(big_peak, run_peak);
    }
    std::sort(big_times.begin(), big_times.end());
    double whole = big_times[big_times.size() / 2];
    std::printf("%-20s %8d %11.3f ms %10.2f MiB   3.0's file of %d saves (%.0f MB): %.2f times its last save "
                "alone (goal: 3); the file read whole in %.3f ms\n",
                "quelmorantis-report", runs, whole * 1e3, big_peak / 1024.0, saves, 1.0 * saves * save.size() / 1e6,
                whole / alone, reading * 1e3);
    crafted_file_times(dir, results, report);
    for (const char* name : {"information.html", "information.csv"})
        std::remove((dir + "/" + name).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    const char* temp = std::getenv("TMPDIR");
    std::string dir = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/quelmorantis-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror(dir.c_str());
        return 1;
    }
    std::vector<Program> programs;
    for (const BuiltEdition& e : kBuiltEditions)
        programs.push_back(learn(e, dir));
    const Program& final_edition = programs[0];  // the build lists the final edition first
    // --script: the final edition's session of 100, for profiling by hand.
    if (argc > 1 && std::strcmp(argv[1], "--script") == 0) {
        std::fputs(session_script(final_edition, final_edition.capacity).c_str(), stdout);
        rmdir(dir.c_str());
        return 0;
    }
    int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    std::string valgrind = find_valgrind();
    std::printf("%-20s %8s %14s %14s   %s\n", "program", "sessions", "median wall", "peak RSS",
                valgrind.empty() ? "(no valgrind: no instruction counts)" : "instructions per session");
    for (const Program& p : programs) {
        std::string input = write_temp(dir, "session.txt", session_script(p, p.capacity));
        std::vector<const char*> args = {p.path.c_str(), nullptr};
        std::vector<double> times;
        long peak = 0;
        const std::string results = dir + "/information.txt";
        for (int i = 0; i < runs; ++i) {
            // Every session starts as an operator's does, without the last
            // one's results: 3.0 appends, and would copy a file that grows.
            std::remove(results.c_str());
            long run_peak;
            times.push_back(run_once(args, dir, input, "/dev/null", &run_peak));
            peak = std::max(peak, run_peak);
            check_results(p, results, p.capacity);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-20s %8d %11.3f ms %10.2f MiB", p.name.c_str(), runs, times[times.size() / 2] * 1e3, peak / 1024.0);
        if (!valgrind.empty()) {
            // The same session with a quarter, half and all of the table: the
            // growth per contestant shows whether the cost stays linear.
            std::printf("   ");
            for (int share : {4, 2, 1}) {
                int n = p.capacity / share;
                std::string sized = write_temp(dir, "sized.txt", session_script(p, n));
                std::remove(results.c_str());
                std::printf("%s%d: %lld", share == 4 ? "" : ", ", n, instructions(valgrind, {p.path.c_str()}, dir, sized));
                check_results(p, results, n);
            }
            std::printf("\n%-20s %s", "", floor_ratio(valgrind, p, dir, input).c_str());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    report_times(dir, runs, final_edition);
    int fast_syncs = 0, slow_syncs = 0;
    double fast = 0, slow = 0;
    if (paste_cost(dir, 100, 0, &fast_syncs, &fast) && paste_cost(dir, 100, 20000, &slow_syncs, &slow))
        std::printf("a list of 100 contestants pasted at a terminal: %d journal syncs, answered in %.1f ms; "
                    "with every sync taking 20 ms: %d syncs, %.1f ms\n",
                    fast_syncs, fast * 1e3, slow_syncs, slow * 1e3);
    else
        std::printf("a pasted list: no strace or pseudo-terminal here\n");
    long journal_bytes = 0;
    double restore = restore_time(dir, 100, 5, &journal_bytes);
    if (restore < 0)
        std::printf("restoring a session cut off on a terminal: no pseudo-terminal here\n");
    else
        std::printf("quelmorantis-final, a session of 100 cut off on a terminal (a journal of %ld bytes) and "
                    "restored: %.1f ms to its screen (median of 5)\n",
                    journal_bytes, restore * 1e3);
    for (const char* name : {"session.txt", "sized.txt", "callgrind.log", "information.txt"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
