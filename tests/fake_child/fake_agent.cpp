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
//   FAKE_AGENT_REPLIES=<file>  answers by the prompt's first line (CR
//                              dropped) from the file: entries open with a
//                              line "@@ <first line>", the reply is what
//                              follows up to the next entry (the line break
//                              before it excluded). The reply goes to
//                              standard output and, after
//                              --output-last-message, to that file. An
//                              unlisted first line ends with 1 and
//                              "no reply scripted" on standard error.
//   FAKE_AGENT_HOLD=<line>     on a prompt with that first line, waits until
//                              it is killed
//   FAKE_AGENT_PIDS=<file>     appends "<pid> <first line>" and a line
//                              break once the files below are written, so a
//                              test can end it by its pid
//   FAKE_AGENT_WRITE_FILE=<name> writes the prompt's first line to <name>
//                              in its working folder, as an agent changing
//                              the project would
//   FAKE_AGENT_WRITE_NAMED=1   writes "done" and a line break to the file
//                              the prompt's first line names (relative to
//                              its working folder), as an agent leaving
//                              the evidence its prompt asks for
//   FAKE_AGENT_TIMES=<file>    on its end appends "<start> <end> <first
//                              line>" and a line break, the times in the
//                              steady clock's milliseconds (one clock for
//                              every process of the machine), so a test can
//                              count how many ran at once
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

// Writes `text` to `file`, after what it holds when `append`, else in its
// place; an empty name writes nothing.
void WriteTo(const std::string& file, const std::string& text, bool append) {
    if (file.empty()) return;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) return;
    WriteAll(fd, text);
    ::close(fd);
}

std::string ReadFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The scripted reply for `firstLine`; false when the file lists none.
bool FindReply(const std::string& script, const std::string& firstLine, std::string& reply) {
    const std::string header = "@@ " + firstLine + "\n";
    size_t at = script.starts_with(header) ? 0 : script.find("\n" + header);
    if (at == std::string::npos) return false;
    if (at != 0) ++at;
    const size_t begin = at + header.size();
    const size_t end = script.find("\n@@ ", begin);
    reply = script.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return true;
}

void WriteLastMessage(int argc, char** argv, const std::string& text) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--output-last-message") WriteTo(argv[i + 1], text, false);
    }
}

}  // namespace

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Appends the run's start, end and prompt to FAKE_AGENT_TIMES, then gives `code`.
int Finish(long long startMs, const std::string& firstLine, int code) {
    WriteTo(Env("FAKE_AGENT_TIMES"),
            std::to_string(startMs) + " " + std::to_string(SteadyMs()) + " " + firstLine + "\n", true);
    return code;
}

int main(int argc, char** argv) {
    const long long startMs = SteadyMs();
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
    WriteTo(Env("FAKE_AGENT_RECORD"), record, true);
    const std::string firstLine = FirstLine(input);
    WriteTo(Env("FAKE_AGENT_WRITE_FILE"), firstLine + "\n", false);
    if (Env("FAKE_AGENT_WRITE_NAMED") == "1") WriteTo(firstLine, "done\n", false);
    // The pid goes last so a test that waits for it sees the agent's files settled.
    WriteTo(Env("FAKE_AGENT_PIDS"), std::to_string(::getpid()) + " " + firstLine + "\n", true);
    if (std::getenv("FAKE_AGENT_HOLD") && Env("FAKE_AGENT_HOLD") == firstLine) {
        for (;;) ::pause();
    }
    if (std::getenv("FAKE_AGENT_REPLIES")) {
        std::string reply;
        if (!FindReply(ReadFile(Env("FAKE_AGENT_REPLIES")), firstLine, reply)) {
            WriteAll(2, "no reply scripted");
            return Finish(startMs, firstLine, 1);
        }
        WriteAll(1, reply);
        WriteLastMessage(argc, argv, reply);
        return Finish(startMs, firstLine, 0);
    }

    if (Env("FAKE_AGENT_ECHO") == "1") WriteAll(1, input);
    WriteAll(1, Env("FAKE_AGENT_STDOUT"));
    WriteAll(2, Env("FAKE_AGENT_STDERR"));
    if (std::getenv("FAKE_AGENT_LAST_MESSAGE")) WriteLastMessage(argc, argv, Env("FAKE_AGENT_LAST_MESSAGE"));
    const int sleepMs = std::atoi(Env("FAKE_AGENT_SLEEP_MS").c_str());
    if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    return Finish(startMs, firstLine, std::atoi(Env("FAKE_AGENT_EXIT").c_str()));
}
