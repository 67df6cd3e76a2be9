/*
 * Maps each window state to a fixed WindowStateRules value built by RulesFor; the value is rebuilt
 * on every call, and nothing is kept between calls.
 */
#include "workspace/workspace_state.h"

#include "workspace/picture_box.h"

namespace keelmend {

namespace {
// Put in a preview field to mean "leave it as it is" instead of naming a PreviewState.
constexpr int kUnchanged = -1;
// Turns a PreviewState into the int that the rules hold, so that those fields can also carry
// kUnchanged.
constexpr int P(PreviewState s) { return static_cast<int>(s); }
}  // namespace

WindowStateRules RulesFor(WindowState state) {
  switch (state) {
    case WindowState::Idle:
      return {1,
              0,
              GroupRule::Disable,
              false,
              ProgressRows::None,
              kUnchanged,
              P(PreviewState::NoFiles),
              LogRule::IdleText,
              Notice::Idle,
              0};
    case WindowState::Listed:
      return {1,
              1,
              GroupRule::Keep,
              false,
              ProgressRows::None,
              kUnchanged,
              P(PreviewState::SelectToRepair),
              LogRule::ListedText,
              std::nullopt,
              0};
    // Repairing is the only state that sets both preview fields. Only Repairing and Saving have 0
    // in their first two fields, true in the fourth and 1 in the last.
    case WindowState::Repairing:
      return {0,
              0,
              GroupRule::Keep,
              true,
              ProgressRows::Both,
              P(PreviewState::NotRepaired),
              P(PreviewState::Repairing),
              LogRule::Empty,
              Notice::Repairing,
              1};
    case WindowState::Repaired:
      return {1,
              1,
              GroupRule::Enable,
              false,
              ProgressRows::None,
              kUnchanged,
              P(PreviewState::SelectToPreview),
              LogRule::Keep,
              Notice::Repaired,
              0};
    // Saving leaves both preview fields unchanged and shows only the total progress row.
    case WindowState::Saving:
      return {0,          0,          GroupRule::Disable, true,           ProgressRows::TotalOnly,
              kUnchanged, kUnchanged, LogRule::Empty,     Notice::Saving, 1};
  }
  // This is reached only for a value outside the five enumerators, such as one cast from an int,
  // and it gets the Idle rules.
  return RulesFor(WindowState::Idle);
}

}  // namespace keelmend
