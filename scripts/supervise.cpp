// Runs a command so that everything it starts ends with it.
//
//     supervise [--limit SECONDS] [--name NAME] -- COMMAND...
//
// The command runs in a process group of its own, and this process is its subreaper: a process the
// command started that outlives its parent (a daemon, a background job, a program started with
// setsid) becomes this process's child, not init's. When the command ends, or TERM, INT or HUP
// reaches this process (its caller's end too, kill -9 included), or SECONDS have passed, every
// process left is stopped: TERM, then KILL for those that stay. The command itself is killed by
// the kernel should this process die first (kill -9 included). Exits with the command's status,
// 128 + N when a signal N stopped it (or stopped this process), 124 when the limit ended it.
//
// With --name, and VORKA_SUPERVISE_USAGE naming a file, it appends to that file a line "NAME
// SECONDS" once everything has ended: the processor time (user and system) of every process the
// command started. The benchmark reads it; the variable is not passed on, so commands supervised
// below this one add no lines of their own.
//
// Every step of a build and every test starts one, hundreds in a run: it is a compiled program
// (scripts/supervisor.sh builds it into build/), which starts in a millisecond.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const int kStopping[] = {SIGTERM, SIGINT, SIGHUP};

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

timespec Interval(double seconds) {
    timespec interval{};
    interval.tv_sec = static_cast<time_t>(seconds);
    interval.tv_nsec = static_cast<long>((seconds - interval.tv_sec) * 1e9);
    return interval;
}

struct Process {
    pid_t pid;
    pid_t parent;
};

// Every process that runs, with its parent, read from /proc: COUNT of them, in memory the caller
// frees. (Plain arrays: the program compiles in a tenth of a second in every fresh clone.)
Process* Processes(size_t& count) {
    count = 0;
    size_t room = 0;
    Process* processes = nullptr;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0') continue;
            char path[64], stat[512];
            std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
            const int file = open(path, O_RDONLY | O_CLOEXEC);
            if (file < 0) continue;
            const ssize_t length = read(file, stat, sizeof stat - 1);
            close(file);
            if (length <= 0) continue;
            stat[length] = '\0';
            // "pid (name) state ppid ...": the name may hold anything, ")" too.
            const char* afterName = std::strrchr(stat, ')');
            char state = 0;
            long parent = 0;
            if (!afterName || std::sscanf(afterName + 1, " %c %ld", &state, &parent) != 2) continue;
            if (count == room) {
                room = room ? 2 * room : 1024;
                Process* grown = static_cast<Process*>(std::realloc(processes, room * sizeof *processes));
                if (!grown) break;
                processes = grown;
            }
            processes[count++] = Process{static_cast<pid_t>(pid), static_cast<pid_t>(parent)};
        }
        closedir(proc);
    }
    return processes;
}

// Sends NUMBER to every process below this one.
void SignalDescendants(int number) {
    size_t count = 0;
    Process* processes = Processes(count);
    // Breadth first from this process, so the deepest come last; one found is taken off the list
    // (its parent set to 0), so that it is found once.
    pid_t* found = static_cast<pid_t*>(std::malloc((count + 1) * sizeof(pid_t)));
    if (!found) {
        std::free(processes);
        return;
    }
    size_t foundCount = 0;
    found[foundCount++] = getpid();
    for (size_t next = 0; next < foundCount; ++next) {
        for (size_t i = 0; i < count; ++i) {
            if (processes[i].parent == found[next] && processes[i].pid != found[next]) {
                found[foundCount++] = processes[i].pid;
                processes[i].parent = 0;
            }
        }
    }
    for (size_t i = 1; i < foundCount; ++i) kill(found[i], number);
    std::free(found);
    std::free(processes);
}

// Collects every child that has ended; true while some are left.
bool Reap() {
    for (;;) {
        const pid_t pid = waitpid(-1, nullptr, WNOHANG);
        if (pid == 0) return true;
        if (pid < 0 && errno != EINTR) return false;
    }
}

// TERM to the command's group and to every process left below this one, KILL after 5 s: at every
// look, so that what one of them forked meanwhile goes too.
void StopEverything(pid_t group) {
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    const int numbers[] = {SIGTERM, SIGKILL};
    for (const int number : numbers) {
        // A process left below this one has a parent that still runs, or has this process, the
        // subreaper, as its parent: with no child left there is nothing to look for in /proc.
        if (!Reap()) return;
        killpg(group, number);
        SignalDescendants(number);
        const double deadline = Now() + 5;
        while (Reap() && Now() < deadline) {
            const timespec wait = Interval(0.05);
            sigtimedwait(&childEnded, nullptr, &wait);
            if (number == SIGKILL) {
                killpg(group, number);
                SignalDescendants(number);
            }
        }
    }
}

// Appends NAME and the processor time of every process reaped so far, in one write.
void RecordUsage(const char* path, const char* name) {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const double seconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 +
                           usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    char line[4096];
    const int length = std::snprintf(line, sizeof line, "%s %.2f\n", name, seconds);
    if (length <= 0 || length >= static_cast<int>(sizeof line)) return;  // no name that long is given
    const int file = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return;
    if (write(file, line, static_cast<size_t>(length)) < 0) {
        std::fprintf(stderr, "supervise: cannot write %s: %s\n", path, std::strerror(errno));
    }
    close(file);
}

[[noreturn]] void Usage() {
    std::fputs("usage: supervise [--limit SECONDS] [--name NAME] -- COMMAND...\n", stderr);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    double limit = 0;
    const char* name = nullptr;
    int first = 1;
    while (first + 1 < argc && (std::strcmp(argv[first], "--limit") == 0 || std::strcmp(argv[first], "--name") == 0)) {
        if (std::strcmp(argv[first], "--name") == 0) {
            name = argv[first + 1];
        } else {
            char* end = nullptr;
            limit = std::strtod(argv[first + 1], &end);
            // At most a year: a limit beyond what a timeout can hold would never be waited for.
            if (end == argv[first + 1] || *end != '\0' || !(limit >= 0 && limit <= 366 * 86400.0)) Usage();
        }
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0) {
        ++first;
    } else if (first < argc && argv[first][0] == '-') {
        Usage();
    }
    if (first >= argc) Usage();
    char** command = argv + first;

    char* usageFile = nullptr;
    if (name) {
        if (const char* path = std::getenv("VORKA_SUPERVISE_USAGE")) usageFile = strdup(path);
        unsetenv("VORKA_SUPERVISE_USAGE");
    }

    // Its caller's end, kill -9 included, is a TERM to this process: it then stops everything too.
    const pid_t caller = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 || getppid() != caller) {
        std::fprintf(stderr, "supervise: cannot end with its caller: %s\n", std::strerror(errno));
        return 1;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) {
        std::fprintf(stderr, "supervise: cannot become a subreaper: %s\n", std::strerror(errno));
        return 1;
    }
    // The signals that stop it, and a child's end, are waited for, not caught: each is taken the
    // moment it comes, one at a time, never lost between a check and a wait.
    sigset_t waited, unblocked;
    sigemptyset(&waited);
    for (const int number : kStopping) {
        signal(number, SIG_DFL);  // an ignored signal would never be seen
        sigaddset(&waited, number);
    }
    sigaddset(&waited, SIGCHLD);
    signal(SIGCHLD, SIG_DFL);  // an ignored SIGCHLD would take the command's status with it
    sigprocmask(SIG_BLOCK, &waited, &unblocked);

    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "supervise: cannot run %s: %s\n", command[0], std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (getppid() != parent) _exit(137);  // this process died before the line above
        sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        execvp(command[0], command);
        std::fprintf(stderr, "supervise: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child);  // fails only where the child has set it, or has ended

    const double deadline = limit > 0 ? Now() + limit : 0;
    int status = -1;
    int stoppedBy = 0;
    bool timedOut = false;
    // Every child that ends meanwhile, the command's or one left to this process, is collected.
    while (status < 0 && !stoppedBy) {
        int waitStatus = 0;
        const pid_t pid = waitpid(-1, &waitStatus, WNOHANG);
        if (pid < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (pid == child) {
            status = WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : WEXITSTATUS(waitStatus);
        } else if (pid == 0) {
            const double left = deadline > 0 ? deadline - Now() : 60;
            if (left <= 0) {
                timedOut = true;
                break;
            }
            const timespec wait = Interval(left);
            const int woken = sigtimedwait(&waited, nullptr, &wait);
            if (woken == SIGTERM || woken == SIGINT || woken == SIGHUP) stoppedBy = woken;
        }
    }
    if (timedOut) {
        std::fprintf(stderr, "supervise: %s did not end within %g s: stopped\n",
                     name ? name : command[0], limit);
    }
    StopEverything(child);
    if (usageFile) RecordUsage(usageFile, name);
    if (stoppedBy) return 128 + stoppedBy;
    if (timedOut) return 124;
    return status < 0 ? 1 : status;
}
