// Ticket, registration and payment objects, registered for the XML and JSON readers.
#include "vxhost/objects/ticket.h"

VX_REGISTER_OBJECT(CVXObjectRegistrationPrice);
VX_REGISTER_OBJECT(CVXObjectRegistrationWeight);
VX_REGISTER_OBJECT(CVXObjectRegistrationPLU);
VX_REGISTER_OBJECT(CVXObjectRegistrationTare);
VX_REGISTER_OBJECT(CVXObjectTicketRegistration);
VX_REGISTER_OBJECT(CVXObjectTicketPayment);
VX_REGISTER_OBJECT(CVXObjectTicket);
