// The run of one scenario: its set-up (work folder, package copies with the
// module under test, the saved state of what it touches, in the journal), its
// steps with their checks, and the clean-up that puts everything back.
#pragma once

#include "options.h"
#include "report.h"

#include "core/scenario.h"
#include "core/scenario_bounds.h"

#include <string>
#include <vector>

namespace keltconform {

struct KitScenario {
    std::wstring file;
    keltinst::core::Scenario scenario;
    // The properties the kit declares for its packages and the setup host.
    std::vector<keltinst::core::PropertyDeclaration> declarations;
};

Outcome RunScenario(const Options& options, const KitScenario& kit, keltinst::core::Engine engine);

}  // namespace keltconform
