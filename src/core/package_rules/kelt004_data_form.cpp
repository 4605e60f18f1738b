// KELT004: the data a deferred action is given fits what it parses.
#include "core/package_rules/rules.h"

namespace keltinst::core::rules {

void CheckDataForm(Context& context, const ModuleAction& action)
{
    const CustomActionRow& row = action.row;
    const ActionData data = action.entry->data;
    if ((row.type & kInScript) == 0 || data == ActionData::None || action.scheduled == nullptr)
        return;
    for (const CustomActionRow* setter : context.DataSetters(row.action)) {
        const std::size_t fields = BracketedFields(setter->target);
        const std::wstring sets = setter->action + L" sets its CustomActionData to " + Quoted(setter->target);
        if (data == ActionData::TwoFields && fields < 2) {
            context.Add(Severity::Error, 4, row.action,
                        sets + L", not two fields: " + row.target +
                            L" reads <first><second>, each between < and > (write &lt; and &gt; in a .wxs)");
        } else if (data == ActionData::OneField && fields == 0) {
            context.Add(Severity::Error, 4, row.action,
                        sets + L", not a field: " + row.target +
                            L" reads one value between < and > (write &lt; and &gt; in a .wxs)");
        } else if (data == ActionData::OneField && fields > 1) {
            context.Add(Severity::Error, 4, row.action, sets + L", more than one field: " + row.target +
                                                            L" reads only the first");
        } else if (data == ActionData::WholeValue && fields > 0 && setter->target.front() == L'<' &&
                   setter->target.back() == L'>') {
            context.Add(Severity::Error, 4, row.action,
                        sets + L": " + row.target +
                            L" stores the whole value, brackets included; set it to the value alone, without < and >");
        }
    }
}

}  // namespace keltinst::core::rules
