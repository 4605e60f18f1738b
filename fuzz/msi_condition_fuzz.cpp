// ConditionImplies: any condition text gives a result without a crash or an
// unbounded recursion, and a condition that can be read implies itself (or is
// too complex to compare).
#include "core/msi_condition.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keltfuzz::FuzzInput input(data, size);
    const std::wstring text = input.ByteRest();
    const std::size_t half = text.size() / 2;
    const std::wstring premise = text.substr(0, half);
    const std::wstring conclusion = text.substr(half);

    using keltinst::core::Implication;
    const Implication self = keltinst::core::ConditionImplies(premise, premise);
    if (self == Implication::Fails)
        std::abort();
    const Implication other = keltinst::core::ConditionImplies(premise, conclusion);
    if (self == Implication::Unknown && other != Implication::Unknown)
        std::abort();
    keltinst::core::ConditionReadsProperty(text, L"InvalidProductVersion");
    return 0;
}
