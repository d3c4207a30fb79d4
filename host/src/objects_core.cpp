// Task, container and scale objects, registered for the XML and JSON readers.
#include "vxhost/objects/core.h"

VX_REGISTER_OBJECT(CVXObjectData);
VX_REGISTER_OBJECT(CVXObjectBram);
VX_REGISTER_OBJECT(CVXObjectDatas);
VX_REGISTER_OBJECT(CVXObjectCommand);
VX_REGISTER_OBJECT(CVXObjectScale);
VX_REGISTER_OBJECT(CVXWeighnetScale);
