// Item, tare and preset key objects, registered for the XML and JSON readers.
#include "vxhost/objects/item.h"

VX_REGISTER_OBJECT(CVXObjectDescription);
VX_REGISTER_OBJECT(CVXObjectFixedQuantity);
VX_REGISTER_OBJECT(CVXObjectPluPrice);
VX_REGISTER_OBJECT(CVXObjectPluDate);
VX_REGISTER_OBJECT(CVXObjectPluTareID);
VX_REGISTER_OBJECT(CVXObjectPluTares);
VX_REGISTER_OBJECT(CVXObjectItem);
VX_REGISTER_OBJECT(CVXObjectTareWeight);
VX_REGISTER_OBJECT(CVXObjectTare);
VX_REGISTER_OBJECT(CVXObjectPresetKeyDestination);
VX_REGISTER_OBJECT(CVXObjectPresetKey);
