// Data objects of the direct scale exchanges: passwords and the scale's clock.
#pragma once

#include "vxhost/enums.h"
#include "vxhost/objects/core.h"

// A scale password; Type selects the scale table that holds it.
#define CVXObjectPassword_MEMBERS(P) \
  P(VALUE, EPasswordType, Type)      \
  P(TEXT, _, Password)
class VXHOST_API CVXObjectPassword : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectPassword, CVXObjectData, CVXObjectPassword_MEMBERS)
};

// The scale's clock: AdjustTime true sets it from the host computer's clock instead.
#define CVXObjectDeviceTime_MEMBERS(P) \
  P(VALUE, bool, AdjustTime)           \
  P(VALUE, _STSystemTime, DeviceTime)
class VXHOST_API CVXObjectDeviceTime : public CVXObjectData {
  VX_OBJECT_BODY(CVXObjectDeviceTime, CVXObjectData, CVXObjectDeviceTime_MEMBERS)
};
