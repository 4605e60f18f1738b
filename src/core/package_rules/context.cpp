/*
 * Indexes one package's tables in the constructor, then answers the rules' lookups from those
 * indexes and gathers what they report. The indexes hold pointers and string views into the
 * PackageTables it was given, so those tables must outlive the Context and stay unchanged. The
 * constructor's loops depend on order: the binaries are indexed before the last loop asks which
 * actions call the module. Answers about conditions are worked out on first request and kept.
 */
#include "core/package_rules/context.h"

#include <algorithm>

namespace keltinst::core::rules {

namespace {

constexpr std::int32_t kUpgradeOnlyDetect = 2;
constexpr std::int32_t kHklm = 2;
constexpr std::int32_t kLocatorRaw = 2;
// Separates the locator's kind from its flags: type 18 is 2 + 16, so the mask leaves 2 (the raw
// value) and the 64-bit flag is tested on its own.
constexpr std::int32_t kLocatorTypeMask = 0x0F;
constexpr std::int32_t kLocator64Bit = 16;

}  // namespace

Sequence::Sequence(std::wstring_view tableName, const std::vector<SequenceRow>& tableRows)
    : name(tableName), rows(tableRows)
{
    // emplace keeps the first row of an action, so a later row with the same name is not found
    // through the index, though it is still in rows.
    for (const SequenceRow& row : rows)
        byAction_.emplace(row.action, &row);
}

const SequenceRow* Sequence::Scheduled(std::wstring_view action) const
{
    // A number of 0 or -5 gives nullptr here although Row finds the row; -3 gives the row, because
    // the action runs at the end.
    const SequenceRow* row = Row(action);
    return row != nullptr && PlacementOf(row->sequence) != Placement::Never ? row : nullptr;
}

const SequenceRow* Sequence::Row(std::wstring_view action) const
{
    const auto found = byAction_.find(action);
    return found == byAction_.end() ? nullptr : found->second;
}

Context::Context(const PackageTables& packageTables)
    : tables(packageTables), ui(L"InstallUISequence", packageTables.uiSequence),
      execute(L"InstallExecuteSequence", packageTables.executeSequence),
      hidden_(ListEntries(packageTables.hiddenProperties.value_or(L"")))
{
    for (const ModuleBinary& binary : tables.moduleBinaries) {
        // A second binary with a name already indexed gets the first one's entry back. The pointer
        // test then fails and its exports are not merged, so each entry describes exactly one
        // binary.
        BinaryExports& entry = binaries_.try_emplace(binary.name, BinaryExports{&binary, {}}).first->second;
        if (entry.binary == &binary)
            entry.exports.insert(binary.exports.begin(), binary.exports.end());
    }
    for (const CustomActionRow& row : tables.customActions) {
        // The first row of a name wins here, while setters_ keeps every row that sets the same
        // property, in table order.
        actions_.emplace(row.action, &row);
        if ((row.type & kBaseTypeMask) == kPropertyFromText)
            setters_[row.source].push_back(&row);
    }
    for (const UpgradeRow& row : tables.upgrades) {
        // The attributes are bits: 258 holds the detect-only bit and is skipped, 256 does not and
        // is taken.
        if ((row.attributes & kUpgradeOnlyDetect) == 0 && !row.actionProperty.empty())
            upgradeProperties_.insert(row.actionProperty);
    }
    ByName<const RegLocatorRow*> locators;
    for (const RegLocatorRow& row : tables.regLocators)
        locators.emplace(row.signature, &row);
    for (const AppSearchRow& row : tables.appSearch) {
        const auto found = locators.find(row.signature);
        // A search whose signature has no registry locator, or one outside HKLM, says nothing
        // about the engine or the product key.
        if (found == locators.end() || found->second->root != kHklm)
            continue;
        const RegLocatorRow& locator = *found->second;
        const std::wstring key = AsciiLower(locator.key);
        // Registry key and value names ignore case, so both sides are lowered before comparing;
        // FoundBy lowers its argument in the same way and must keep doing so to match.
        if (key == AsciiLower(kWineMarkerKey))
            engineProperties_.insert(row.property);
        else if (key == AsciiLower(kProductKey) && (locator.type & kLocatorTypeMask) == kLocatorRaw &&
                 (locator.type & kLocator64Bit) != 0)
            foundBy_[AsciiLower(locator.name)].insert(row.property);
    }
    for (const FileRow& row : tables.files)
        componentOfFile_.emplace(row.file, row.component);
    components_.insert(tables.components.begin(), tables.components.end());
    features_.insert(tables.features.begin(), tables.features.end());
    propertiesSet_.insert(tables.properties.begin(), tables.properties.end());
    propertiesSet_.insert(tables.directories.begin(), tables.directories.end());
    for (const AppSearchRow& row : tables.appSearch)
        propertiesSet_.insert(row.property);
    for (const UpgradeRow& row : tables.upgrades)
        propertiesSet_.insert(row.actionProperty);
    for (const CustomActionRow& row : tables.customActions) {
        if ((row.type & kBaseTypeMask) == kPropertyFromText || (row.type & kBaseTypeMask) == kDirectoryFromText)
            propertiesSet_.insert(row.source);
    }
    // Needs binaries_ filled, since BinaryOf reads it, and execute built, which the initializer
    // list has done.
    for (const CustomActionRow& row : tables.customActions) {
        if (BinaryOf(row) == nullptr)
            continue;
        moduleActions_.emplace(row.action, &row);
        if (HasRollbackBits(row.type))
            rollbacksCalling_[row.target].push_back(&row);
        const SequenceRow* at = execute.Scheduled(row.action);
        // Only positive numbers count towards the earliest rollback. A row at -3 runs at the end,
        // yet std::min below would choose it over 1500.
        if (!HasRollbackBits(row.type) || at == nullptr || PlacementOf(at->sequence) != Placement::InOrder)
            continue;
        // emplace leaves a number already stored untouched and reports added as false, so rows at
        // 4200 and then 3900 end with 3900.
        const auto [earliest, added] = earliestRollback_.emplace(row.target, at->sequence);
        if (!added)
            earliest->second = std::min(earliest->second, at->sequence);
    }
}

const BinaryExports* Context::BinaryOf(const CustomActionRow& row) const
{
    // The base type is tested before the name, because the source of another kind of action may
    // equal a binary's key without meaning that binary.
    if ((row.type & kBaseTypeMask) != kDllFromBinary)
        return nullptr;
    const auto found = binaries_.find(row.source);
    return found == binaries_.end() ? nullptr : &found->second;
}

std::wstring_view Context::ComponentOfFile(std::wstring_view file) const
{
    const auto found = componentOfFile_.find(file);
    return found == componentOfFile_.end() ? std::wstring_view() : found->second;
}

const CustomActionRow* Context::Action(std::wstring_view name) const
{
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

const CustomActionRow* Context::ModuleActionNamed(std::wstring_view name) const
{
    const auto found = moduleActions_.find(name);
    return found == moduleActions_.end() ? nullptr : found->second;
}

const std::vector<const CustomActionRow*>& Context::DataSetters(std::wstring_view property) const
{
    // The function returns a reference, so a property without setters needs an empty vector that
    // outlives the call.
    static const std::vector<const CustomActionRow*> none;
    const auto found = setters_.find(property);
    return found == setters_.end() ? none : found->second;
}

const std::vector<const CustomActionRow*>* Context::RollbacksCalling(std::wstring_view target) const
{
    const auto found = rollbacksCalling_.find(target);
    return found == rollbacksCalling_.end() ? nullptr : &found->second;
}

std::optional<std::int32_t> Context::EarliestRollback(std::wstring_view target) const
{
    const auto found = earliestRollback_.find(target);
    return found == earliestRollback_.end() ? std::nullopt : std::optional<std::int32_t>(found->second);
}

const std::set<std::wstring>* Context::FoundBy(std::wstring_view value) const
{
    const auto found = foundBy_.find(AsciiLower(value));
    return found == foundBy_.end() ? nullptr : &found->second;
}

Implication Context::Implies(const std::wstring& premise, const std::wstring& conclusion)
{
    // The order of the pair matters: A implying B does not say that B implies A. The texts are
    // compared exactly, so two spellings of one condition are worked out separately.
    const auto key = std::make_pair(premise, conclusion);
    const auto found = implications_.find(key);
    if (found != implications_.end())
        return found->second;
    const Implication result = ConditionImplies(premise, conclusion);
    implications_.emplace(key, result);
    return result;
}

const std::set<std::wstring>& Context::NamesOf(const std::wstring& condition)
{
    const auto known = names_.find(condition);
    if (known != names_.end())
        return known->second;
    const std::vector<std::wstring> names = ConditionNames(condition);
    // References to the elements of a std::map stay valid when others are added, so a caller may
    // keep this set while further conditions are read.
    return names_.emplace(condition, std::set<std::wstring>(names.begin(), names.end())).first->second;
}

// Only a property the condition names can be excluded (or any, by a condition
// that never holds): the work is bounded by the condition, not by the package.
bool Context::ExcludesFound(const std::wstring& condition, std::wstring_view value)
{
    const std::set<std::wstring>* found = FoundBy(value);
    if (found == nullptr)
        return false;
    if (NeverHolds(condition))
        return true;
    for (const std::wstring& name : NamesOf(condition)) {
        // Anything but Holds, an undecided comparison included, counts as not excluding. With
        // FOUND among the properties, the condition NOT FOUND excludes it, while FOUND alone does
        // not. Implies adds only to implications_, so the set being walked does not change.
        if (found->contains(name) && Implies(condition, L"NOT " + name) == Implication::Holds)
            return true;
    }
    return false;
}

void Context::Add(Severity severity, int rule, std::wstring_view action, std::wstring text)
{
    // The name is copied, so a finding does not depend on the tables once the result is taken.
    result_.findings.push_back({severity, rule, std::wstring(action), std::move(text)});
}

}  // namespace keltinst::core::rules
