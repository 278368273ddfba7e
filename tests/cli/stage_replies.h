// What the model double answers for each stage of the command-line stage
// tests, keyed by the first line of the stage's prompt.
#pragma once

#include <string>
#include <vector>

namespace mardotel::cli::testing {

inline const std::string kRefineLine =
    "You are refining a Mardotel project order into a clearer implementation-ready goal package.";
inline const std::string kGoalGateLine = "You are the selected Mardotel review board for stage GOAL_DEFINITION.";
inline const std::string kDossierGateLine = "You are the selected Mardotel review board for stage GOAL_ELABORATION.";
inline const std::string kReviewLine = "You are the Mardotel cycle review board.";

inline const std::string kExecutionReply =
    "Status=SUCCESS\r\nSummary=Parser written\r\n<<CommandsAttempted\r\nctest\r\n>>\r\n"
    "<<FileChanges\r\nsrc/parser.cpp\r\n>>\r\n<<ProducedArtifacts\r\n>>\r\n<<Errors\r\nNone\r\n>>";
inline const std::string kPassReply =
    "Status=PASS\r\nSummary=All checks hold\r\nConfidence=high\r\n<<Assertions\r\nkeys read\r\n>>\r\n"
    "<<EvidencePaths\r\nbuild/test.log\r\n>>\r\n<<FailedChecks\r\nNone\r\n>>";

// The route options of a run with every model stage on LM Studio and the
// execution on Codex, followed by `args`.
inline std::vector<std::string> WithDoubleRoutes(const std::vector<std::string>& args) {
    std::vector<std::string> all;
    for (const char* stage : {"--definition-provider", "--elaboration-provider", "--discussion-provider",
                              "--testing-provider", "--review-provider", "--completion-provider"}) {
        all.push_back(stage);
        all.push_back("lmstudio");
    }
    all.insert(all.end(), {"--execution-provider", "codex"});
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// A review verdict with the Feedback block endpoint providers must send.
inline std::string Verdict(const std::string& decision) {
    return "Decision=" + decision + "\r\nSummary=Parser reads every key\r\nNextAction=Write the loader next" +
           "\r\n<<Feedback\r\nKeep the tests.\r\n>>";
}

}  // namespace mardotel::cli::testing
