// Special price, member price and payment method objects, registered for the XML and JSON readers.
#include "vxhost/objects/pricing.h"

VX_REGISTER_OBJECT(CVXObjectSpecialPricePlu);
VX_REGISTER_OBJECT(CVXObjectSpecialPrice);
VX_REGISTER_OBJECT(CVXObjectMemberPrice);
VX_REGISTER_OBJECT(CVXObjectPaymentMethod);
