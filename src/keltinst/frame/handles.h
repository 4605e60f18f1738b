// The shared handle owners under the module's own names.
#pragma once

#include "win32/handles.h"

namespace installer {

using keltinst::win32::ComPtr;
using keltinst::win32::UniqueBstr;
using keltinst::win32::UniqueCoTaskMemString;
using keltinst::win32::UniqueDevInfo;
using keltinst::win32::UniqueFileQueue;
using keltinst::win32::UniqueHandle;
using keltinst::win32::UniqueHkey;
using keltinst::win32::UniqueInf;
using keltinst::win32::UniqueInternet;
using keltinst::win32::UniqueKernelHandle;
using keltinst::win32::UniqueMsiHandle;
using keltinst::win32::UniqueQueueContext;
using keltinst::win32::UniqueScHandle;

}  // namespace installer
