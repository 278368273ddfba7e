// A stand-in for a coding-agent command-line tool (Codex, Kimi, OpenCode) in
// the adapter tests. It reads its whole standard input, appends what it saw
// to the file named by FAKE_AGENT_RECORD, then acts as the FAKE_AGENT_*
// variables say:
//   FAKE_AGENT_ECHO=1          writes its input to standard output
//   FAKE_AGENT_STDOUT=<text>   writes the text to standard output
//   FAKE_AGENT_STDERR=<text>   writes the text to standard error
//   FAKE_AGENT_LAST_MESSAGE    (set, even empty) writes its value to the file
//                              after --output-last-message
//   FAKE_AGENT_SLEEP_MS=<n>    sleeps that long before it ends
//   FAKE_AGENT_EXIT=<n>        ends with that code (default 0)
// Record lines: "argv=" per argument, "cwd=", "input=", "env NAME=value" or
// "env NAME unset" for the variables the adapters set or remove, and
// "mode <path below HOME> <octal>" or "... missing" for the private home.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string ModeLine(const std::string& home, const std::string& relative) {
    struct stat st {};
    const std::string path = relative.empty() ? home : home + "/" + relative;
    if (::stat(path.c_str(), &st) != 0) return "mode ~/" + relative + " missing\n";
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return "mode ~/" + relative + " " + octal + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());

    std::string record;
    for (int i = 1; i < argc; ++i) record += std::string("argv=") + argv[i] + "\n";
    char cwd[4096];
    record += std::string("cwd=") + (::getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    record += "input=" + input + "\n";
    for (const char* name : {"HOME", "USERPROFILE", "HOMEPATH", "HOMEDRIVE", "TEMP", "TMP", "TMPDIR", "PYTHONUTF8",
                             "PYTHONIOENCODING", "LANG", "LC_ALL", "OPENAI_API_KEY", "OPENAI_BASE_URL",
                             "OPENAI_API_BASE"}) {
        const char* v = std::getenv(name);
        record += std::string("env ") + name + (v ? std::string("=") + v : std::string(" unset")) + "\n";
    }
    const std::string home = Env("HOME");
    for (const char* relative : {"", ".kimi", "tmp", ".kimi/credentials", ".kimi/config.toml", ".kimi/auth.json",
                                 ".kimi/device_id", ".kimi/kimi.json", ".kimi/credentials/kimi-code.json"})
        record += ModeLine(home, relative);
    const std::string recordFile = Env("FAKE_AGENT_RECORD");
    if (!recordFile.empty()) {
        const int fd = ::open(recordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            WriteAll(fd, record);
            ::close(fd);
        }
    }

    if (Env("FAKE_AGENT_ECHO") == "1") WriteAll(1, input);
    WriteAll(1, Env("FAKE_AGENT_STDOUT"));
    WriteAll(2, Env("FAKE_AGENT_STDERR"));
    if (std::getenv("FAKE_AGENT_LAST_MESSAGE")) {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string(argv[i]) != "--output-last-message") continue;
            const int fd = ::open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                WriteAll(fd, Env("FAKE_AGENT_LAST_MESSAGE"));
                ::close(fd);
            }
        }
    }
    const int sleepMs = std::atoi(Env("FAKE_AGENT_SLEEP_MS").c_str());
    if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    return std::atoi(Env("FAKE_AGENT_EXIT").c_str());
}
