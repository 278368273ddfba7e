// The command line as the option passes read it. On this platform the
// process's own arguments are the tokens: CommandLineCursor walks them one by
// one, so an argument holding blanks, double quotes or nothing at all is one
// token exactly as it was given, and an empty argument is an empty value,
// never the end of the line. GetCommandLineText joins the same arguments into
// one text for display and logs; the line reader (NextCommandLineToken,
// ReadMultiWordValue) splits such a text again, with blanks and tabs between
// tokens, double quotes grouping them and no escape character.
// Stateless apart from the process's argument list; never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mardotel::cli {

// Walks the options of one command line: the arguments after the program's
// path, in order.
class CommandLineCursor {
public:
    // The process's arguments (platform::CommandLineArgs).
    CommandLineCursor();
    // `args` with the program's path first, as the process gets them.
    explicit CommandLineCursor(std::vector<std::string> args);

    bool AtEnd() const { return next_ >= args_.size(); }
    // The next argument whole, or an empty text when none is left.
    std::string NextToken();
    // The value of a multi-word option: the next argument whatever it looks
    // like, then each following argument up to, not including, one that is
    // empty or starts with "-" or "/", joined with single blanks.
    std::string ReadMultiWordValue();

private:
    std::vector<std::string> args_;
    size_t next_ = 1;  // args_[0] is the program's path
};

// The process's arguments joined into one line (the program's path first),
// each argument that is empty or holds a blank or tab put in double quotes.
// For display and logs: an argument holding both a quote and a blank has no
// faithful form in it.
std::string GetCommandLineText();
std::string NextCommandLineToken(std::string_view line, int& position);
std::string ReadMultiWordValue(std::string_view line, int& position);
std::string NormalizeOptionName(std::string_view token);

}  // namespace mardotel::cli
