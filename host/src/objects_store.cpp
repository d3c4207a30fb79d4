// Store, staff and customer objects, registered for the XML and JSON readers.
#include "vxhost/objects/store.h"

VX_REGISTER_OBJECT(CVXObjectHeadingFoot);
VX_REGISTER_OBJECT(CVXObjectRunningMessage);
VX_REGISTER_OBJECT(CVXObjectStoreInfo);
VX_REGISTER_OBJECT(CVXObjectDelivery);
VX_REGISTER_OBJECT(CVXObjectUser);
VX_REGISTER_OBJECT(CVXObjectVIPLevel);
VX_REGISTER_OBJECT(CVXObjectVIPInfo);
