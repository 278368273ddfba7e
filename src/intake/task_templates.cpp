/*
 * Produces the fixed texts a templated project is seeded with: Markdown main-goal documents,
 * pipe-separated sub-goal tables and, for books, a chapter table and an execution dossier. Goal
 * texts go through GoalText and the fixed seed tables through SeedTable, both of which end every
 * line with CR LF. The book functions build their text directly so they can vary it by chapter
 * count. Each function returns the whole text, with names, descriptions and counts inserted as
 * given.
 */
#include "intake/task_templates.h"

#include <initializer_list>
#include <string>

namespace mardotel::intake {

namespace {

constexpr const char kCrLf[] = "\r\n";
// Twelve columns; every seed row below fills them in this order, with empty ParentSubGoalID and
// OwnerKey, Depth 0, ApprovalRequired 1, Priority equal to the row's place, and LastUpdated added
// by SeedTable.
constexpr const char kHeader[] =
    "SubGoalID|ParentSubGoalID|Title|Status|Priority|Depth|ApprovalRequired|SourceHeading|OwnerKey|EvidenceHint|"
    "SuccessHint|LastUpdated";

// "# <heading>: <name>", an empty line, then the lines; each line ends with CR LF.
std::string GoalText(std::string_view heading, std::string_view name, std::initializer_list<std::string> lines) {
    // For heading "Add Tests" and name "Demo" the text starts "# Add Tests: Demo" followed by two
    // CR LF, which gives the blank line before the body.
    std::string text = "# " + std::string(heading) + ": " + std::string(name) + kCrLf + kCrLf;
    for (const std::string& line : lines) text += line + kCrLf;
    return text;
}

std::string SeedTable(std::initializer_list<const char*> rows, std::string_view stamp) {
    std::string text = std::string(kHeader) + kCrLf;
    // Each row literal already ends with the separator before LastUpdated, so appending the stamp
    // completes the twelfth column.
    for (const char* row : rows) text += std::string(row) + std::string(stamp) + kCrLf;
    return text;
}

// "SG" and the last three digits of the number, zero-padded.
std::string SubGoalId(int n) {
    // Pads with three zeros, then keeps the last three digits: 7 gives "0007" and "SG007", 42
    // gives "SG042", and 1000 gives "0001000" and so "SG000".
    const std::string digits = "000" + std::to_string(n);
    return "SG" + digits.substr(digits.size() - 3);
}

}  // namespace

// The language is inserted as given, e.g. "Create a new Rust project based on the approved
// plan/specification."
std::string BuildImplementGoalText(std::string_view name, std::string_view language) {
    return GoalText("Implement", name,
                    {"Create a new " + std::string(language) + " project based on the approved plan/specification.",
                     "Follow the plan precisely. Produce clean, tested, documented code."});
}

std::string BuildPlanAndBuildGoalText(std::string_view name, std::string_view language) {
    return GoalText("Plan and Build", name,
                    {"Transform the rough idea into a working " + std::string(language) + " implementation.",
                     "First produce a detailed plan, then implement it step by step."});
}

std::string BuildDiscoverGoalText(std::string_view name) {
    return GoalText("Discover and Build", name,
                    {"Starting from a user prompt, discover what needs to be built, plan it, and build it "
                     "iteratively.",
                     "Each cycle should produce concrete artifacts and evidence of progress."});
}

std::string BuildRefactorGoalText(std::string_view name, std::string_view fileCountText) {
    return GoalText("Refactor and Improve", name,
                    {"Work on a focused set of " + std::string(fileCountText) + " files.",
                     "Preserve existing behavior while improving structure, performance, or readability."});
}

std::string BuildBugFixGoalText(std::string_view name, std::string_view bugDescription) {
    // The description gets an extra CR LF of its own, so a blank line separates it from the
    // closing line; its own line breaks pass through unchanged.
    return GoalText("Bug Fix", name,
                    {"Fix the following issue in the codebase:", std::string(bugDescription) + kCrLf,
                     "Preserve all existing working behavior. Add a regression test if possible."});
}

std::string BuildAddTestsGoalText(std::string_view name) {
    return GoalText("Add Tests", name,
                    {"Add comprehensive tests to the existing codebase.",
                     "Cover critical paths, edge cases, and error handling."});
}

std::string BuildDocsGoalText(std::string_view name) {
    return GoalText("Write Documentation", name,
                    {"Create comprehensive documentation for the codebase.",
                     "Include README, API docs, usage examples, and architecture overview."});
}

// Priorities 1 to 3 follow row order, and every row starts OPEN under the Plan heading.
std::string BuildImplementSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Set up project scaffolding and build system|OPEN|1|0|1|Plan||Show project structure and build "
         "config|Scaffolding is complete and builds|",
         "SG002||Implement core functionality per the approved plan|OPEN|2|0|1|Plan||Show code and test results "
         "for core features|Core features pass all tests|",
         "SG003||Add tests, documentation, and verification|OPEN|3|0|1|Plan||Show test coverage and "
         "documentation|All tests pass and docs are complete|"},
        stamp);
}

// A Discovery-stage planning row comes first, then the same three rows as BuildImplementSeedRows,
// shifted to priorities 2 to 4.
std::string BuildPlanAndBuildSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Analyze requirements and produce a detailed implementation plan|OPEN|1|0|1|Discovery||Show the "
         "approved plan document|Plan is approved and ready|",
         "SG002||Set up project scaffolding and build system|OPEN|2|0|1|Plan||Show project structure and build "
         "config|Scaffolding is complete and builds|",
         "SG003||Implement core functionality per the approved plan|OPEN|3|0|1|Plan||Show code and test results "
         "for core features|Core features pass all tests|",
         "SG004||Add tests, documentation, and verification|OPEN|4|0|1|Plan||Show test coverage and "
         "documentation|All tests pass and docs are complete|"},
        stamp);
}

// Two Discovery rows for analysis and planning, then two Plan rows for building and iterating.
std::string BuildDiscoverSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Analyze the prompt and identify stakeholders, constraints, and success criteria|OPEN|1|0|1|"
         "Discovery||Show analysis document|Analysis is complete and approved|",
         "SG002||Produce a concrete implementation plan with milestones|OPEN|2|0|1|Discovery||Show the approved "
         "plan document|Plan is approved and ready|",
         "SG003||Build the minimum viable solution|OPEN|3|0|1|Plan||Show working code and demo|MVP is functional "
         "and reviewed|",
         "SG004||Iterate based on validation and review|OPEN|4|0|1|Plan||Show improved code and tests|Iteration "
         "passes review|"},
        stamp);
}

std::string BuildRefactorSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Baseline the targeted files and their current behavior|OPEN|1|0|1|Refactor||Show file snapshots "
         "and tests|Baseline is complete and reviewable|",
         "SG002||Apply the planned changes with preservation guarantees|OPEN|2|0|1|Refactor||Show diff and test "
         "results|Changes are applied and tests pass|",
         "SG003||Validate no regressions and document improvements|OPEN|3|0|1|Refactor||Show regression test "
         "results|No regressions detected|"},
        stamp);
}

// Every row carries the Bug Report source heading; the description itself lives only in the goal
// text from BuildBugFixGoalText.
std::string BuildBugFixSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Reproduce the bug and confirm the failure|OPEN|1|0|1|Bug Report||Show reproduction steps and "
         "failure evidence|Bug is reproduced reliably|",
         "SG002||Identify root cause and implement fix|OPEN|2|0|1|Bug Report||Show code changes and rationale|Fix "
         "is implemented and reviewed|",
         "SG003||Add regression test and verify no side effects|OPEN|3|0|1|Bug Report||Show test results and diff "
         "coverage|No regressions detected|"},
        stamp);
}

std::string BuildAddTestsSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Audit current test coverage and identify gaps|OPEN|1|0|1|Test Plan||Show coverage report and gap "
         "list|Gaps are identified and prioritized|",
         "SG002||Write tests for critical paths|OPEN|2|0|1|Test Plan||Show test files and passing results|Critical "
         "path tests pass|",
         "SG003||Write tests for edge cases and error handling|OPEN|3|0|1|Test Plan||Show test files and passing "
         "results|Edge case tests pass|"},
        stamp);
}

std::string BuildDocsSeedRows(std::string_view stamp) {
    return SeedTable(
        {"SG001||Write README with setup and usage instructions|OPEN|1|0|1|Docs Plan||Show README content and "
         "structure|README is complete and accurate|",
         "SG002||Document public APIs and interfaces|OPEN|2|0|1|Docs Plan||Show API docs and examples|API docs are "
         "complete|",
         "SG003||Write architecture overview and contribution guide|OPEN|3|0|1|Docs Plan||Show architecture "
         "diagram and guide|Docs are complete and reviewed|"},
        stamp);
}

std::string BuildBookGoalText(std::string_view title, std::string_view author, std::string_view genre,
                              int chapterCount, int wordCount) {
    // Counts are written by std::to_string as given: 12 chapters and 80000 words read "with 12
    // chapters, approximately 80000 words total."
    std::string text = "# Book: " + std::string(title) + " by " + std::string(author) + kCrLf + kCrLf;
    text += "Write a " + std::string(genre) + " book with " + std::to_string(chapterCount) +
            " chapters, approximately " + std::to_string(wordCount) + " words total." + kCrLf;
    text += std::string("Each chapter must be a self-contained narrative unit that advances the overall arc.") + kCrLf;
    text += std::string("Maintain consistent voice, grammar, and pacing throughout.") + kCrLf;
    return text;
}

std::string BuildBookSubGoalRows(int chapterCount, std::string_view stamp) {
    std::string text = std::string(kHeader) + kCrLf;
    // A count of zero or below yields the header line alone.
    for (int n = 1; n <= chapterCount; ++n) {
        const std::string number = std::to_string(n);
        std::string title = "Write Chapter " + number;
        // Chapter 1 always gets the introduction title, even when it is also the last, because the
        // conclusion suffix sits in the else branch: a one-chapter book has no conclusion row. For
        // three chapters the titles are "Write Chapter 1: Introduction and Setup", "Write Chapter
        // 2" and "Write Chapter 3: Conclusion and Resolution".
        if (n == 1) title = "Write Chapter 1: Introduction and Setup";
        else if (n == chapterCount) title += ": Conclusion and Resolution";
        // Priority is the chapter number, so chapters are ordered as written; SubGoalId keeps
        // three digits, so chapter 1000 would repeat SG000.
        text += SubGoalId(n) + "||" + title + "|OPEN|" + number + "|0|1|Book Outline||Show word count and content " +
                "file for Chapter " + number + "|Chapter " + number + " is complete and reviewed|" +
                std::string(stamp) + kCrLf;
    }
    return text;
}

std::string BuildBookExecutionDossier(std::string_view title) {
    std::string text;
    // Every element is a std::string so that the braced list deduces a single
    // std::initializer_list<std::string>; mixing bare literals with std::string elements would not
    // deduce. Empty strings become blank lines, since each element gets a CR LF.
    for (const std::string& line :
         {"# Execution Dossier: " + std::string(title), std::string(), std::string("## Output Format"),
          std::string("- One Markdown file per chapter in `chapters/` folder"), std::string("- Table of contents in `toc.md`"),
          std::string(), std::string("## Style Guide"), std::string("- Consistent voice and grammar"),
          std::string("- Smooth pacing and transitions"), std::string("- Character and plot continuity across chapters"),
          std::string(), std::string("## Evidence Requirements"), std::string("- Word count per chapter"),
          std::string("- Spell-check pass result"), std::string("- Continuity check summary"), std::string(),
          std::string("## Constraints"), std::string("- No chapter may exceed 20% above average length"),
          std::string("- Maintain character consistency throughout")})
        text += line + kCrLf;
    return text;
}

}  // namespace mardotel::intake
