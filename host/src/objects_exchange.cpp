// Password and device time objects, registered for the XML and JSON readers.
#include "vxhost/objects/exchange.h"

VX_REGISTER_OBJECT(CVXObjectPassword);
VX_REGISTER_OBJECT(CVXObjectDeviceTime);
