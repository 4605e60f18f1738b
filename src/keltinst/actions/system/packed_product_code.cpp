/*
 * Turns the product code held in one installer property into its packed form and stores that in
 * another. An empty code succeeds and leaves SQUID as it was, while an unreadable or too short one
 * gives ERROR_FILE_NOT_FOUND.
 */
#include "actions/system/packed_product_code.h"

#include "core/product_code.h"
#include "frame/custom_action.h"
#include "frame/buffers.h"
#include "frame/installer_log.h"
#include "frame/properties.h"

#include <msiquery.h>

#include <string>

namespace installer {

namespace {

constexpr DWORD kProductIdChars = 1024;

UINT SetSquid(MSIHANDLE session)
{
    const WideBuffer buffer = AllocateWideBuffer(kProductIdChars);
    // Without memory the action still succeeds, and SQUID is not set.
    if (!buffer)
        return ERROR_SUCCESS;

    DWORD count = kProductIdChars;
    if (!GetInstallerProperty(session, lpProductIdPropertyName, buffer.get(), &count)) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpProductIdPropertyName failed %d ###", __LINE__);
        return ERROR_FILE_NOT_FOUND;
    }

    std::wstring productCode(buffer.get());
    if (productCode.empty())
        return ERROR_SUCCESS;

    // Too short for the last piece: there is no packed form to publish.
    if (productCode.size() < keltinst::core::kShortestPackableProductCode) {
        WriteInstallerLogFormat(kLineChars, L"### error get lpProductIdPropertyName failed %d ###", __LINE__);
        return ERROR_FILE_NOT_FOUND;
    }

    // An empty result means there is nothing to publish, so the property is not overwritten with
    // an empty text.
    productCode = keltinst::core::PackProductCode(productCode);
    if (productCode.empty())
        return ERROR_SUCCESS;
    // The installer's own code becomes the result of the action.
    return MsiSetPropertyW(session, lpSquidPropertyName, productCode.c_str());
}

}  // namespace

}  // namespace installer

extern "C" UINT __stdcall MsiSetSQUID(MSIHANDLE session)
{
    using namespace installer;
    ActionFrame frame = StartEndFrame(L"MsiSetSQUID", ERROR_FILE_NOT_FOUND);
    // Shows the result in hexadecimal: ERROR_FILE_NOT_FOUND appears as 0x00000002.
    frame.resultFormat = L"### %ls result 0x%08lx ###";
    return RunCustomAction(session, frame, [&] { return SetSquid(session); });
}
