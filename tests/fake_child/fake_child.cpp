// A child program for the process tests and benchmarks. Its arguments are
// steps run in order:
//   echo            copy standard input to standard output until its end
//   count           read standard input to its end, print its byte count
//   out N / err N   write N bytes ('a' to 'z' repeated) to that output
//   say TEXT        write TEXT and a line break to standard output
//   exit N          end with code N
//   sleep MS        sleep MS milliseconds
//   ignore-term     ignore SIGTERM from now on
//   grandchild MS   start a process that keeps both outputs open for MS ms
//   background MS PATH  start a process that lets go of the outputs (they go
//                   to /dev/null) and sleeps MS ms; its id goes to PATH
//   signal N        kill itself with signal N
//   close-in        close standard input
//   pwd             print the current folder
//   env NAME        print NAME=value, or NAME unset
//   pid-file PATH   write this process's id to PATH
//   sigpipe         print "default" or "ignored": the SIGPIPE disposition
//   fds             print how many descriptors above 2 are open
// Without an "exit" step it ends with 0.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::exit(3);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void WriteText(int fd, const std::string& text) { WriteAll(fd, text.data(), text.size()); }

void WritePattern(int fd, long long count) {
    char block[8192];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>('a' + i % 26);
    while (count > 0) {
        size_t n = count < static_cast<long long>(sizeof block) ? static_cast<size_t>(count) : sizeof block;
        WriteAll(fd, block, n);
        count -= static_cast<long long>(n);
    }
}

long long CopyInput(bool echo) {
    char buffer[65536];
    long long total = 0;
    for (;;) {
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return total;
        total += n;
        if (echo) WriteAll(1, buffer, static_cast<size_t>(n));
    }
}

int OpenDescriptorsAbove2() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    int own = ::dirfd(dir);
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        int fd = std::atoi(e->d_name);
        if (fd > 2 && fd != own) ++count;
    }
    ::closedir(dir);
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (step == "echo") {
            CopyInput(true);
        } else if (step == "count") {
            WriteText(1, std::to_string(CopyInput(false)) + "\n");
        } else if (step == "out" || step == "err") {
            WritePattern(step == "out" ? 1 : 2, std::atoll(value));
            ++i;
        } else if (step == "say") {
            WriteText(1, std::string(value) + "\n");
            ++i;
        } else if (step == "exit") {
            return std::atoi(value);
        } else if (step == "sleep") {
            ::usleep(static_cast<useconds_t>(std::atoll(value) * 1000));
            ++i;
        } else if (step == "ignore-term") {
            ::signal(SIGTERM, SIG_IGN);
        } else if (step == "grandchild") {
            if (::fork() == 0) {
                ::usleep(static_cast<useconds_t>(std::atoll(value) * 1000));
                ::_exit(0);
            }
            ++i;
        } else if (step == "background") {
            if (i + 2 >= argc) return 2;
            const pid_t child = ::fork();
            if (child == 0) {
                const int null = ::open("/dev/null", O_RDWR);
                for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
                ::usleep(static_cast<useconds_t>(std::atoll(value) * 1000));
                ::_exit(0);
            }
            FILE* f = std::fopen(argv[i + 2], "w");
            if (!f) return 4;
            std::fprintf(f, "%d\n", static_cast<int>(child));
            std::fclose(f);
            i += 2;
        } else if (step == "signal") {
            ::signal(std::atoi(value), SIG_DFL);
            ::raise(std::atoi(value));
            ++i;
        } else if (step == "close-in") {
            ::close(0);
        } else if (step == "pwd") {
            char folder[4096];
            WriteText(1, std::string(::getcwd(folder, sizeof folder) ? folder : "?") + "\n");
        } else if (step == "env") {
            const char* v = ::getenv(value);
            WriteText(1, std::string(value) + (v ? "=" + std::string(v) : " unset") + "\n");
            ++i;
        } else if (step == "pid-file") {
            FILE* f = std::fopen(value, "w");
            if (!f) return 4;
            std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
            std::fclose(f);
            ++i;
        } else if (step == "sigpipe") {
            struct sigaction current {};
            ::sigaction(SIGPIPE, nullptr, &current);
            WriteText(1, current.sa_handler == SIG_IGN ? "ignored\n" : "default\n");
        } else if (step == "fds") {
            WriteText(1, std::to_string(OpenDescriptorsAbove2()) + "\n");
        } else {
            WriteText(2, "unknown step: " + step + "\n");
            return 2;
        }
    }
    return 0;
}
