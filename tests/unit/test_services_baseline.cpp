/*
 * Tests how a baseline of accepted violations is applied. judge_violations splits violations into
 * reported and accepted ones and lists stale entries. update_baseline records or prunes entries,
 * and baseline_update parses the setting string. The file helpers sort, print and parse the
 * baseline. The notes test fixes the exact text users see for accepted counts, missing reasons and
 * stale entries.
 */
#include "services/workspace/baseline.hpp"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark::services {
namespace {

using persistence::AcceptedViolation;
using persistence::Baseline;
using persistence::RuleViolation;

// Only the package names vary, and the layer fields stay L1 and L2, so every match here turns on
// the package pair alone.
RuleViolation v(std::string from, std::string to) { return {std::move(from), "L1", std::move(to), "L2"}; }

// a -> c twice (a package listed twice), then b -> c.
const std::vector<RuleViolation> k_violations = {v("a", "c"), v("b", "c"), v("a", "c")};

TEST(BaselineJudgement, MatchesByPackagePairWhateverTheLayers) {
  struct Case {
    const char* name;
    Baseline baseline;
    std::vector<RuleViolation> reported;
    std::vector<AcceptedRuleViolation> accepted;
    std::vector<AcceptedViolation> stale;
  };
  // In the third case `b`->`c` matches but the entry `c`->`b` does not, so direction counts.
  // Unmatched entries come out in the order of the baseline, not sorted.
  const std::vector<Case> cases = {
      {"empty baseline", {}, k_violations, {}, {}},
      {"repeats are accepted each time",
       {{{"a", "c", "why"}}},
       {v("b", "c")},
       {{v("a", "c"), "why"}, {v("a", "c"), "why"}},
       {}},
      {"stale in file order, reversed pair is no match",
       {{{"z", "a", ""}, {"b", "c", ""}, {"c", "b", "r"}}},
       {v("a", "c"), v("a", "c")},
       {{v("b", "c"), ""}},
       {{"z", "a", ""}, {"c", "b", "r"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BaselineJudgement judgement = judge_violations(c.baseline, k_violations);
    EXPECT_EQ(judgement.reported, c.reported);
    EXPECT_EQ(judgement.accepted, c.accepted);
    EXPECT_EQ(judgement.stale, c.stale);
    // find_stale_entries must give the same list as the judgement's stale field.
    EXPECT_EQ(find_stale_entries(c.baseline, k_violations), c.stale);
  }
}

TEST(BaselineUpdate, RecordAndPrune) {
  const Baseline before{{{"z", "a", "gone"}, {"b", "c", "kept"}}};
  struct Case {
    BaselineUpdate update;
    Baseline after;
  };
  const std::vector<Case> cases = {
      {BaselineUpdate::none, before},
      // One entry per pair, in the order of the violations; the file is sorted on save.
      {BaselineUpdate::record, {{{"a", "c", ""}, {"b", "c", "kept"}}}},
      {BaselineUpdate::prune, {{{"b", "c", "kept"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.update));
    EXPECT_EQ(update_baseline(before, k_violations, c.update), c.after);
  }
}

TEST(BaselineUpdate, Setting) {
  // A null pointer and an empty string both mean no update. Any other value must match exactly,
  // with no case folding or trimming.
  EXPECT_EQ(baseline_update(nullptr), BaselineUpdate::none);
  EXPECT_EQ(baseline_update(""), BaselineUpdate::none);
  EXPECT_EQ(baseline_update("record"), BaselineUpdate::record);
  EXPECT_EQ(baseline_update("prune"), BaselineUpdate::prune);
  for (const char* wrong : {"Record", "record ", "1", "yes"}) {
    SCOPED_TRACE(wrong);
    ASSERT_FALSE(baseline_update(wrong).has_value());
    EXPECT_EQ(baseline_update(wrong).error().message,
              fmt::format("QUILLMARK_BASELINE is `{}`; it must be `record` or `prune`", wrong));
  }
}

TEST(BaselineFile, SortedByFromThenToBytewiseAndStable) {
  // The comparison is by bytes, so the upper-case `B` sorts before every lower-case name, and the
  // name that starts with a non-ASCII byte sorts last.
  Baseline baseline{{{"b", "a", "1"}, {"a", "b", "2"}, {"B", "z", "3"}, {"a", "a", "4"}, {"\xc3\xa9", "a", "5"}}};
  persistence::sort_baseline(baseline);
  EXPECT_EQ(baseline,
            (Baseline{{{"B", "z", "3"}, {"a", "a", "4"}, {"a", "b", "2"}, {"b", "a", "1"}, {"\xc3\xa9", "a", "5"}}}));
  // The pretty form indents by two spaces, puts the keys in from, to, reason order and escapes
  // quotes inside the reason.
  EXPECT_EQ(persistence::write_baseline_pretty(Baseline{{{"a", "b", "r \"q\""}}}),
            "{\n  \"accepted\": [\n    {\n      \"from\": \"a\",\n      \"to\": \"b\",\n      \"reason\": \"r "
            "\\\"q\\\"\"\n    }\n  ]\n}");
}

TEST(BaselineFile, ReadWriteReadIsStable) {
  // Key order in the input does not matter, and a missing reason reads as an empty one.
  const auto read =
      persistence::read_baseline(R"({"accepted":[{"from":"a","to":"b"},{"to":"c","reason":"x","from":"a"}]})");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, (Baseline{{{"a", "b", ""}, {"a", "c", "x"}}}));
  const auto again = persistence::read_baseline(persistence::write_baseline_pretty(*read));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *read);
}

TEST(BaselineNotes, CountAndEntriesWithoutReason) {
  // A reason made only of whitespace counts as no reason, just like an empty one.
  const Baseline baseline{{{"a", "c", "legacy"}, {"b", "c", " \t"}, {"z", "y", ""}}};
  const BaselineJudgement judgement = judge_violations(baseline, k_violations);
  // The 3 counts accepted violations, not entries: a->c is accepted twice and b->c once. z->y
  // accepts nothing but still gets a warning because its reason is empty.
  EXPECT_EQ(baseline_notes(baseline, judgement),
            (std::vector<std::string>{
                "note: 3 accepted violations are not reported (architecture-baseline.json)",
                "warning: accepted violation `b` -> `c` has no reason; say why it is accepted in "
                "architecture-baseline.json",
                "warning: accepted violation `z` -> `y` has no reason; say why it is accepted in "
                "architecture-baseline.json",
            }));
  // An empty baseline produces no notes at all.
  EXPECT_EQ(baseline_notes(Baseline{}, judge_violations(Baseline{}, k_violations)), std::vector<std::string>{});
  EXPECT_EQ(stale_entry_error({"z", "y", ""}),
            "error: accepted violation `z` -> `y` no longer occurs; remove it from architecture-baseline.json");
}

}  // namespace
}  // namespace quillmark::services
