// MsiSetSQUID: publishes the packed form of PRODUCT_ID in SQUID.
#pragma once

#include <windows.h>
#include <msi.h>

extern "C" UINT __stdcall MsiSetSQUID(MSIHANDLE session);
